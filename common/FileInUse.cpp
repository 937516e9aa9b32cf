/*
 * Tells whether another process holds a file by scanning each numeric /proc entry.
 * UsedByAnotherProcess stats the path once into a FileId, then asks ProcessUses of each process in
 * turn, which checks the running executable, each open descriptor and the memory map listing in
 * that order, stopping at the first hit. A process whose entries cannot be read counts as not
 * using the file, since each check then finds nothing.
 */
#include "FileInUse.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace lumo {

namespace {

// Device and inode from stat, plus the resolved path; an empty realPath turns the path match in
// MapsFile off.
struct FileId {
    dev_t device;
    ino_t inode;
    std::string realPath;
};

// stat follows the /proc link to the file it names, so a match holds whatever path the file was
// opened by; a failed stat counts as no match.
bool SameFile(const char* procPath, const FileId& id)
{
    struct stat info {};
    return ::stat(procPath, &info) == 0 && info.st_dev == id.device && info.st_ino == id.inode;
}

bool MapsFile(const std::string& mapsPath, const FileId& id)
{
    std::ifstream maps(mapsPath);
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset major:minor inode path
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        char perms[8] = {};
        int consumed = 0;
        // Fewer than seven conversions (%n is not counted) skips the line. The space before %n
        // skips blanks, so in "... 08:01 1234 /usr/lib/x.so" consumed lands on the "/".
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset,
                        &major, &minor, &inode, &consumed) < 7)
            continue;
        // Inode 0 marks a mapping with no file behind it.
        if (inode == 0)
            continue;
        if (makedev(major, minor) == id.device && inode == id.inode)
            return true;
        // Stacked file systems show the inode of the lower layer; the path still tells.
        if (!id.realPath.empty() && consumed > 0 &&
            std::string_view(line).substr(static_cast<std::size_t>(consumed)) == id.realPath)
            return true;
    }
    return false;
}

bool ProcessUses(const std::string& pid, const FileId& id)
{
    std::string base = "/proc/" + pid;
    if (SameFile((base + "/exe").c_str(), id))
        return true;
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            if (SameFile((base + "/fd/" + entry->d_name).c_str(), id)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found)
            return true;
    }
    return MapsFile(base + "/maps", id);
}

} // namespace

bool UsedByAnotherProcess(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    if (::access(path.c_str(), W_OK) != 0)
        return false;
    FileId id{info.st_dev, info.st_ino, {}};
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        id.realPath = resolved;
        std::free(resolved);
    }
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool inUse = false;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        // Skips entries that are not processes, such as "self", and this process's own entry so
        // that its own handles never count.
        if (name[0] < '0' || name[0] > '9' || self == name)
            continue;
        if (ProcessUses(name, id)) {
            inUse = true;
            break;
        }
    }
    ::closedir(proc);
    return inUse;
}

} // namespace lumo
