#pragma once
// KeyIndex: the hash table's lookup index, a flat open-addressing table (linear probing) from a
// strong 32-bit hash of a key to the index of the slot that holds it.
//
// The table's own hash only orders the buckets and spreads keys badly (ASCII keys reach at most
// half of 512 buckets, letters and digits cancel each other's bits), so lookups never use it:
// they probe here, compare the stored hash, and compare keys only when the hashes agree.
// The index knows no keys; callers pass a test that compares the key of a slot.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumo {

class KeyIndex {
public:
    // The strong hash of a key (xxHash's XXH3, cut to 32 bits).
    static std::uint32_t HashOf(std::string_view key);

    // Empties the index and makes room for `expected` entries without growing.
    void Reset(std::size_t expected);
    // Drops the storage (a moved-from table); Reset makes it usable again.
    void Forget() noexcept
    {
        m_entries.clear();
        m_entries.shrink_to_fit();
        m_used = 0;
    }

    // The slot whose key has this hash and passes `matches(slot)`, or 0.
    template <typename Matches> std::int32_t Find(std::uint32_t hash, Matches&& matches) const
    {
        const std::size_t at = Locate(hash, matches);
        return at == NotFound ? 0 : m_entries[at].Slot;
    }

    // The slot of the key when it is there (inserted false); otherwise records the slot that
    // make() returns (inserted true). One probe serves both; when make throws, nothing changes.
    template <typename Matches, typename Make>
    std::int32_t FindOrInsert(std::uint32_t hash, Matches&& matches, Make&& make, bool& inserted)
    {
        // Room first, so that the free place the probe ends on is where the entry goes.
        if (m_used + 1 > m_entries.size() / 4 * 3)
            Grow();
        std::size_t at = hash & m_mask;
        for (;; at = (at + 1) & m_mask) {
            const Entry& entry = m_entries[at];
            if (entry.Slot == 0)
                break;
            if (entry.Hash == hash && matches(entry.Slot)) {
                inserted = false;
                return entry.Slot;
            }
        }
        const std::int32_t slot = make();
        m_entries[at] = Entry{hash, slot};
        ++m_used;
        inserted = true;
        return slot;
    }

    // Removes the entry of the key and returns its slot, or 0 when it is not there.
    template <typename Matches> std::int32_t Erase(std::uint32_t hash, Matches&& matches)
    {
        const std::size_t at = Locate(hash, matches);
        if (at == NotFound)
            return 0;
        const std::int32_t slot = m_entries[at].Slot;
        EraseAt(at);
        return slot;
    }

private:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

    // The place of the entry whose key has this hash and passes `matches(slot)`, or NotFound.
    template <typename Matches> std::size_t Locate(std::uint32_t hash, Matches& matches) const
    {
        if (m_entries.empty())
            return NotFound;
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const Entry& entry = m_entries[at];
            if (entry.Slot == 0)
                return NotFound;
            if (entry.Hash == hash && matches(entry.Slot))
                return at;
        }
    }

    struct Entry {
        std::uint32_t Hash = 0;
        std::int32_t Slot = 0; // 0: the entry is free
    };

    // Makes more places (or the first ones) and puts every entry in its new place.
    void Grow();
    void Place(std::uint32_t hash, std::int32_t slot);
    void EraseAt(std::size_t at);

    std::vector<Entry> m_entries; // a power of two in size, at most three quarters used
    std::size_t m_mask = 0;
    std::size_t m_used = 0;
};

} // namespace lumo
