#pragma once
// ImageFile: reads of an executable image (or any regular file) at offsets, each checked against
// the file's size, so that the image readers can trust no offset the file gives them.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

class ImageFile {
public:
    // Opened non-blocking, so that a FIFO in the file's place cannot hang the caller; anything but
    // a regular file reads as an empty one.
    explicit ImageFile(const std::string& path);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::uint64_t Size() const { return m_size; }

    // False when the range is not wholly inside the file or the read fails.
    bool Read(std::uint64_t offset, void* out, std::uint64_t count) const;
    bool Read(std::uint64_t offset, std::vector<std::uint8_t>& out, std::uint64_t count) const;

    template <typename T> bool ReadLE(std::uint64_t offset, T& value) const
    {
        std::uint8_t raw[sizeof(T)];
        if (!Read(offset, raw, sizeof(T)))
            return false;
        std::uint64_t result = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            result = (result << 8) | raw[i];
        value = static_cast<T>(result);
        return true;
    }

    template <typename T> bool ReadBE(std::uint64_t offset, T& value) const
    {
        std::uint8_t raw[sizeof(T)];
        if (!Read(offset, raw, sizeof(T)))
            return false;
        std::uint64_t result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result = (result << 8) | raw[i];
        value = static_cast<T>(result);
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// Little-endian numbers in bytes already read.
inline std::uint32_t LE32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

inline std::uint16_t LE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

} // namespace lumo
