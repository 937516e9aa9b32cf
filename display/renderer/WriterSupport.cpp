/*
 * Implements the helpers the HTML, RTF and markup writers share: forwarding custom blocks to the
 * host's handler, writing bold, italic and underline switches, formatting numbers, checking link
 * schemes, and escaping text for HTML and RTF. Each Write* function stores at a cursor that the
 * caller has sized, then returns the moved cursor. Each matching Append* either builds a stack
 * buffer of that size, or grows the string to the worst case, writes into it and shrinks it back
 * to where the cursor stopped. HTML escaping uses three compile-time tables of fixed 8-byte
 * entries, chosen by whether spaces and hyphens are escaped and whether spaces become
 * non-breaking.
 */
#include "WriterSupport.h"

#include "CodePage.h"
#include "DirectText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumo::WriterSupport {

// With no handler, nothing is produced and additionalInfo1 is left untouched. The handler gets
// copies of the text and kind and fills data; appendToEnd starts true, so a handler that never
// touches it has its data appended.
std::string CustomBlockText(std::string& additionalInfo1, const CRichStringBlock& block,
                            const OnCustomTagHandler& onCustomTag)
{
    if (!onCustomTag)
        return {};
    std::string text = block.TextData();
    BlockTypeFlags kind = block.BlockType();
    std::string data;
    bool appendToEnd = true;
    onCustomTag(text, kind, data, appendToEnd);
    // Empty data returns empty even when the handler cleared appendToEnd, so additionalInfo1 is
    // only ever overwritten with non-empty data.
    if (data.empty() || appendToEnd)
        return data;
    additionalInfo1 = std::move(data);
    return {};
}

void AppendCustomBlock(std::string& out, std::string& additionalInfo1, const CRichStringBlock& block,
                       const OnCustomTagHandler& onCustomTag)
{
    out.append(CustomBlockText(additionalInfo1, block, onCustomTag));
}

void AppendStyleSwitches(std::string& out, const StyleState& wanted, StyleState& state)
{
    // Each style writes at most one tag and the longest tag is 4 bytes, so 3 × 4 = 12 bytes
    // (kStyleSwitchesRoom) always suffice.
    char switches[kStyleSwitchesRoom];
    out.append(switches, WriteStyleSwitches(switches, wanted, state));
}

void AppendStyleSwitches(std::string& out, const CRichStringBlock& block, StyleState& state)
{
    AppendStyleSwitches(out, StyleState{block.Bold(), block.Italic(), block.Underline()}, state);
}

char* WriteShortestDecimal(char* cursor, float value)
{
    // Font sizes are nearly always whole numbers, whose text is the integer's: written as one at
    // a fraction of the cost of the float conversion. (Zero stays with the float conversion,
    // which keeps the sign of -0.)
    if (value >= -1e7f && value <= 1e7f && value != 0) {
        // The ±1e7 bounds keep this cast within the int32 range.
        const auto whole = static_cast<std::int32_t>(value);
        // For 11.0f the cast gives 11, which compares equal, so "11" is written; for 10.5f it
        // gives 10, which differs, so the value falls through to the float conversion and becomes
        // "10.5".
        if (static_cast<float>(whole) == value)
            return std::to_chars(cursor, cursor + kDecimalRoom, whole).ptr;
    }
    // Fixed format without a precision gives the shortest digits that read back as the same float,
    // with no exponent.
    const auto result = std::to_chars(cursor, cursor + kDecimalRoom, value, std::chars_format::fixed);
    // If the conversion reports an error, a single '0' is written instead.
    if (result.ec == std::errc())
        return result.ptr;
    *cursor = '0';
    return cursor + 1;
}

void AppendShortestDecimal(std::string& out, float value)
{
    char buffer[kDecimalRoom];
    out.append(buffer, WriteShortestDecimal(buffer, value));
}

std::string ShortestDecimal(float value)
{
    std::string out;
    AppendShortestDecimal(out, value);
    return out;
}

void AppendInt(std::string& out, std::int64_t value)
{
    // 24 bytes hold the 20 characters of the most negative int64, sign included.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// std::nearbyint follows the current floating-point rounding mode; in the default round-to-nearest
// mode, 2.5 gives 2 and 3.5 gives 4.
std::int64_t RoundHalfEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

bool IsSafeLinkTarget(std::string_view target)
{
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos)
        return true;
    const std::string_view scheme = target.substr(0, colon);
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https") ||
           EqualsNoCase(scheme, "ftp") || EqualsNoCase(scheme, "mailto");
}

namespace {

// What the HTML escaping writes for each byte: the byte itself or its entity. Each entry is 8
// bytes, so that a character is stored with one fixed-size copy and the cursor moves by its
// length: no branch per character, which matters for chat text with a space every few letters.
struct Replacement {
    char text[7];
    // How far the cursor moves after this entry is copied: 1 for a byte kept as itself, up to 6
    // for "&nbsp;".
    std::uint8_t length;
};
// WriteEscaped copies whole entries with one memcpy of sizeof entry, so the layout must stay
// exactly 8 bytes.
static_assert(sizeof(Replacement) == 8);

struct EscapeTable {
    Replacement of[256] = {};
    constexpr EscapeTable(bool textEscapes, bool spacesAsNbsp)
    {
        // Every byte starts out as itself with length 1, so only the characters passed to Set
        // below change.
        for (int c = 0; c < 256; ++c) {
            of[c].text[0] = static_cast<char>(c);
            of[c].length = 1;
        }
        Set('&', "&amp;");
        Set('<', "&lt;");
        Set('>', "&gt;");
        Set('"', "&quot;");
        Set('\'', "&#39;");
        // Spaces and hyphens are escaped only in text, never in the attribute table.
        if (textEscapes) {
            if (spacesAsNbsp)
                Set(' ', "&nbsp;");
            Set('-', "&#45;");
        }
    }
    constexpr void Set(char c, std::string_view entity)
    {
        Replacement& entry = of[static_cast<unsigned char>(c)];
        for (std::size_t i = 0; i < entity.size(); ++i)
            entry.text[i] = entity[i];
        entry.length = static_cast<std::uint8_t>(entity.size());
    }
};

constexpr EscapeTable kTextWithNbsp(true, true);
constexpr EscapeTable kText(true, false);
constexpr EscapeTable kAttribute(false, false);

// The cursor needs HtmlEscapedRoom(text.size()) bytes. Each step writes 8 bytes but moves at most
// 6, so the last step can reach 6 × length + 2.
char* WriteEscaped(char* cursor, std::string_view text, const EscapeTable& table)
{
    for (const char c : text) {
        const Replacement& entry = table.of[static_cast<unsigned char>(c)];
        // The bytes past entry.length land beyond the cursor; the next character overwrites them,
        // or the caller cuts them off.
        std::memcpy(cursor, &entry, sizeof entry);
        cursor += entry.length;
    }
    return cursor;
}

} // namespace

char* WriteHtmlEscaped(char* cursor, std::string_view text, bool bSpacesAsNbsp)
{
    return WriteEscaped(cursor, text, bSpacesAsNbsp ? kTextWithNbsp : kText);
}

char* WriteHtmlAttribute(char* cursor, std::string_view text) { return WriteEscaped(cursor, text, kAttribute); }

void AppendHtmlEscaped(std::string& out, std::string_view text, bool bSpacesAsNbsp)
{
    const std::size_t length = out.size();
    // Growing to the worst case gives the writer its room; the second resize cuts back to the
    // cursor. For example, "a<" appended to an empty string grows it to 14 bytes, then shrinks it
    // to the 5 bytes of "a&lt;".
    out.resize(length + HtmlEscapedRoom(text.size()));
    out.resize(static_cast<std::size_t>(WriteHtmlEscaped(out.data() + length, text, bSpacesAsNbsp) - out.data()));
}

void AppendHtmlAttribute(std::string& out, std::string_view text)
{
    const std::size_t length = out.size();
    out.resize(length + HtmlEscapedRoom(text.size()));
    out.resize(static_cast<std::size_t>(WriteHtmlAttribute(out.data() + length, text) - out.data()));
}

void AppendRtfEscaped(std::string& out, std::string_view text)
{
    // Every other byte, including newlines and bytes above 127, is copied unchanged.
    for (const char c : text) {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
}

} // namespace lumo::WriterSupport
