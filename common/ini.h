#pragma once
// Reading and writing INI files the way the loader and the updater use them: defaults applied by
// this module, values cut at their first NUL, and lists stored as numbered keys plus a count key
// (File1, File2, ..., FileCount). Built on the private-profile layer of PrivateProfile.h.
//
// Nothing here raises an error for a missing file, section or key. A write that fails calls the
// beep hook (see SetBeepHook) and is otherwise silent.
#include "Variant.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumo {

// Size of the module's read buffer: a value longer than IniBufferSize - 1 characters comes back
// cut, and so do key and section lists longer than the buffer.
inline constexpr std::size_t IniBufferSize = 10240;

// The value of Key in Section; Default when the file, section or key is missing or the value is
// empty.
std::string ReadIniString(std::string_view Section, std::string_view Key, std::string_view Default,
                          const std::string& FileName);

// Writes Key=Value into Section, creating the file, the section and the key as needed.
void WriteIniString(std::string_view Section, std::string_view Key, std::string_view Value,
                    const std::string& FileName);

// The list Name: a 1-D array of texts (0..count-1) read from NameCount and Name1..NameCount (a
// missing element reads as "0"), or the empty value when the count is 0 or missing. A count that
// is not a number raises LumoError 13; one outside the 16-bit range raises LumoError 6.
Variant ReadIniArray(std::string_view Section, std::string_view Name, const std::string& FileName);

// Writes the list Name. Empty value: NameCount=0. Array: Name1..NameN then NameCount=N (keys of a
// longer earlier list stay). Any other single value: Name1 only.
void WriteIniArray(std::string_view Section, std::string_view Name, const Variant& Values,
                   const std::string& FileName);

// The key names of Section (1-D array of texts), or the empty value when there are none.
Variant ReadIniKeys(std::string_view Section, const std::string& FileName);

// The section names of the file (1-D array of texts), or the empty value when there are none.
Variant ReadIniSections(const std::string& FileName);

// Replaces the whole of Section with Entries, an array of "key=value" texts. A non-array Entries
// does nothing.
void WriteIniSection(std::string_view Section, const Variant& Entries, const std::string& FileName);

// The text before the first NUL character.
std::string TrimAtNull(std::string_view Value);

// The sound of a failed write. Programs set QApplication::beep here; the default does nothing, so
// libraries and tests stay silent. Passing an empty function restores the default.
void SetBeepHook(std::function<void()> hook);

} // namespace lumo
