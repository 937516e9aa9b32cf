/*
 * Collects a response body in memory as a byte vector or a string, chosen at construction, and
 * hands it over in either form.
 */
#include "MemoryBodySink.h"

#include <utility>

namespace lumo {

MemoryBodySink::MemoryBodySink(bool asBytes, std::int64_t expected) : m_asBytes(asBytes)
{
    // Space is reserved up front only for an expected size above zero and no larger than
    // MaxReserve.
    if (expected > 0 && expected <= MaxReserve) {
        if (m_asBytes)
            m_bytes.reserve(static_cast<std::size_t>(expected));
        else
            m_text.reserve(static_cast<std::size_t>(expected));
    }
}

bool MemoryBodySink::Write(const std::uint8_t* data, std::size_t size)
{
    // A write that would take the total past Limit is refused whole, leaving the kept body
    // unchanged.
    if (Size() + size > Limit) {
        m_failure = "Transfer aborted";
        return false;
    }
    if (m_asBytes)
        m_bytes.insert(m_bytes.end(), data, data + size);
    else
        m_text.append(reinterpret_cast<const char*>(data), size);
    return true;
}

std::string MemoryBodySink::TakeText()
{
    if (m_asBytes) {
        std::string text = ToText(m_bytes);
        // Swapping with an empty vector frees its storage once it has been converted.
        Bytes().swap(m_bytes);
        return text;
    }
    return std::exchange(m_text, {});
}

Bytes MemoryBodySink::TakeBytes()
{
    if (!m_asBytes) {
        Bytes bytes = ToBytes(m_text);
        std::string().swap(m_text);
        return bytes;
    }
    return std::exchange(m_bytes, {});
}

} // namespace lumo
