#pragma once
// Helpers shared by the fuzz harnesses: invariant checks that stop the run with a message (so the
// fuzzer records the input and the replay test fails), a splitter that takes cut points and
// pieces from the input, and a private temporary folder for harnesses that need files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond, what)                                                                   \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, \
                         what, #cond);                                                           \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace lumo::fuzz {

// Reads bytes from the front of the input; an exhausted input reads as zeros.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte()
    {
        return m_pos < m_size ? m_data[m_pos++] : 0;
    }
    std::uint16_t Word()
    {
        std::uint16_t lo = Byte();
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }
    // The rest of the input, up to the next `separator` (consumed) or the end.
    std::string_view Piece(char separator)
    {
        std::string_view rest = Rest();
        std::size_t at = rest.find(separator);
        if (at == std::string_view::npos) {
            m_pos = m_size;
            return rest;
        }
        m_pos += at + 1;
        return rest.substr(0, at);
    }
    std::string_view Rest() const
    {
        return {reinterpret_cast<const char*>(m_data) + m_pos, m_size - m_pos};
    }
    bool AtEnd() const { return m_pos >= m_size; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Ascending cut points inside [0, length] drawn from a seed, so that one input also chooses how
// its payload arrives in pieces (the same seed always gives the same cuts).
std::vector<std::size_t> CutPoints(std::uint32_t seed, std::size_t length);

// A folder of this process under the temporary folder, made on first use.
const std::string& TempFolder();

bool WriteFile(const std::string& path, std::string_view content);

// True when the text holds a control byte (below 0x20, or DEL).
bool HasControlByte(std::string_view text);

} // namespace lumo::fuzz
