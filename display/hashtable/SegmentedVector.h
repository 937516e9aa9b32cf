#pragma once
// SegmentedVector: an array that grows at its end in fixed segments and never moves what it holds.
//
// The hash table's slots grow by ChunkSize at a time; in one std::vector every growth moved every
// entry (key text and value) into fresh memory, and at ten thousand entries that was half the
// time of an Add. Here an element stays where it was made; indexing costs one more load, from a
// small array of segment pointers that stays in cache.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace lumo {

template <typename T> class SegmentedVector {
public:
    SegmentedVector() = default;
    // A vector moved from is empty.
    SegmentedVector(SegmentedVector&& other) noexcept
        : m_segments(std::move(other.m_segments)), m_size(std::exchange(other.m_size, 0))
    {
        other.m_segments.clear();
    }
    SegmentedVector& operator=(SegmentedVector&& other) noexcept
    {
        if (this != &other) {
            m_segments = std::move(other.m_segments);
            other.m_segments.clear();
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    SegmentedVector(const SegmentedVector& other) { *this = other; }
    SegmentedVector& operator=(const SegmentedVector& other)
    {
        if (this != &other) {
            SegmentedVector copy;
            copy.m_segments.reserve(other.m_segments.size());
            for (const auto& segment : other.m_segments) {
                copy.m_segments.push_back(std::make_unique<T[]>(kSegment));
                std::copy(segment.get(), segment.get() + kSegment, copy.m_segments.back().get());
            }
            copy.m_size = other.m_size;
            *this = std::move(copy);
        }
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() noexcept
    {
        m_segments.clear();
        m_size = 0;
    }

    // Appends `count` value-initialised elements; those already held stay where they are.
    void grow(std::size_t count)
    {
        const std::size_t size = m_size + count;
        while (m_segments.size() * kSegment < size)
            m_segments.push_back(std::make_unique<T[]>(kSegment));
        m_size = size;
    }

    T& operator[](std::size_t at) { return m_segments[at >> kShift][at & (kSegment - 1)]; }
    const T& operator[](std::size_t at) const { return m_segments[at >> kShift][at & (kSegment - 1)]; }

private:
    static constexpr std::size_t kShift = 8; // 256 elements: little room left unused at the end
    static constexpr std::size_t kSegment = std::size_t{1} << kShift;

    std::vector<std::unique_ptr<T[]>> m_segments;
    std::size_t m_size = 0;
};

} // namespace lumo
