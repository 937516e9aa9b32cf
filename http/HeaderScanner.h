#pragma once
// Finds the end of a response header in a buffer that grows by appending, looking at each byte a
// bounded number of times. While data arrives only CR LF CR LF ends the header: the shorter forms
// (CR LF CR, LF LF) are accepted at the close alone (FindHeaderSeparator), so where the header ends
// does not depend on how the bytes were cut.
#include <cstddef>
#include <string_view>

namespace lumo {

class HeaderScanner {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // Offset just past the CR LF CR LF, or npos while the header is incomplete.
    std::size_t Scan(std::string_view buffer);
    void Reset() { *this = HeaderScanner(); }

private:
    std::size_t m_from = 0;
};

} // namespace lumo
