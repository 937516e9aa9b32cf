/*
 * Reads bytes at offsets through pread, refusing any range not wholly inside the size taken at
 * open; a failed open or a non-regular file leaves that size 0.
 */
#include "ImageFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

ImageFile::ImageFile(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
        m_size = static_cast<std::uint64_t>(info.st_size);
}

ImageFile::~ImageFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ImageFile::Read(std::uint64_t offset, void* out, std::uint64_t count) const
{
    // Checked as count > size - offset so offset plus count cannot wrap: size 100, offset 90,
    // count 20 gives 20 > 10, refused.
    if (m_fd < 0 || offset > m_size || count > m_size - offset)
        return false;
    auto* bytes = static_cast<char*>(out);
    std::uint64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, e.g. it shrank after open.
        if (n <= 0)
            return false;
        done += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ImageFile::Read(std::uint64_t offset, std::vector<std::uint8_t>& out, std::uint64_t count) const
{
    // Checked before the resize, so an oversized count taken from file data allocates nothing.
    if (offset > m_size || count > m_size - offset)
        return false;
    out.resize(count);
    return Read(offset, out.data(), count);
}

} // namespace lumo
