/*
 * Implements the 1-based text helpers by clamping or rejecting positions first and then turning
 * them into zero-based offsets for the standard string calls.
 */
#include "CStringSupport.h"

#include "CodePage.h"

namespace lumo::CStringSupport {

std::string GetRange(std::string_view sText, std::int32_t lFirst, std::int32_t lLast)
{
    const auto length = static_cast<std::int32_t>(sText.size());
    if (lFirst < 1)
        lFirst = 1;
    if (lLast > length)
        lLast = length;
    // On "abcde", first 3 and last 10 cut last to 5 and return "cde"; a first beyond the length
    // leaves last below it and gives an empty text.
    if (lLast < lFirst)
        return {};
    return std::string(sText.substr(static_cast<std::size_t>(lFirst - 1),
                                    static_cast<std::size_t>(lLast - lFirst + 1)));
}

bool StartsWithText(std::string_view sText, std::string_view sPrefix)
{
    if (sPrefix.empty())
        return true;
    if (sPrefix.size() < sText.size())
        return EqualsNoCase(sText.substr(0, sPrefix.size()), sPrefix);
    return EqualsNoCase(sText, sPrefix);
}

void DeleteChars(std::string& sText, std::int32_t lPos, std::int32_t lCount)
{
    if (lPos < 1 || sText.empty() || lPos > static_cast<std::int32_t>(sText.size()) || lCount <= 0)
        return;
    // erase shortens a count that runs past the end, so "abc" with position 2 and count 9 leaves
    // "a".
    sText.erase(static_cast<std::size_t>(lPos - 1), static_cast<std::size_t>(lCount));
}

void InsertText(std::string_view sInsert, std::string& sTarget, std::int32_t lPos)
{
    if (lPos < 1 || sInsert.empty() || lPos > static_cast<std::int32_t>(sTarget.size()))
        return;
    sTarget.insert(static_cast<std::size_t>(lPos - 1), sInsert);
}

} // namespace lumo::CStringSupport
