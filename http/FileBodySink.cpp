#include "FileBodySink.h"

#include "FileIO.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

FileBodySink::FileBodySink(std::string path, bool startOver, std::int64_t offset)
    : m_path(std::move(path)), m_startOver(startOver), m_offset(offset)
{
}

FileBodySink::~FileBodySink()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FileBodySink::Open()
{
    // O_TRUNC rather than ftruncate: the kernel skips it for a file the open just created, and
    // ext4 writes out every block of a file that was truncated to zero when it is closed (its
    // guard for files rewritten in place), which held a 1 GiB download's close for most of a second.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (m_startOver ? O_TRUNC : 0), 0600);
    if (m_fd < 0) {
        m_failure = std::strerror(errno);
        return false;
    }
    return true;
}

bool FileBodySink::Write(const std::uint8_t* data, std::size_t size)
{
    if (!FileIO::WriteAllAt(m_fd, std::string_view(reinterpret_cast<const char*>(data), size), m_offset)) {
        m_failure = std::strerror(errno);
        return false;
    }
    m_offset += static_cast<std::int64_t>(size);
    return true;
}

FileBodySink::Closed FileBodySink::Close()
{
    Closed closed;
    struct stat byHandle {}, byPath {};
    if (::fstat(m_fd, &byHandle) != 0 || ::stat(m_path.c_str(), &byPath) != 0)
        closed.failure = std::strerror(errno);
    else if (byPath.st_ino != byHandle.st_ino || byPath.st_dev != byHandle.st_dev)
        closed.failure = std::strerror(ENOENT);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && closed.failure.empty())
        closed.failure = std::strerror(errno);
    closed.length = byHandle.st_size;
    return closed;
}

} // namespace lumo
