#include "HeaderScanner.h"

#include <cstring>

namespace lumo {

std::size_t HeaderScanner::Scan(std::string_view buffer)
{
    // A separator may straddle two arrivals: look again at the last three bytes seen.
    std::size_t i = m_from;
    while (i + 4 <= buffer.size()) {
        const void* cr = std::memchr(buffer.data() + i, '\r', buffer.size() - i);
        if (!cr)
            break;
        i = static_cast<std::size_t>(static_cast<const char*>(cr) - buffer.data());
        if (i + 4 > buffer.size())
            break;
        if (buffer.compare(i, 4, "\r\n\r\n") == 0)
            return i + 4;
        ++i;
    }
    m_from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    return npos;
}

} // namespace lumo
