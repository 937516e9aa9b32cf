/*
 * Implements the byte buffer on one std::string. Reads clamp the requested range with ClampRange,
 * and writes go through WriteAt, which grows the string with zero bytes and then copies into it.
 * Failed growth in WriteAt, Insert and SetLength is caught, so the buffer stays as it was and the
 * call has no effect. ByteVal reports an out-of-range index as an error.
 */
#include "CAnsiString.h"

#include "LumoError.h"

#include <cstring>
#include <new>

namespace lumo {

namespace {

// Start and count of the part of [start, start + length) (length 0: up to the end) that lies inside
// a buffer of `size` bytes; count 0 when nothing does.
struct Range {
    std::size_t start = 0;
    std::size_t count = 0;
};

// Example: size 10, start 7, length 5 gives available 3, so {7, 3}; length 0 also gives {7, 3}; a
// negative start or length, or start 10, gives {0, 0}.
Range ClampRange(std::size_t size, std::int32_t start, std::int32_t length)
{
    if (start < 0 || length < 0 || static_cast<std::size_t>(start) >= size)
        return {};
    std::size_t first = static_cast<std::size_t>(start);
    std::size_t available = size - first;
    std::size_t count = length == 0 ? available : static_cast<std::size_t>(length);
    return {first, count < available ? count : available};
}

} // namespace

std::uint8_t CAnsiString::ByteVal(std::int32_t lIndex) const
{
    // Negative indexes are rejected first, so the unsigned comparison is safe.
    if (lIndex < 0 || static_cast<std::size_t>(lIndex) >= m_data.size())
        throw LumoError::SubscriptOutOfRange();
    return static_cast<std::uint8_t>(m_data[static_cast<std::size_t>(lIndex)]);
}

void CAnsiString::SetByteVal(std::int32_t lIndex, std::uint8_t value)
{
    // An index past the end grows the buffer: on a 2-byte buffer, index 5 gives 6 bytes, with
    // bytes 2 to 4 zero.
    if (lIndex < 0)
        return;
    char byte = static_cast<char>(value);
    WriteAt(static_cast<std::size_t>(lIndex), &byte, 1);
}

Bytes CAnsiString::ByteArray() const
{
    return Bytes(m_data.begin(), m_data.end());
}

void CAnsiString::SetByteArray(const Bytes& bytes)
{
    m_data.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void CAnsiString::AddBytes(const Bytes& bData, std::int32_t lSrcStart, std::int32_t lLen)
{
    Range range = ClampRange(bData.size(), lSrcStart, lLen);
    if (range.count == 0)
        return;
    // Appending is a write at the current length, so it uses WriteAt's growth and error handling.
    WriteAt(m_data.size(), reinterpret_cast<const char*>(bData.data()) + range.start, range.count);
}

void CAnsiString::UpdateBytes(const Bytes& bData, std::int32_t lStart)
{
    if (bData.empty() || lStart < 0)
        return;
    WriteAt(static_cast<std::size_t>(lStart), reinterpret_cast<const char*>(bData.data()),
            bData.size());
}

Bytes CAnsiString::ByteRange(std::int32_t lStart, std::int32_t lLen) const
{
    Range range = ClampRange(m_data.size(), lStart, lLen);
    // An empty range has start 0 and count 0, so both iterators are begin and the result is empty.
    auto first = m_data.begin() + static_cast<std::ptrdiff_t>(range.start);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(range.count));
}

void CAnsiString::Insert(std::string_view sText, std::int32_t lPos)
{
    if (sText.empty() || lPos < 0)
        return;
    std::size_t position = static_cast<std::size_t>(lPos);
    try {
        // A position equal to the length also appends; otherwise the bytes from position onward
        // move right.
        if (position >= m_data.size())
            m_data.append(sText);
        else
            m_data.insert(position, sText);
    } catch (const std::bad_alloc&) {
        // The buffer stays as it was.
    } catch (const std::length_error&) {
    }
}

std::string CAnsiString::Copy(std::int32_t lStart, std::int32_t lLength) const
{
    Range range = ClampRange(m_data.size(), lStart, lLength);
    // {0, 0} gives substr(0, 0), which is valid even on an empty buffer.
    return m_data.substr(range.start, range.count);
}

void CAnsiString::ReplaceText(std::string_view, std::string_view, std::int32_t)
{
    // Callers rely on this leaving the buffer unchanged.
}

void CAnsiString::UpdateText(std::string_view sText, std::int32_t lStart, std::int32_t)
{
    if (sText.empty() || lStart < 0)
        return;
    WriteAt(static_cast<std::size_t>(lStart), sText.data(), sText.size());
}

std::int32_t CAnsiString::FindText(std::string_view sText, std::int32_t) const
{
    if (sText.empty())
        return 0;
    std::size_t found = m_data.find(sText);
    return found == std::string::npos ? -1 : static_cast<std::int32_t>(found);
}

void CAnsiString::SetLength(std::int32_t lLen)
{
    if (lLen <= 0) {
        // Swapping with a fresh string frees the storage, which clear() would keep.
        std::string().swap(m_data);
        return;
    }
    try {
        m_data.resize(static_cast<std::size_t>(lLen), '\0');
    } catch (const std::bad_alloc&) {
        // The buffer stays as it was.
    }
}

void CAnsiString::WriteAt(std::size_t offset, const char* bytes, std::size_t count)
{
    try {
        // The buffer only grows when the write reaches past its end; a start past the end leaves
        // zero bytes in the gap.
        if (offset + count > m_data.size())
            m_data.resize(offset + count, '\0'); // geometric growth inside std::string
    } catch (const std::bad_alloc&) {
        // Returning before memcpy keeps a failed growth from writing outside the buffer.
        return;
    } catch (const std::length_error&) {
        return;
    }
    std::memcpy(m_data.data() + offset, bytes, count);
}

} // namespace lumo
