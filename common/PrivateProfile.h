#pragma once
// The private-profile calls that the ini module stands on, with the Windows semantics that callers
// rely on (see IniDocument.h for the file model):
// - section and key names match without regard to case (Windows-1252); the first match wins;
// - blanks around names and values are ignored; lines starting with ";" are comments;
// - a value enclosed in matching double quotes is returned without them;
// - writes create the file, the section and the key as needed, replace values in place, keep
//   every other line, and are atomic (temporary file in the same folder, then rename).
// A null name (std::nullopt) has the meaning the Windows calls give a NULL pointer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

using OptionalText = std::optional<std::string_view>;

// Copies into buffer (bufferSize characters, always NUL-terminated when bufferSize > 0):
// - section and key given: the value, or lpDefault when the section or key is missing; cut to
//   bufferSize - 1 characters. Returns the number of characters copied, without the NUL.
// - key null: the section's key names; section null: the file's section names. Each name is
//   followed by a NUL and the list by one more NUL; the result counts every character but that
//   last NUL. A list that does not fit is cut, ends in two NULs and the result is bufferSize - 2.
// A missing file reads as an empty file.
std::uint32_t GetPrivateProfileString(OptionalText lpAppName, OptionalText lpKeyName,
                                      OptionalText lpDefault, char* lpReturnedString,
                                      std::uint32_t nSize, const std::string& lpFileName);

// Sets lpKeyName=lpString in lpAppName. A null lpString removes the key; a null lpKeyName removes
// the whole section. Returns false when the file cannot be written (a read-only file, a folder in
// which no temporary file can be made) or a name or value would not
// read back as given (a line break or NUL anywhere, "=" in the key, "]" in the section name, a key
// starting with "[" or ";"); nothing is changed then.
bool WritePrivateProfileString(OptionalText lpAppName, OptionalText lpKeyName, OptionalText lpString,
                               const std::string& lpFileName);

// Replaces the lines of lpAppName with lpString's entries: texts each followed by a NUL, the list
// ended by an empty text (an extra NUL). A null lpString removes the section. Returns false when the
// file cannot be written or an entry holds a line break; nothing is changed then.
bool WritePrivateProfileSection(OptionalText lpAppName, OptionalText lpString,
                                const std::string& lpFileName);

} // namespace lumo
