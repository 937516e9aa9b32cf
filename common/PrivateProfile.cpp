/*
 * Carries out the private-profile calls on top of IniDocument. Each call loads the whole file into
 * a fresh document, then answers from it or edits it, and a write saves it back. Write calls check
 * names and values before they load anything, so a refused write leaves the file as it was. Read
 * calls fill the caller's buffer with one value or with a NUL-separated list, cut to fit the
 * buffer.
 */
#include "PrivateProfile.h"

#include "IniDocument.h"
#include "TextSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace lumo {

namespace {

// The length 3 keeps the NUL in the set. A string_view built from the literal alone would stop at
// that NUL and never look for it.
bool HasLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A section name that reads back as itself once written as a header.
bool IsWritableSection(std::string_view section)
{
    return !HasLineBreakOrNul(section) && section.find(']') == std::string_view::npos;
}

// A key that reads back as a key (not a header, a comment or another key).
bool IsWritableKey(std::string_view key)
{
    if (HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos)
        return false;
    // Leading blanks are trimmed before the first character is tested, because the reader ignores
    // them: " [x" would read back as a header. An empty or all-blank key passes.
    std::string_view name = TrimBlanks(key);
    return name.empty() || (name.front() != '[' && name.front() != ';');
}

// Callers pass size >= 1, so size - 1 cannot wrap. For example, "abcdef" with size 4 copies "abc",
// puts the NUL at index 3 and returns 3.
std::uint32_t CopyValue(std::string_view text, char* buffer, std::uint32_t size)
{
    std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    if (count > 0)
        std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<std::uint32_t>(count);
}

// For example, names {"a", "bc"} join to "a\0bc\0", which is 5 characters. With size 6 or more it
// is copied with a final NUL and 5 is returned. With size 5 only "a\0b" is copied, then two NULs,
// and 3 is returned.
std::uint32_t CopyList(const std::vector<std::string>& names, char* buffer, std::uint32_t size)
{
    std::string joined;
    for (const std::string& name : names) {
        joined += name;
        joined += '\0';
    }
    if (joined.size() + 1 <= size) {
        std::memcpy(buffer, joined.data(), joined.size());
        buffer[joined.size()] = '\0';
        // An empty list still ends in two NULs when there is room for them.
        if (joined.empty() && size > 1)
            buffer[1] = '\0';
        return static_cast<std::uint32_t>(joined.size());
    }
    // With size 1 only the terminator fits.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Cut to fit, ending in two NULs, as the system does.
    std::memcpy(buffer, joined.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

} // namespace

std::uint32_t GetPrivateProfileString(OptionalText lpAppName, OptionalText lpKeyName,
                                      OptionalText lpDefault, char* lpReturnedString,
                                      std::uint32_t nSize, const std::string& lpFileName)
{
    // Returning here also keeps size - 1 in the helpers from wrapping.
    if (!lpReturnedString || nSize == 0)
        return 0;
    IniDocument document;
    if (!document.Load(lpFileName))
        document.Parse({}); // an unreadable file reads as an empty one
    // The section is tested first: a null section lists the sections whatever the key is.
    if (!lpAppName)
        return CopyList(document.SectionNames(), lpReturnedString, nSize);
    if (!lpKeyName)
        return CopyList(document.KeyNames(*lpAppName), lpReturnedString, nSize);
    if (std::optional<std::string> value = document.Value(*lpAppName, *lpKeyName))
        return CopyValue(*value, lpReturnedString, nSize);
    std::string_view fallback = lpDefault ? *lpDefault : std::string_view();
    // Trailing blanks of the default are dropped, as the system does.
    std::size_t last = fallback.find_last_not_of(' ');
    fallback = last == std::string_view::npos ? std::string_view() : fallback.substr(0, last + 1);
    return CopyValue(fallback, lpReturnedString, nSize);
}

bool WritePrivateProfileString(OptionalText lpAppName, OptionalText lpKeyName, OptionalText lpString,
                               const std::string& lpFileName)
{
    // A null section fails here, although on the read side it lists the sections. The checks run
    // before the load, so nothing is touched on refusal.
    if (!lpAppName || !IsWritableSection(*lpAppName))
        return false;
    if (lpKeyName && !IsWritableKey(*lpKeyName))
        return false;
    if (lpString && HasLineBreakOrNul(*lpString))
        return false;
    IniDocument document;
    // A failed load ends the write with false, unlike the read path, which treats it as an empty
    // file.
    if (!document.Load(lpFileName))
        return false;
    if (!lpKeyName) {
        // When the section or key was not there, the call returns true without saving, so the file
        // is not rewritten.
        if (!document.RemoveSection(*lpAppName))
            return true; // nothing to remove, nothing to write
    } else if (!lpString) {
        if (!document.RemoveKey(*lpAppName, *lpKeyName))
            return true;
    } else {
        document.SetValue(*lpAppName, *lpKeyName, *lpString);
    }
    return document.Save(lpFileName);
}

bool WritePrivateProfileSection(OptionalText lpAppName, OptionalText lpString,
                                const std::string& lpFileName)
{
    if (!lpAppName || !IsWritableSection(*lpAppName))
        return false;
    IniDocument document;
    if (!lpString) {
        if (!document.Load(lpFileName))
            return false;
        if (!document.RemoveSection(*lpAppName))
            return true;
        return document.Save(lpFileName);
    }
    // Each entry runs up to the next NUL, and an empty entry ends the list. Text without a final
    // NUL still keeps its last piece. "a=1\0b=2\0\0" gives {"a=1", "b=2"}.
    std::vector<std::string> lines;
    std::string_view rest = *lpString;
    while (!rest.empty()) {
        std::size_t nul = rest.find('\0');
        std::string_view entry = rest.substr(0, nul);
        if (entry.empty())
            break; // the empty text that ends the list
        std::string_view body = TrimBlanks(entry);
        // A line break would split the entry into several lines. An entry whose trimmed text
        // starts with "[" would read back as a header. Entries are stored untrimmed.
        if (entry.find_first_of("\r\n") != std::string_view::npos || (!body.empty() && body.front() == '['))
            return false;
        lines.emplace_back(entry);
        if (nul == std::string_view::npos)
            break;
        rest.remove_prefix(nul + 1);
    }
    // The file is loaded only after every entry has passed, so a refused list changes nothing.
    if (!document.Load(lpFileName))
        return false;
    document.ReplaceSection(*lpAppName, lines);
    return document.Save(lpFileName);
}

} // namespace lumo
