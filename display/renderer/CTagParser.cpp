#include "CTagParser.h"

#include "CodePage.h"

namespace lumo::CTagParser {

std::string ParseTag(std::string_view sTag, std::vector<std::string>& attributes)
{
    std::string_view work = sTag;
    if (work.size() > 1 && work.front() == '<') {
        work.remove_prefix(1);
        if (work.size() > 1 && work.back() == '>')
            work.remove_suffix(1);
    }

    std::size_t segStart = 0;
    std::string item;
    std::string name;
    bool haveName = false;
    bool inDouble = false;
    bool inSingle = false;

    auto takeSegment = [&](std::size_t end) { item.append(work.substr(segStart, end - segStart)); };
    auto endWord = [&] {
        if (item.empty())
            return;
        if (!haveName) {
            name = std::move(item);
            haveName = true;
        } else {
            attributes.push_back(std::move(item));
        }
        item.clear();
    };

    for (std::size_t i = 0; i < work.size(); ++i) {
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
                   (work[next] == '\t' || work[next] == '\r' || work[next] == '\n' ||
                    work[next] == ' '))
                ++next;
            segStart = next;
            i = next - 1;
        }
    }
    takeSegment(work.size());
    if (haveName)
        attributes.push_back(std::move(item));
    else
        name = std::move(item);
    return name;
}

bool GetTagAttribute(std::string_view sName, const std::vector<std::string>& attributes,
                     std::string& sValue)
{
    for (const std::string& item : attributes) {
        if (item.size() < sName.size())
            continue;
        const std::size_t eq = item.find('=');
        const std::string_view before = std::string_view(item).substr(0, eq);
        if (EqualsNoCase(before, sName)) {
            sValue = eq == std::string::npos ? std::string() : item.substr(eq + 1);
            return true;
        }
    }
    return false;
}

} // namespace lumo::CTagParser
