#pragma once
// The system's single-byte code page, Windows-1252: case folding and conversion to and from UTF-8.
#include <string>
#include <string_view>

namespace lumo {

char UpperCase1252(char c);
char LowerCase1252(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
void LowerCaseInPlace(std::string& text);
// Equality and ordering without regard to case, folding as Windows-1252 does (é equals É).
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// UTF-8 to Windows-1252; characters the code page lacks become "?". Invalid UTF-8 bytes become "?".
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls of the same number.
std::string AnsiToUtf8(std::string_view ansi);

} // namespace lumo
