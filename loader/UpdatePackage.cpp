/*
 * Helpers for installing an update package. They read the Files section of the package's file list
 * into entries of at least five comma-separated fields, turn a destination field into a checked
 * folder, and decide from the replace and registration fields whether a file is installed and
 * registered. They also extract one cabinet member with libmspack, mark runnable files executable
 * and call a library's DllRegisterServer. Names with a separator, "..", or a control byte are
 * refused.
 */
#include "UpdatePackage.h"

#include "CFileSupport.h"
#include "CodePage.h"
#include "TextSupport.h"
#include "ini.h"

#include <mspack.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <vector>

namespace lumo {

namespace {

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Every separator ends a component, so empty parts are kept: a//b gives "a", "", "b", and a
// trailing separator gives a last empty part.
std::vector<std::string_view> SplitComponents(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || CFileSupport::IsPathSeparator(path[i])) {
            parts.push_back(path.substr(from, i - from));
            from = i + 1;
        }
    }
    return parts;
}

// Appends the components of `relative` to `base` (which ends in "/"); false when a component
// would climb out of `base` or holds a control byte.
bool AppendComponents(std::string& base, std::string_view relative)
{
    // Empty and "." components are dropped, so x\.\y appends "x/y/".
    for (std::string_view part : SplitComponents(relative)) {
        if (part.empty() || part == ".")
            continue;
        // A ".." ends the whole append with false; components before it have already been appended
        // to base.
        if (part == "..")
            return false;
        for (unsigned char c : part)
            if (IsControlByte(c))
                return false;
        base.append(part);
        base += '/';
    }
    return true;
}

// Splits at every comma without trimming: "1.0,%SYS%,1,,2" gives five fields with an empty fourth,
// and an empty value gives one empty field.
std::vector<std::string> SplitFields(const std::string& value)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        std::size_t comma = value.find(',', from);
        fields.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return fields;
        from = comma + 1;
    }
}

// Backslashes become slashes and a trailing slash is added when missing, so an empty folder
// becomes "/".
std::string WithSlash(std::string_view folder)
{
    std::string out(folder);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    if (out.empty() || out.back() != '/')
        out += '/';
    return out;
}

} // namespace

// Accepts only plain fixed-point text after trimming spaces: " +2.5 " gives 2.5, while "1e3",
// "0x1", "2abc" and infinities give nullopt. The '+' is stripped by hand because from_chars does
// not take it.
std::optional<double> NumericValue(std::string_view text)
{
    text = TrimSpaces(text);
    if (text.empty())
        return std::nullopt;
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Any ".." anywhere is refused, so a..b fails too, as do separators and control bytes.
bool IsSafeFileName(std::string_view name)
{
    if (name.empty() || name == "." || name.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : name)
        if (CFileSupport::IsPathSeparator(static_cast<char>(c)) || IsControlByte(c))
            return false;
    return true;
}

std::optional<std::string> DestinationFolder(std::string_view field2, std::string_view programFolder,
                                             std::string_view systemDir, std::string_view windowsDir)
{
    std::string folder;
    std::string_view sub;
    // For example, %SYS%\sub with systemDir "/s/" gives "/s/sub/". The token is everything before
    // the first backslash, and a '%' anywhere in the field selects this branch.
    if (field2.find('%') != std::string_view::npos) {
        std::size_t slash = field2.find('\\');
        std::string_view token = field2.substr(0, slash);
        sub = slash == std::string_view::npos ? std::string_view() : field2.substr(slash + 1);
        // The tokens are exact texts; any other spelling is "any other" and means the program folder.
        std::string_view base = token == "%SYS%"   ? systemDir
                                : token == "%WIN%" ? windowsDir
                                                   : programFolder;
        // A folder that could not be found is no place to install to (and never the root).
        if (base.empty())
            return std::nullopt;
        folder = WithSlash(base);
    } else {
        // A literal folder: keep its root ("/" for an absolute path) and check the rest.
        if (!field2.empty() && CFileSupport::IsPathSeparator(field2.front()))
            folder = "/";
        // A relative literal such as sub\dir stays relative and becomes "sub/dir/".
        sub = field2;
    }
    if (!AppendComponents(folder, sub))
        return std::nullopt;
    if (folder.empty())
        return std::nullopt; // a literal folder with no name at all
    return folder;
}

// Keys that are not safe file names are skipped, as are values that are empty or have fewer than
// five fields; the rest follow the order that ReadIniKeys gives.
std::vector<FileListEntry> ReadFileList(const std::string& listPath)
{
    std::vector<FileListEntry> entries;
    Variant keys = ReadIniKeys("Files", listPath);
    if (!keys.IsArray())
        return entries;
    for (const Variant& keyValue : keys.Array().Elements()) {
        if (!keyValue.IsText() || !IsSafeFileName(keyValue.Text()))
            continue;
        const std::string& key = keyValue.Text();
        std::string value = ReadIniString("Files", key, "", listPath);
        if (value.empty())
            continue;
        std::vector<std::string> fields = SplitFields(value);
        if (fields.size() >= 5)
            entries.push_back({key, std::move(fields)});
    }
    return entries;
}

// An unreadable field or 1 gives Always, 3 gives OnlyWhenMissing, and any other number (0, 2, 2.5)
// gives ByVersion.
ReplaceMode ReplaceModeOf(std::string_view field5)
{
    std::optional<double> n = NumericValue(field5);
    if (!n || *n == 1)
        return ReplaceMode::Always;
    if (*n == 3)
        return ReplaceMode::OnlyWhenMissing;
    return ReplaceMode::ByVersion;
}

// A missing target is installed in every mode; ByVersion installs only when the comparison is at
// least 1.
bool ShouldInstall(ReplaceMode mode, bool targetExists, int compareResult)
{
    if (!targetExists)
        return true;
    switch (mode) {
    case ReplaceMode::Always: return true;
    case ReplaceMode::OnlyWhenMissing: return false;
    case ReplaceMode::ByVersion: return compareResult >= 1;
    }
    return false;
}

// Only a field that reads as exactly 1, such as "1" or " 1.0 ", asks for registration.
bool WantsRegistration(std::string_view field3)
{
    std::optional<double> n = NumericValue(field3);
    return n && *n == 1;
}

bool ExtractFileFromCab(const std::string& cab, const std::string& member, const std::string& destination,
                        int flags, const std::string& sourceFolder)
{
    // Only flags 1 with a named destination is handled; any other call writes nothing.
    if (flags != 1 || destination.empty())
        return false;
    std::string wanted = member;
    // A leading '@' marks a member name and is dropped; matching ignores case and stops at the
    // first matching member.
    if (!wanted.empty() && wanted.front() == '@')
        wanted.erase(0, 1);
    std::string cabPath = WithSlash(sourceFolder) + cab;

    mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
    if (!cabd)
        return false;
    bool written = false;
    if (mscabd_cabinet* cabinet = cabd->open(cabd, cabPath.c_str())) {
        for (mscabd_file* file = cabinet->files; file; file = file->next) {
            if (!EqualsNoCase(file->filename, wanted))
                continue;
            std::error_code ec;
            std::filesystem::path dest(destination);
            if (dest.has_parent_path())
                std::filesystem::create_directories(dest.parent_path(), ec);
            // Written beside the target first, so that a failed extraction leaves no half file
            // under the target's name.
            std::string partial = destination + ".part";
            if (cabd->extract(cabd, file, partial.c_str()) == MSPACK_ERR_OK) {
                std::filesystem::rename(partial, dest, ec);
                written = !ec;
            }
            // A failed extraction or a failed rename drops the partial file; when no member
            // matches, nothing is written and the result is false.
            if (!written)
                std::filesystem::remove(partial, ec);
            break;
        }
        cabd->close(cabd, cabinet);
    }
    mspack_destroy_cab_decompressor(cabd);
    return written;
}

// Adds owner write, then, for a file that starts with the ELF magic or "#!", an execute bit for
// each class that may read it: 0644 becomes 0755.
void SetInstalledAttributes(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    char head[4] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return;
    std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    bool runnable = (n == 4 && head[0] == '\x7F' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
                    (n >= 2 && head[0] == '#' && head[1] == '!');
    if (!runnable)
        return;
    fs::perms current = fs::status(path, ec).permissions();
    if (ec)
        return;
    fs::perms exec = fs::perms::none;
    if ((current & fs::perms::owner_read) != fs::perms::none)
        exec |= fs::perms::owner_exec;
    if ((current & fs::perms::group_read) != fs::perms::none)
        exec |= fs::perms::group_exec;
    if ((current & fs::perms::others_read) != fs::perms::none)
        exec |= fs::perms::others_exec;
    fs::permissions(path, exec, fs::perm_options::add, ec);
}

bool DLLSelfRegister(const std::string& path)
{
    // Only absolute paths are loaded, so dlopen opens that file rather than searching the library
    // path.
    if (path.empty() || path.front() != '/')
        return false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        dlerror();
        return false;
    }
    bool ran = false;
    using RegisterFn = long (*)();
    if (auto fn = reinterpret_cast<RegisterFn>(dlsym(handle, "DllRegisterServer"))) {
        // The function's result is ignored; true only means it was found and called.
        fn();
        ran = true;
    }
    dlclose(handle);
    return ran;
}

} // namespace lumo
