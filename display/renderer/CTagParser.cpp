#include "CTagParser.h"

#include "CodePage.h"

namespace lumo::CTagParser {

namespace {

// Separators, quotes and "=": the characters the split acts on.
struct SpecialCharacters {
    bool of[256] = {};
    constexpr SpecialCharacters()
    {
        for (const char c : {'\t', '\r', '\n', ' ', '"', '\'', '='})
            of[static_cast<unsigned char>(c)] = true;
    }
};
constexpr SpecialCharacters kSpecial;

// The value of an attribute item when the part before its first "=" is sName (case ignored).
bool AttributeValue(std::string_view item, std::string_view sName, std::string_view& sValue)
{
    if (item.size() < sName.size())
        return false;
    const std::size_t eq = item.find('=');
    if (!EqualsNoCase(item.substr(0, eq), sName))
        return false;
    sValue = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    return true;
}

} // namespace

void TagItems::Parse(std::string_view sTag)
{
    m_text.clear();
    m_ends.assign(1, 0); // room for the name, which is known once its word has ended
    std::string_view work = sTag;
    if (work.size() > 1 && work.front() == '<') {
        work.remove_prefix(1);
        if (work.size() > 1 && work.back() == '>')
            work.remove_suffix(1);
    }

    // The item being read is m_text from itemStart on; the name is moved to the front when its
    // word ends (every item before it was empty, so it is already there).
    std::size_t segStart = 0;
    std::size_t itemStart = 0;
    bool haveName = false;
    bool inDouble = false;
    bool inSingle = false;

    auto takeSegment = [&](std::size_t end) { m_text.append(work.substr(segStart, end - segStart)); };
    auto endWord = [&] {
        if (m_text.size() == itemStart)
            return;
        if (!haveName) {
            m_ends[0] = m_text.size();
            haveName = true;
        } else {
            m_ends.push_back(m_text.size());
        }
        itemStart = m_text.size();
    };

    for (std::size_t i = 0; i < work.size(); ++i) {
        // Characters that no rule below treats specially are passed over in one go.
        while (i < work.size() && !kSpecial.of[static_cast<unsigned char>(work[i])])
            ++i;
        if (i == work.size())
            break;
        const char c = work[i];
        const bool quoted = inDouble || inSingle;
        if (!quoted && (c == '\t' || c == '\r' || c == ' ')) {
            takeSegment(i);
            segStart = i + 1;
            endWord();
        } else if (!quoted && c == '\n') {
            takeSegment(i);
            segStart = i + 1;
        } else if (c == '"' && !inSingle) {
            takeSegment(i);
            segStart = i + 1;
            inDouble = !inDouble;
        } else if (c == '\'' && !inDouble) {
            takeSegment(i);
            segStart = i + 1;
            inSingle = !inSingle;
        } else if (!quoted && c == '=') {
            takeSegment(i + 1);
            std::size_t next = i + 1;
            while (next < work.size() &&
                   (work[next] == '\t' || work[next] == '\r' || work[next] == '\n' || work[next] == ' '))
                ++next;
            segStart = next;
            i = next - 1;
        }
    }
    takeSegment(work.size());
    // The last item is an attribute once there is a name, also when it is empty; otherwise it
    // is the name.
    if (haveName)
        m_ends.push_back(m_text.size());
    else
        m_ends[0] = m_text.size();
}

bool TagItems::Find(std::string_view sName, std::string_view& sValue) const
{
    for (std::size_t i = 0; i < AttributeCount(); ++i)
        if (AttributeValue(Attribute(i), sName, sValue))
            return true;
    return false;
}

std::string ParseTag(std::string_view sTag, std::vector<std::string>& attributes)
{
    TagItems items;
    items.Parse(sTag);
    for (std::size_t i = 0; i < items.AttributeCount(); ++i)
        attributes.emplace_back(items.Attribute(i));
    return std::string(items.Name());
}

bool GetTagAttribute(std::string_view sName, const std::vector<std::string>& attributes,
                     std::string& sValue)
{
    std::string_view value;
    for (const std::string& item : attributes)
        if (AttributeValue(item, sName, value)) {
            sValue = std::string(value);
            return true;
        }
    return false;
}

} // namespace lumo::CTagParser
