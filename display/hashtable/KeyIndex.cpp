#include "KeyIndex.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace lumo {

namespace {

constexpr std::size_t kQuadrupleBelow = 65536;

// Entries for `count` keys at no more than three quarters full.
std::size_t capacityFor(std::size_t count)
{
    std::size_t capacity = 16;
    while (capacity / 4 * 3 < count)
        capacity *= 2;
    return capacity;
}

} // namespace

std::uint32_t KeyIndex::HashOf(std::string_view key)
{
    return static_cast<std::uint32_t>(XXH3_64bits(key.data(), key.size()));
}

void KeyIndex::Reset(std::size_t expected)
{
    std::vector<Entry> entries(capacityFor(expected));
    m_entries = std::move(entries);
    m_mask = m_entries.size() - 1;
    m_used = 0;
}

void KeyIndex::Place(std::uint32_t hash, std::int32_t slot)
{
    std::size_t at = hash & m_mask;
    while (m_entries[at].Slot != 0)
        at = (at + 1) & m_mask;
    m_entries[at] = Entry{hash, slot};
}

void KeyIndex::Grow()
{
    if (m_entries.empty()) {
        Reset(m_used + 1);
        return;
    }
    // Fourfold while small: each growth moves every entry, and an index near three quarters full
    // probes far; below 64K places (512 KiB) the room costs little beside the slots themselves.
    const std::size_t factor = m_entries.size() < kQuadrupleBelow ? 4 : 2;
    std::vector<Entry> old(m_entries.size() * factor);
    old.swap(m_entries);
    m_mask = m_entries.size() - 1;
    for (const Entry& entry : old)
        if (entry.Slot != 0)
            Place(entry.Hash, entry.Slot);
}

// Backward-shift deletion: the entries after the hole that may move into it do, so that every
// probe sequence stays unbroken without tombstones.
void KeyIndex::EraseAt(std::size_t hole)
{
    for (std::size_t at = (hole + 1) & m_mask; m_entries[at].Slot != 0; at = (at + 1) & m_mask) {
        const std::size_t home = m_entries[at].Hash & m_mask;
        // The entry may fill the hole when its home does not lie cyclically in (hole, at].
        const bool homeBetween = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!homeBetween) {
            m_entries[hole] = m_entries[at];
            hole = at;
        }
    }
    m_entries[hole] = Entry{};
    --m_used;
}

} // namespace lumo
