/*
 * Finds the executable's folder through the /proc/self/exe link and decides whether programs may
 * write beside it. When they may not, data goes to a per-user folder under the XDG data home, and
 * MakeFolders creates it. JoinPath builds names below these folders with forward slashes.
 */
#include "ProgramFolder.h"

#include "CFileSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

std::string ProgramFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the working folder is used instead. That path is empty if it
    // fails too.
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

bool ProgramFolderIsSystem()
{
    const std::string folder = ProgramFolder();
#ifdef LUMO_INSTALL_BINDIR
    // The installed layout counts wherever it lies (a package unpacked elsewhere, too), and also
    // for root, whom the writable test alone would let write beside the installed programs.
    const std::string_view bin = LUMO_INSTALL_BINDIR;
    // The suffix match counts only for an absolute bin folder, so the match starts at a "/":
    // "/opt/pkg/usr/bin" matches "/usr/bin", but "/x/myusr/bin" does not.
    if (folder == bin || (folder.ends_with(bin) && bin.starts_with('/')))
        return true;
#endif
    // A failure counts as "system" whether the folder is read-only or cannot be reached at all.
    return ::access(folder.c_str(), W_OK) != 0;
}

std::string UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and the code falls through to the home folder.
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/LumoChat";
    std::string home;
    // An unset or empty HOME falls back to the password database entry of the real user.
    if (const char* env = std::getenv("HOME"); env && env[0])
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (home.empty())
        return {};
    return home + "/.local/share/LumoChat";
}

std::string ProgramDataFolder()
{
    if (!ProgramFolderIsSystem())
        return ProgramFolder();
    std::string folder = UserDataFolder();
    MakeFolders(folder);
    return folder;
}

bool MakeFolders(const std::string& path)
{
    // The search starts at index 1, so a leading "/" does not give an empty first part. For "/a/b"
    // the code makes "/a", then "/a/b" on the pass where no slash is left. EEXIST is tolerated for
    // parents that already exist.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info {};
    // EEXIST is also returned for a file of that name, so stat confirms a directory. An empty path
    // gives false.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    // Separators at the seam are stripped, so exactly one "/" joins the parts. "/x" and "y\z" give
    // "/x/y/z". An empty folder gives a rooted "/y/z".
    while (!joined.empty() && CFileSupport::IsPathSeparator(joined.back()))
        joined.pop_back();
    std::size_t start = 0;
    while (start < name.size() && CFileSupport::IsPathSeparator(name[start]))
        ++start;
    joined += '/';
    for (char c : name.substr(start))
        joined += c == '\\' ? '/' : c;
    return joined;
}

} // namespace lumo
