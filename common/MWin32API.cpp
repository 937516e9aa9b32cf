/*
 * Implements the byte-array routines: the public functions resolve a length of 0 to the whole
 * source, write it back and leave an unallocated source alone, then hand the work to CopyInto and
 * Find, which clip ranges and search. An unallocated ByteArray target is allocated only when
 * something will be written to it.
 */
#include "MWin32API.h"

#include "CFileSupport.h"
#include "LumoError.h"

#include <cstring>

namespace lumo {

namespace {

// Grows dest (allocating it when needed) so that it holds at least `size` elements; never shrinks.
void GrowTo(Bytes& dest, std::int64_t size)
{
    if (size > static_cast<std::int64_t>(dest.size()))
        dest.resize(static_cast<std::size_t>(size), 0);
}

void CopyInto(Bytes& dest, ByteView src, std::int32_t destPos, std::int32_t srcStart,
              std::int32_t length)
{
    // Growth comes first, so dest covers destPos + length even where src is too short; new bytes
    // are 0. E.g. src of 5, srcStart 3, length 4, destPos 0: dest grows to 4, last becomes 2, so
    // src[3..4] are copied and dest[2..3] keep 0. With destPos -2 first becomes 2, so copying
    // begins at dest[0].
    GrowTo(dest, std::int64_t{destPos} + length);
    // Bytes of the range that lie outside src, or before the start of dest, are skipped.
    std::int64_t first = 0;
    if (srcStart < 0)
        first = -std::int64_t{srcStart};
    if (destPos < 0 && -std::int64_t{destPos} > first)
        first = -std::int64_t{destPos};
    std::int64_t last = length; // one past
    std::int64_t srcLeft = static_cast<std::int64_t>(src.Size()) - srcStart;
    if (srcLeft < last)
        last = srcLeft;
    if (first >= last)
        return;
    std::memmove(dest.data() + (destPos + first), src.Data() + (srcStart + first),
                 static_cast<std::size_t>(last - first));
}

std::int32_t Find(ByteView bytes, const std::uint8_t* pattern, std::size_t patternSize)
{
    // Empty bytes give -1 before the pattern is looked at, so an empty pattern matches only a
    // non-empty array.
    if (!bytes.Allocated() || bytes.Size() == 0)
        return -1;
    if (patternSize == 0)
        return 0;
    const void* found = memmem(bytes.Data(), bytes.Size(), pattern, patternSize);
    if (!found)
        return -1;
    return static_cast<std::int32_t>(static_cast<const std::uint8_t*>(found) - bytes.Data());
}

} // namespace

Bytes StringToBytes(std::string_view text)
{
    if (text.empty())
        throw LumoError::InvalidProcedureCall();
    return Bytes(text.begin(), text.end());
}

std::string BytesToString(ByteView bytes, std::int32_t& start, std::int32_t& length)
{
    if (!bytes.Allocated())
        return {};
    const std::int64_t size = static_cast<std::int64_t>(bytes.Size());
    // Length 0 is resolved before the start is checked, so it is written back even when the result
    // is empty. E.g. size 10, start 4, length 0: length becomes 10, then is cut to 6, giving bytes
    // 4..9.
    if (length == 0)
        length = static_cast<std::int32_t>(size);
    if (start < 0 || start >= size || length < 0)
        return {};
    if (std::int64_t{start} + length > size)
        length = static_cast<std::int32_t>(size - start);
    return std::string(reinterpret_cast<const char*>(bytes.Data()) + start,
                       static_cast<std::size_t>(length));
}

void CopyBytes(Bytes& dest, ByteView src, std::int32_t destPos, std::int32_t srcStart,
               std::int32_t& length)
{
    if (!src.Allocated())
        return;
    if (length == 0)
        length = static_cast<std::int32_t>(src.Size());
    // A negative length copies nothing and is left as given.
    if (length <= 0)
        return;
    CopyInto(dest, src, destPos, srcStart, length);
}

void CopyBytes(ByteArray& dest, ByteView src, std::int32_t destPos, std::int32_t srcStart,
               std::int32_t& length)
{
    if (!src.Allocated())
        return;
    if (length == 0)
        length = static_cast<std::int32_t>(src.Size());
    if (length <= 0)
        return;
    // dest is allocated only once a copy will happen.
    if (!dest)
        dest.emplace();
    CopyInto(*dest, src, destPos, srcStart, length);
}

void PutStringBytes(Bytes& dest, std::string_view text, std::int32_t destPos)
{
    if (text.empty() || destPos < 0)
        return;
    GrowTo(dest, std::int64_t{destPos} + static_cast<std::int64_t>(text.size()));
    std::memcpy(dest.data() + destPos, text.data(), text.size());
}

void PutStringBytes(ByteArray& dest, std::string_view text, std::int32_t destPos)
{
    if (text.empty() || destPos < 0)
        return;
    if (!dest)
        dest.emplace();
    PutStringBytes(*dest, text, destPos);
}

std::int32_t FindBytes(ByteView bytes, ByteView pattern)
{
    if (!pattern.Allocated())
        return -1;
    return Find(bytes, pattern.Data(), pattern.Size());
}

std::int32_t FindStringInBytes(ByteView bytes, std::string_view text)
{
    // Empty text gives 0 even for an unallocated or empty array, unlike an empty pattern passed to
    // FindBytes, which gives -1 there.
    if (text.empty())
        return 0;
    return Find(bytes, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string CreateTempFileName(std::string_view prefix)
{
    return CFileSupport::CreateTempFileName(prefix);
}

} // namespace lumo
