#pragma once
// Text routines on 1-based character positions, used by the markup reader to cut, test and
// rewrite the text it scans. Out-of-range positions never fail; they do what each comment says.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::CStringSupport {

// Characters first..last inclusive; the range is cut to the text, so it may come back shorter.
std::string GetRange(std::string_view sText, std::int32_t lFirst, std::int32_t lLast);

// True when sText begins with sPrefix, case ignored (Windows-1252); an empty prefix always does.
bool StartsWithText(std::string_view sText, std::string_view sPrefix);

// Removes lCount characters from lPos (fewer when the text ends first); nothing when lPos is below
// 1 or beyond the end.
void DeleteChars(std::string& sText, std::int32_t lPos, std::int32_t lCount);

// Puts sInsert in front of the character at lPos; nothing when lPos is below 1 or beyond the end
// (it never appends) or sInsert is empty.
void InsertText(std::string_view sInsert, std::string& sTarget, std::int32_t lPos);

} // namespace lumo::CStringSupport
