/*
 * Converts between version texts and the four 16-bit fields of a VS_FIXEDFILEINFO file version.
 * ParseVersionText reads "w.x.y.z" leniently into a record. CompareVersionText checks a text
 * against a record part by part. ParseDepVersion finds the first "Version=" line of a text and
 * hands the rest of that line to ParseVersionText.
 */
#include "VersionText.h"

#include "CodePage.h"
#include "LumoError.h"
#include "TextSupport.h"
#include "Variant.h"

#include <cmath>
#include <string>
#include <vector>

namespace lumo {

namespace {

// A number part of a version text, for comparison: 13 when it is no number.
double VersionPart(std::string_view part)
{
    // Non-finite results such as infinity or NaN are refused as well, so every part that comes
    // back is an ordinary number.
    double number = Variant(part).ToNumber();
    if (!std::isfinite(number))
        throw LumoError::TypeMismatch();
    return number;
}

} // namespace

std::string VS_FIXEDFILEINFO::FileVersionText() const
{
    return std::to_string(Major()) + "." + std::to_string(Minor()) + "." + std::to_string(Build()) +
           "." + std::to_string(Revision());
}

void ParseVersionText(std::string_view Text, VS_FIXEDFILEINFO& Info)
{
    std::uint16_t parts[4] = {0, 0, 0, 0};
    bool overflow = false;
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= Text.size(); ++i) {
        // The fourth part runs to the end of the text. In "1.2.3.4.5" its digits stop at the next
        // dot, so the revision is 4.
        std::size_t dot = i < 3 ? Text.find('.', start) : std::string_view::npos;
        std::string_view part = Text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Leading blanks and tabs are skipped. When the part holds nothing else, pos is npos, the
        // digit loop does not run, and the part is 0.
        std::size_t pos = part.find_first_not_of(" \t");
        std::uint32_t value = 0;
        for (; pos < part.size() && part[pos] >= '0' && part[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(part[pos] - '0');
            // The check runs after each digit, so the value never outgrows uint32. "1.40000" stops
            // at 40000, and the whole version is set to zero.
            if (value > 32767) {
                overflow = true;
                break;
            }
        }
        parts[i] = static_cast<std::uint16_t>(value);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (overflow)
        Info.SetFileVersion(0, 0, 0, 0);
    else
        Info.SetFileVersion(parts[0], parts[1], parts[2], parts[3]);
}

std::int16_t CompareVersionText(std::string_view VersionText, const VS_FIXEDFILEINFO& Info)
{
    const std::vector<std::string_view> parts = SplitText(VersionText, '.');
    if (parts.size() != 4)
        return 0;
    const double mine[4] = {double(Info.Major()), double(Info.Minor()), double(Info.Build()),
                            double(Info.Revision())};
    for (int i = 0; i < 4; ++i) {
        double theirs = VersionPart(parts[static_cast<std::size_t>(i)]);
        if (theirs > mine[i])
            return static_cast<std::int16_t>(i + 1);
        if (theirs < mine[i])
            return static_cast<std::int16_t>(-(i + 1));
    }
    return 0;
}

bool ParseDepVersion(std::string_view Text, VS_FIXEDFILEINFO& Info)
{
    while (!Text.empty()) {
        const std::size_t end = Text.find('\n');
        // The line end stays on the line: it stops the last part's digits.
        const std::string_view line = Text.substr(0, end == std::string_view::npos ? end : end + 1);
        if (StartsWithNoCase(line, "Version=")) {
            ParseVersionText(line.substr(8), Info);
            return true;
        }
        // When no newline is left, line is the whole rest of Text, so this empties Text and ends
        // the loop.
        Text.remove_prefix(line.size());
    }
    return false;
}

} // namespace lumo
