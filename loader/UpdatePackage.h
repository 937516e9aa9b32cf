#pragma once
// The pieces of an update package's installation: checking names that come from the server,
// working out where a listed file goes and whether it replaces the installed one, taking one member
// out of a cabinet file, and self-registering an installed library.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// True when `name` can be used as one file name inside a folder: not empty, not "." and without a
// path separator ("\" or "/"), "..", a NUL or another control byte. Names from the server (the
// package version, the keys of the file list) must pass before they become part of a path.
bool IsSafeFileName(std::string_view name);

// The destination folder named by field 2 of a file-list entry, with a trailing "/":
//   "%APP%[\sub]"  -> programFolder/sub      "%SYS%[\sub]" -> systemDir + sub
//   "%WIN%[\sub]"  -> windowsDir + sub       any other %token (also "%sys%") -> as %APP%
//   no "%"         -> the literal folder
// Folders are joined one component at a time; an empty component or "." is skipped, and ".." or a
// component with a control byte refuses the whole destination (nullopt), so that nothing lands
// outside the folder that field 2 names. A token whose folder is unknown (empty) refuses it too.
std::optional<std::string> DestinationFolder(std::string_view field2, std::string_view programFolder,
                                             std::string_view systemDir, std::string_view windowsDir);

// The value of a text that is a decimal number as a whole ("1", " 3 ", "+1", "1.0"); nullopt for
// anything else (empty, "1x", hexadecimal, exponents, "inf"). Fields and "Prompt" compare by it.
std::optional<double> NumericValue(std::string_view text);

// One entry of a package's file list (lsetup.lst): the file's name at its destination and the
// comma-separated fields of its value (1 version, 2 destination folder, 3 registration, 5 replace
// mode).
struct FileListEntry {
    std::string name;
    std::vector<std::string> fields;
};
// The usable entries of the [Files] section of the file list at `listPath`, in the file's order:
// those whose name passes IsSafeFileName (a name that could climb out of its destination folder is
// skipped) and whose value has at least five fields.
std::vector<FileListEntry> ReadFileList(const std::string& listPath);

// Replace modes of field 5.
// Whether the packaged file is to be installed, given field 5 (the replace mode), whether the
// target existed and, when it did, CompareVersion(field 1, installed version).
//   "1" (or not a number): always; "3": only when missing; other numbers: when missing or when the
//   packaged version is newer (comparison >= 1).
// `compareNewer` is only consulted for the by-version mode when the target exists.
enum class ReplaceMode { Always, OnlyWhenMissing, ByVersion };
ReplaceMode ReplaceModeOf(std::string_view field5);
bool ShouldInstall(ReplaceMode mode, bool targetExists, int compareResult);

// Field 3 asks for self-registration only when it is exactly the number 1.
bool WantsRegistration(std::string_view field3);

// Takes the member `member` ("@name" or "name") out of the cabinet `cab` (a file name inside
// `sourceFolder`, which ends in a separator) and writes it to `destination`, creating missing
// folders on the way. A file already at `destination` is replaced only once the member has been
// extracted whole. The flag argument is kept for the call's shape and must be 1. Returns true
// when the destination file was written.
bool ExtractFileFromCab(const std::string& cab, const std::string& member, const std::string& destination,
                        int flags, const std::string& sourceFolder);

// The attributes of a freshly installed file: writable by its owner, and executable where it can be
// read when it is a program or library (ELF) or a script ("#!"), since a cabinet keeps no modes.
void SetInstalledAttributes(const std::string& path);

// Loads the library at `path` (an absolute path; nothing is searched) and calls its exported
// DllRegisterServer. A file that is not a loadable library for this platform, or one without that
// entry point, is skipped. Returns true when DllRegisterServer ran.
bool DLLSelfRegister(const std::string& path);

} // namespace lumo
