#pragma once
// Where the body of a 200 or 206 answer goes as it arrives: a file (file mode) or memory.
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

class BodySink {
public:
    virtual ~BodySink() = default;
    // Keeps the bytes; false when they could not be kept (Failure() then says why, and the
    // transfer ends with that text).
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    const std::string& Failure() const { return m_failure; }

protected:
    std::string m_failure;
};

} // namespace lumo
