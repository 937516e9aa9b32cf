#pragma once
// The body kept in memory (memory mode), once: in the form it will be handed over in (text, or
// bytes for "image/" and "application/" answers), so that it is moved into vData, not copied.
#include "BodySink.h"
#include "ByteArray.h"

#include <cstdint>
#include <string>

namespace lumo {

class MemoryBodySink : public BodySink {
public:
    // The most a memory body may hold (what a 32-bit length counts).
    static constexpr std::uint64_t Limit = 0x7FFFFFFF;
    // A Content-Length above this is not reserved up front: a server's claim alone must not take
    // that much address space.
    static constexpr std::int64_t MaxReserve = std::int64_t{1} << 30;

    // `asBytes`: the body will be handed over as a byte array. `expected`: the announced length,
    // reserved so that the buffer does not grow by copying (0 or less: unknown).
    MemoryBodySink(bool asBytes, std::int64_t expected);

    // False ("Transfer aborted") beyond Limit.
    bool Write(const std::uint8_t* data, std::size_t size) override;
    std::size_t Size() const { return m_asBytes ? m_bytes.size() : m_text.size(); }

    // The body, handed over; the sink is empty afterwards. Asking for the other form converts.
    std::string TakeText();
    Bytes TakeBytes();

private:
    bool m_asBytes;
    std::string m_text;
    Bytes m_bytes;
};

} // namespace lumo
