#include "HashTableFile.h"

#include "TextSupport.h"
#include "m_Mac64.h"

namespace lumo {

namespace {

constexpr char kRecordSeparator = ',';
constexpr char kValueSeparator = '\x02';
constexpr char kArrayElementSeparator = '\0';
constexpr std::string_view kEncodedMarker = "$S$";
constexpr std::string_view kArrayMarker = "$A$";
// Arrays whose joined text is empty: the marker alone would read back as the text "$A$", so a
// zero-element array is written with one pad symbol (which decodes to nothing, so any reader of
// the format takes it for an array without elements) and a one-element array holding the empty
// text with two.
constexpr std::string_view kNoElementsField = "$A$-";
constexpr std::string_view kOneEmptyElementField = "$A$--";

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// A field that may carry the encoded marker, decoded from its fourth character on (into
// `decoded`, whose storage is reused); otherwise the field itself.
std::string_view fieldText(std::string_view field, std::string& decoded)
{
    if (!startsWith(field, kEncodedMarker))
        return field;
    decoded.clear();
    m_Mac64::DecodeAppend(field.substr(kEncodedMarker.size()), decoded);
    return decoded;
}

// The value of a plain field as the table stores it.
Variant valueText(std::string_view field)
{
    if (!startsWith(field, kEncodedMarker))
        return Variant(std::string(field));
    return Variant(m_Mac64::DecodeText(field.substr(kEncodedMarker.size())));
}

// The text form of a plain value, or false when it has none.
bool plainText(const Variant& value, std::string& out)
{
    switch (value.Type()) {
    case VarType::Text:
        out = value.Text();
        return true;
    case VarType::ByteArray: // text and bytes are one and the same here
        out = ToText(value.ByteData());
        return true;
    default:
        if (!value.HasTextForm())
            return false;
        out = value.ToText();
        return true;
    }
}

// The elements of an array field: the decoded text split at every byte 00; an empty text has
// no elements at all.
std::vector<Variant> arrayElements(std::string_view encoded)
{
    std::vector<Variant> elements;
    if (encoded == kOneEmptyElementField.substr(kArrayMarker.size())) {
        elements.emplace_back(std::string());
        return elements;
    }
    const std::string decoded = m_Mac64::DecodeText(encoded);
    if (decoded.empty())
        return elements;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = decoded.find(kArrayElementSeparator, start);
        elements.emplace_back(decoded.substr(start, nul - start));
        if (nul == std::string::npos)
            return elements;
        start = nul + 1;
    }
}

} // namespace

void HashTableFile::AppendField(std::string_view plain)
{
    if (!m_hashValues) {
        m_text.Append(plain);
        return;
    }
    m_text.Append(kEncodedMarker);
    m_scratch.clear();
    m_Mac64::EncodeAppend(plain, m_scratch);
    m_text.Append(m_scratch);
}

bool HashTableFile::AppendRecord(std::string_view Key, const Variant& Value)
{
    // Checked before anything of the entry is written, so that a refused entry writes nothing.
    if (Value.IsArray()) {
        const VariantArray& array = Value.Array();
        if (array.Dimensions() > 1)
            return false;
        m_joined.clear();
        for (std::size_t i = 0; i < array.Size(); ++i) {
            if (i > 0)
                m_joined.push_back(kArrayElementSeparator);
            if (!plainText(array.At(i), m_valueText))
                return false;
            m_joined.append(m_valueText);
        }
    } else if (!Value.IsObject() && !plainText(Value, m_valueText)) {
        return false;
    }

    if (!Empty())
        m_text.Append(std::string_view(&kRecordSeparator, 1));
    AppendField(Key);
    if (Value.IsObject())
        return true;
    m_text.Append(std::string_view(&kValueSeparator, 1));
    if (!Value.IsArray()) {
        AppendField(m_valueText);
    } else if (!m_joined.empty()) {
        m_text.Append(kArrayMarker);
        m_scratch.clear();
        m_Mac64::EncodeAppend(m_joined, m_scratch);
        m_text.Append(m_scratch);
    } else {
        m_text.Append(Value.Array().Size() == 0 ? kNoElementsField : kOneEmptyElementField);
    }
    return true;
}

std::string HashTableFile::TakeText()
{
    std::string text = m_text.TextData();
    m_text.SetLength(0);
    return text;
}

void HashTableFile::ReadRecords(std::string_view Text, const AddRecord& add)
{
    std::string_view rest = Text;
    if (rest.size() > 1)
        while (rest.size() >= 2 && rest.substr(rest.size() - 2) == "\r\n")
            rest.remove_suffix(2);
    if (rest.empty())
        return;

    bool arraySeen = false;
    std::string keyScratch;
    for (;;) {
        const std::size_t comma = rest.find(kRecordSeparator);
        const std::string_view record = rest.substr(0, comma);
        const std::size_t first = record.find(kValueSeparator);
        if (first == std::string_view::npos) {
            if (!arraySeen)
                add(fieldText(TrimSpaces(record), keyScratch), Variant(std::string()));
        } else {
            const std::string_view keyPart = record.substr(0, first);
            std::string_view valuePart = record.substr(first + 1);
            valuePart = valuePart.substr(0, valuePart.find(kValueSeparator));
            if (valuePart.size() > kArrayMarker.size() && startsWith(valuePart, kArrayMarker)) {
                arraySeen = true;
                add(fieldText(TrimSpaces(keyPart), keyScratch),
                    Variant(VariantArray(arrayElements(valuePart.substr(kArrayMarker.size())))));
            } else {
                add(fieldText(keyPart, keyScratch), valueText(valuePart));
            }
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

} // namespace lumo
