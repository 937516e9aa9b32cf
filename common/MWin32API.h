#pragma once
// Byte-array routines: text to bytes and back, copying ranges with automatic growth of the target,
// and searching for a byte pattern or a text. Texts are Windows-1252 byte strings, so a text of n
// characters is exactly n bytes.
//
// A lumo::ByteArray tells an unallocated array (std::nullopt) from an allocated empty one; every
// routine accepts an unallocated array. Read-only arguments take a ByteView, which a Bytes or a
// ByteArray converts to without copying.
#include "ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

// A non-owning view of a byte array that remembers whether the array was allocated.
class ByteView {
public:
    ByteView() = default; // unallocated
    ByteView(const Bytes& bytes) : m_data(bytes.data()), m_size(bytes.size()), m_allocated(true) {}
    ByteView(const ByteArray& bytes)
        : m_data(bytes ? bytes->data() : nullptr), m_size(bytes ? bytes->size() : 0),
          m_allocated(bytes.has_value())
    {
    }
    ByteView(std::nullopt_t) {}

    bool Allocated() const { return m_allocated; }
    const std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::uint8_t operator[](std::size_t index) const { return m_data[index]; }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_allocated = false;
};

// A new array with the bytes of Text; empty Text raises LumoError 5 (invalid argument).
Bytes StringToBytes(std::string_view text);

// The text of `length` bytes from index `start`. Length 0 means the whole array; a range past the
// end is cut at the end. The used length is written back. An unallocated array gives empty text
// (length untouched); a start outside the array gives empty text.
std::string BytesToString(ByteView bytes, std::int32_t& start, std::int32_t& length);

// Copies `length` bytes of src from srcStart to dest at destPos, growing dest when it is too short
// (never shrinking it). Length 0 means all of src and is written back. Bytes of the range that lie
// outside src or before index 0 of dest are skipped.
void CopyBytes(ByteArray& dest, ByteView src, std::int32_t destPos, std::int32_t srcStart,
               std::int32_t& length);
void CopyBytes(Bytes& dest, ByteView src, std::int32_t destPos, std::int32_t srcStart,
               std::int32_t& length);

// Writes the text's bytes into dest at destPos, growing dest when it is too short. Empty text does
// nothing; a negative destPos does nothing.
void PutStringBytes(ByteArray& dest, std::string_view text, std::int32_t destPos);
void PutStringBytes(Bytes& dest, std::string_view text, std::int32_t destPos);

// Index of the first occurrence of pattern in bytes, or -1. An unallocated pattern never matches;
// an allocated empty pattern matches at 0 when bytes has at least one element.
std::int32_t FindBytes(ByteView bytes, ByteView pattern);

// Index of the first occurrence of the text's bytes, or -1; empty text gives 0.
std::int32_t FindStringInBytes(ByteView bytes, std::string_view text);

// Full path of a new, empty temporary file whose name starts with `prefix`, or empty text.
// (Same routine as CFileSupport::CreateTempFileName.)
std::string CreateTempFileName(std::string_view prefix);

} // namespace lumo
