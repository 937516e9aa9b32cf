/*
 * Converts between key file text and its base64 line. KeyFileLine drops CR, blanks and empty
 * lines, then accepts one line alone or one line after an "untrusted comment:" line. KeyFileText
 * writes that two-line shape back with LF ends.
 */
#include "KeyText.h"

#include "TextSupport.h"

#include <vector>

namespace lumo {

std::optional<std::string_view> KeyFileLine(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::string_view line : SplitText(text, '\n')) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = TrimBlanks(line);
        if (!line.empty())
            lines.push_back(line);
    }
    // The returned view points into text, which must outlive it; three or more lines are refused.
    if (lines.size() == 2 && lines[0].starts_with("untrusted comment:"))
        return lines[1];
    if (lines.size() == 1)
        return lines[0];
    return std::nullopt;
}

std::string KeyFileText(std::string_view comment, std::string_view base64)
{
    std::string text = "untrusted comment: ";
    text += comment;
    text += '\n';
    text += base64;
    text += '\n';
    return text;
}

} // namespace lumo
