#pragma once
// A growable byte buffer that can also be read and written as text (one byte per character,
// Windows-1252). The HTTP engine keeps each response in one; the renderer and the hash table build
// long outputs in one by appending.
//
// Length() is always exact; the storage behind it grows geometrically, so appending n pieces costs
// time proportional to the total, and the spare room is never visible through any member.
#include "ByteArray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class CAnsiString {
public:
    CAnsiString() = default;
    explicit CAnsiString(std::string_view text) { SetTextData(text); }

    // The byte at lIndex; an index outside the buffer raises LumoError 9 (subscript out of range).
    std::uint8_t ByteVal(std::int32_t lIndex) const;
    // Stores a byte, first growing the buffer to lIndex + 1 bytes when it is shorter. A negative
    // index changes nothing.
    void SetByteVal(std::int32_t lIndex, std::uint8_t value);

    // Number of bytes; 0 when there is no buffer.
    std::int32_t Length() const { return static_cast<std::int32_t>(m_data.size()); }

    // A copy of the bytes (empty when there is no buffer).
    Bytes ByteArray() const;
    // The buffer becomes a copy of the given bytes.
    void SetByteArray(const Bytes& bytes);

    // The text of all bytes; empty when there is no buffer.
    std::string TextData() const { return m_data; }
    // Empty text removes the buffer; otherwise the buffer becomes the bytes of the text.
    void SetTextData(std::string_view text) { m_data.assign(text); }

    // Appends lLen bytes of bData starting at lSrcStart; lLen 0 means the whole of bData. An empty
    // bData changes nothing. A range that runs past the end of bData is cut at its end. (The display
    // library's one-argument form is this call with the default arguments.)
    void AddBytes(const Bytes& bData, std::int32_t lSrcStart = 0, std::int32_t lLen = 0);
    // Writes all of bData at lStart, growing the buffer (with zero bytes) when it is shorter.
    void UpdateBytes(const Bytes& bData, std::int32_t lStart);
    // lLen bytes from lStart (lLen 0: up to the end), cut at the end; empty past the end.
    Bytes ByteRange(std::int32_t lStart, std::int32_t lLen) const;
    // Inserts the text's bytes before offset lPos; lPos past the end appends.
    void Insert(std::string_view sText, std::int32_t lPos);
    // Adds the text's bytes after the last byte.
    void Append(std::string_view sText) { m_data.append(sText); }
    // The text of lLength bytes from lStart (lLength 0: up to the end), cut at the end.
    std::string Copy(std::int32_t lStart, std::int32_t lLength) const;
    // Kept for its callers: it has no effect.
    void ReplaceText(std::string_view sFind, std::string_view sReplace, std::int32_t lCount);
    // Writes the text's bytes at lStart, growing the buffer when it is shorter; lLength is unused.
    void UpdateText(std::string_view sText, std::int32_t lStart, std::int32_t lLength = 0);
    // Offset of the first occurrence of the text's bytes, searching from offset 0 (lStart is
    // unused); -1 when absent; 0 for empty sText.
    std::int32_t FindText(std::string_view sText, std::int32_t lStart = 0) const;
    // lLen <= 0 removes the buffer; otherwise the buffer becomes exactly lLen bytes (new ones 0).
    void SetLength(std::int32_t lLen);

    // Read-only view of the bytes, without a copy (valid until the next change).
    std::string_view View() const { return m_data; }
    const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(m_data.data()); }

private:
    void WriteAt(std::size_t offset, const char* bytes, std::size_t count);

    std::string m_data;
};

} // namespace lumo
