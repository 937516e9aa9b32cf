#include "CFileSupport.h"

#include "CodePage.h"
#include "ElfVersion.h"
#include "FileIO.h"
#include "FileInUse.h"
#include "ImageFile.h"
#include "LumoError.h"
#include "PeVersion.h"
#include "StandInFolders.h"
#include "TextSupport.h"
#include "VersionText.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumo {

namespace {

std::string_view DropOneTrailingSeparator(std::string_view path)
{
    // Only one separator is removed, so "dir//" becomes "dir/".
    if (!path.empty() && CFileSupport::IsPathSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

} // namespace

std::string CFileSupport::CreateTempFileName(std::string_view Prefix)
{
    std::string folder;
    if (const char* env = std::getenv("TMPDIR"); env && env[0])
        folder = env;
    else
        folder = "/tmp";
    // Trailing slashes are trimmed but a lone "/" is kept, so "/tmp//" becomes "/tmp"; the join
    // below then adds exactly one slash.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string prefix = StripNull(Prefix);
    for (char& c : prefix) {
        if (IsPathSeparator(c))
            c = '_'; // the file stays in the temporary folder
    }
    std::string path = folder + (folder == "/" ? "" : "/") + prefix + "XXXXXX.tmp";
    // mkstemps replaces the six X before the 4-character ".tmp" suffix and creates the file
    // exclusively. The empty file stays on disk after close so that the name is kept, and a
    // failure returns an empty string.
    int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

std::string CFileSupport::GetShortPath(std::string_view Path)
{
    return std::string(Path);
}

std::string CFileSupport::StripNull(std::string_view Text)
{
    return std::string(BeforeNul(Text));
}

std::string CFileSupport::GetFileTitle(std::string_view Path)
{
    // Separators are dropped first and colons after them, each up to its last occurrence, so the
    // title is whatever follows the last of any of them ("D:\\dir\\file:s" gives "s").
    std::size_t cut = Path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? Path : Path.substr(cut + 1));
}

std::string CFileSupport::GetFileExtension(std::string_view Path)
{
    // The scan runs backwards and stops at the first dot or separator: "a.b/c.txt" gives "txt",
    // "a.b/c" gives empty, and "c." gives empty.
    for (std::size_t i = Path.size(); i-- > 0;) {
        if (Path[i] == '.')
            return std::string(Path.substr(i + 1));
        if (IsPathSeparator(Path[i]))
            return {};
    }
    return {};
}

void CFileSupport::SplitPath(std::string_view Path, std::string& Dir, std::string& Name)
{
    if (Path.empty())
        throw LumoError::InvalidProcedureCall();
    // Dir leaves out the separator: "/x/y.txt" gives "/x" and "y.txt", and "/y" gives an empty
    // Dir.
    std::size_t separator = Path.find_last_of("\\/");
    if (separator != std::string_view::npos) {
        Dir = std::string(Path.substr(0, separator));
        Name = std::string(Path.substr(separator + 1));
        return;
    }
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE when the buffer is too small, so the buffer is doubled and the call
    // retried; any other error leaves Dir empty.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) {
            buffer.assign(1, '\0');
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    Dir = buffer.data();
    Name = std::string(Path);
}

std::string CFileSupport::GetFileName(std::string_view Path)
{
    std::string dir, name;
    SplitPath(Path, dir, name);
    return name;
}

std::string CFileSupport::GetParentPath(std::string_view Path)
{
    std::string dir, name;
    SplitPath(Path, dir, name);
    return dir;
}

std::string CFileSupport::StripQuotes(std::string_view Text)
{
    // Trimming comes first, so " \"a\" " gives a; only one outer pair is removed, and a lone quote
    // is kept.
    Text = TrimSpaces(Text);
    if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"')
        Text = Text.substr(1, Text.size() - 2);
    return std::string(Text);
}

bool CFileSupport::FileExists(std::string_view Path)
{
    std::string path(DropOneTrailingSeparator(StripQuotes(Path)));
    // An embedded NUL is rejected because the C call would stop reading the path there.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer; a directory opens but gives
    // false below.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

bool CFileSupport::IsFileInUse(std::string_view Path)
{
    std::string path(DropOneTrailingSeparator(StripQuotes(Path)));
    if (!FileIO::IsUsablePath(path))
        return false;
    return UsedByAnotherProcess(path);
}

bool CFileSupport::DirectoryExists(std::string_view Path)
{
    // Unlike FileExists, the path is used as given, with no quote or separator stripping.
    std::string path(Path);
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CFileSupport::GetWindowsDir() { return StandInFolder(StandIn::Windows); }

std::string CFileSupport::GetSystemDir() { return StandInFolder(StandIn::System); }

void CFileSupport::SetWindowsDir(std::string_view Path) { SetStandInFolder(StandIn::Windows, Path); }

void CFileSupport::SetSystemDir(std::string_view Path) { SetStandInFolder(StandIn::System, Path); }

void CFileSupport::AddTrailingSlash(std::string& Path)
{
    // Trailing spaces are removed before the test. Examples: "C:\\dir" gives "C:\\dir\\", "a/b"
    // gives "a/b/", and "name" gives "name/".
    while (!Path.empty() && Path.back() == ' ')
        Path.pop_back();
    if (!Path.empty() && IsPathSeparator(Path.back()))
        return;
    // Keep to the separator the path already uses.
    std::size_t last = Path.find_last_of("\\/");
    Path += last == std::string::npos ? '/' : Path[last];
}

void CFileSupport::RemoveTrailingSlash(std::string& Path)
{
    if (!Path.empty() && IsPathSeparator(Path.back()))
        Path.pop_back();
}

bool CFileSupport::ReadFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info)
{
    const std::string path(Path);
    if (FileIO::IsUsablePath(path)) {
        ImageFile file(path);
        VS_FIXEDFILEINFO found;
        // found is copied into Info only on success, so a failed PE read leaves Info untouched.
        if (ReadPeVersion(file, found)) {
            Info = found;
            return true;
        }
        std::string version;
        if (ReadElfPackageVersion(file, version)) {
            // Info is zeroed, the version text fills the file version, and the product version is
            // copied from it.
            Info = VS_FIXEDFILEINFO{};
            Info.dwSignature = VS_FIXEDFILEINFO::Signature;
            Info.dwStrucVersion = 0x00010000;
            ParseVersionText(version, Info);
            Info.dwProductVersionMS = Info.dwFileVersionMS;
            Info.dwProductVersionLS = Info.dwFileVersionLS;
            return true;
        }
    }
    // Reached both for a path that cannot be used and when neither reader found a version; upper
    // case makes ".dep" and ".Dep" match.
    if (UpperCase(GetFileExtension(Path)) == "DEP")
        return ReadDepFileVersion(Path, Info);
    return false;
}

bool CFileSupport::ReadDepFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info)
{
    // Major is set before reading, so Info keeps 32767 even when the read or the parse fails.
    Info.SetMajor(32767);
    // A dependency file is a few lines; anything larger than this is no dependency file.
    constexpr std::size_t kMaxDepFile = 16u << 20;
    std::string text;
    // Files over 16 MiB are not read.
    return FileIO::ReadWholeFile(std::string(Path), text, nullptr, kMaxDepFile) && ParseDepVersion(text, Info);
}

void CFileSupport::ParseVersion(std::string_view Text, VS_FIXEDFILEINFO& Info)
{
    ParseVersionText(Text, Info);
}

std::int16_t CFileSupport::CompareVersion(std::string_view VersionText, const VS_FIXEDFILEINFO& Info)
{
    return CompareVersionText(VersionText, Info);
}

} // namespace lumo
