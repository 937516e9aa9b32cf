/*
 * Reads and writes whole files with POSIX calls, reporting failure through errno and, when the
 * caller passes a string, a message naming the path. ReadWholeFile takes only regular files up to
 * a size limit. WriteAll and WriteAllAt share one loop that writes until every byte is out.
 * ReplaceFile writes the new contents to a hidden file beside the target and renames it over the
 * target once MayReplace allows it.
 */
#include "FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::FileIO {

namespace {

// Reads errno, so it must run before anything else can change it.
void describe(std::string* error, const char* what, const std::string& path)
{
    if (error)
        *error = std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The umask of this process, read without changing it (other threads may be creating files).
mode_t currentUmask()
{
    // umask() can only be read by setting it, so the octal Umask field is parsed instead; without
    // the file or field 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Umask:") {
            std::string value;
            status >> value;
            return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
        }
    }
    return 022;
}

// Closes without letting close() change the errno of the failure being reported.
void closeKeepingErrno(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

// A NUL inside the path would cut c_str() short and open a different name.
bool IsUsablePath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error, std::size_t maxSize)
{
    if (!IsUsablePath(path)) {
        errno = ENOENT;
        if (error)
            *error = "invalid file name";
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, which the fstat check then
    // rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        describe(error, "cannot open", path);
        return false;
    }
    struct stat info {};
    const bool statted = ::fstat(fd, &info) == 0;
    // When fstat itself failed, its errno is kept; otherwise EINVAL marks the wrong file type.
    if (!statted || !S_ISREG(info.st_mode)) {
        if (statted)
            errno = EINVAL;
        if (error)
            *error = "cannot read " + path + ": not a regular file";
        closeKeepingErrno(fd);
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxSize) {
        errno = EFBIG;
        if (error)
            *error = "cannot read " + path + ": larger than " + std::to_string(maxSize) + " bytes";
        closeKeepingErrno(fd);
        return false;
    }
    // out is cleared only after the checks pass, so early failures leave it untouched; a read
    // error leaves it partly filled.
    out.clear();
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            describe(error, "cannot read", path);
            closeKeepingErrno(fd);
            return false;
        }
        if (n == 0)
            break;
        if (out.size() + static_cast<std::size_t>(n) > maxSize) { // grew while being read
            errno = EFBIG;
            if (error)
                *error = "cannot read " + path + ": larger than " + std::to_string(maxSize) + " bytes";
            closeKeepingErrno(fd);
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// Calls write(piece) until every byte is out; a write of nothing counts as a full disk.
template <typename Write> bool writeLoop(std::string_view bytes, Write write)
{
    while (!bytes.empty()) {
        const ssize_t n = write(bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool WriteAll(int fd, std::string_view bytes)
{
    return writeLoop(bytes, [fd](std::string_view piece) { return ::write(fd, piece.data(), piece.size()); });
}

bool WriteAllAt(int fd, std::string_view bytes, std::int64_t offset)
{
    const std::size_t total = bytes.size();
    return writeLoop(bytes, [&](std::string_view piece) {
        // Each piece goes at offset plus the bytes already written: with total 10 and offset 100,
        // after 4 bytes the remaining 6 go to 104.
        const auto at = offset + static_cast<std::int64_t>(total - piece.size());
        return ::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(at));
    });
}

bool MayReplace(const std::string& path, std::string* error)
{
    struct stat info {};
    // Any stat failure, not only a missing file, lets the replace go ahead.
    if (::stat(path.c_str(), &info) != 0)
        return true; // nothing there yet
    if (!S_ISREG(info.st_mode)) {
        if (error)
            *error = "cannot write " + path + ": not a regular file";
        return false;
    }
    if (::access(path.c_str(), W_OK) != 0) {
        describe(error, "cannot write", path);
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* error)
{
    if (!IsUsablePath(path)) {
        if (error)
            *error = "invalid file name";
        return false;
    }
    std::string target = path;
    struct stat linkInfo {};
    // A symlink is followed so the rename replaces its final target and the link stays; when
    // realpath fails the link path is used.
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    if (!MayReplace(target, error))
        return false;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;

    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Placed in the target's folder so rename stays on one file system; mkstemp fills in the
    // XXXXXX.
    std::string temp = folder + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        describe(error, "cannot create a file in", folder.empty() ? std::string(".") : folder);
        return false;
    }
    // Existing permission bits, including setuid, setgid and sticky, carry over; a new file gets
    // 0666 less the umask, 0644 with umask 022, instead of mkstemp's 0600.
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
    // fsync before rename so the contents are on disk before the name points at them.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok)
        describe(error, "cannot write", target);
    // A close failure counts too, but the first failure's message is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        describe(error, "cannot write", target);
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        describe(error, "cannot replace", target);
    }
    // On failure the temporary file is removed and the target is left as it was.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace lumo::FileIO
