#pragma once
// File-system helpers shared by the loader, the updater and the display library: path splitting,
// existence and in-use tests, temporary and short names, the Windows and system folder stand-ins,
// and reading and comparing file versions.
//
// Paths are byte strings as the OS gives them. Both "\" and "/" count as separators wherever a
// routine looks for one; where a routine adds one it uses the separator the path already uses, or
// "/" when it has none.
#include "VersionInfo.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class CFileSupport {
public:
    // Full path of a new, empty file in the temporary folder ($TMPDIR, else /tmp) whose name starts
    // with Prefix and ends in ".tmp", or empty text. Separators in Prefix become "_".
    static std::string CreateTempFileName(std::string_view Prefix);
    // There are no short names here: Path itself.
    static std::string GetShortPath(std::string_view Path);
    // The text before the first NUL; the whole text when it has none.
    static std::string StripNull(std::string_view Text);
    // The part after the last "\" or "/", and of that the part after its last ":".
    static std::string GetFileTitle(std::string_view Path);
    // The text after the last "." of the file name, or empty text.
    static std::string GetFileExtension(std::string_view Path);
    // Dir = everything before the last separator, Name = everything after it; without a separator
    // Dir is the current directory and Name is Path. An empty Path raises LumoError 5.
    static void SplitPath(std::string_view Path, std::string& Dir, std::string& Name);
    static std::string GetFileName(std::string_view Path);
    static std::string GetParentPath(std::string_view Path);
    static bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
    // Trimmed of spaces, without one pair of surrounding double quotes.
    static std::string StripQuotes(std::string_view Text);
    // True when the file (not a directory) can be opened for reading.
    static bool FileExists(std::string_view Path);
    // True when another process holds the file open, maps it or runs it. A missing file, and one
    // that this process may not write, is not in use; this process's own handles do not count.
    static bool IsFileInUse(std::string_view Path);
    static bool DirectoryExists(std::string_view Path);

    // The Windows and system folder stand-ins, with a trailing separator, or empty text when the
    // folder cannot be made. In order: the value set below, the environment variable
    // LUMO_WINDOWS_DIR / LUMO_SYSTEM_DIR, else $XDG_DATA_HOME/LumoChat/Windows/ (System/), with
    // ~/.local/share when XDG_DATA_HOME is unset; the default folders are created when missing.
    static std::string GetWindowsDir();
    static std::string GetSystemDir();
    // Programs pass their settings here; empty text returns to the environment and the default.
    static void SetWindowsDir(std::string_view Path);
    static void SetSystemDir(std::string_view Path);

    // Trims trailing spaces and adds a separator unless the text ends in one.
    static void AddTrailingSlash(std::string& Path);
    // Removes one trailing "\" or "/".
    static void RemoveTrailingSlash(std::string& Path);

    // The version of a PE image (its version resource), of an ELF image (the "version" of its FDO
    // package note) or, for a file with the extension .dep, of its "Version=" line. False when none
    // was found; a malformed image gives false.
    static bool ReadFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info);
    // Sets Info's major number to 32767, then parses the first line starting with "Version=" (any
    // case). True when there was one.
    static bool ReadDepFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info);
    // "w.x.y.z" into Info's file version; missing parts are 0, each part is the value of its leading
    // digits; a part above 32767 makes all four 0.
    static void ParseVersion(std::string_view Text, VS_FIXEDFILEINFO& Info);
    // +n / -n when VersionText's part n (1 major .. 4 revision) is the first to differ and is
    // greater / smaller than Info's; 0 when equal or when VersionText has not exactly four parts. A
    // part that is not a number raises LumoError 13.
    static std::int16_t CompareVersion(std::string_view VersionText, const VS_FIXEDFILEINFO& Info);
};

} // namespace lumo
