#pragma once
// HashTable: a table of text keys to variant values that can write itself to a file and read
// itself back, in a plain comma-delimited form (hffCDF) or enciphered as a whole (hffBIN).
//
// Order is part of the contract: Keys, Values and saved records walk the buckets from 0 upwards
// and each bucket's entries in the order they were added. A key's bucket comes from the XOR of its
// bytes taken as little-endian 32-bit words, reduced by the number of buckets with a truncating
// remainder (a negative remainder means bucket 0).
//
// Errors go to the caller as LumoError: 1001 "Invalid key" (empty key), 1001 "The Hash Table isn't
// empty" (IgnoreCase changed while entries exist), 457 (Add of a present key), 5 (Remove of a
// missing key, SetSize with fewer than 1 bucket), 9 (Keys or Values of an empty table).
//
// The default crypt key of a new table comes from the environment variable
// LUMO_HASHTABLE_CRYPT_KEY when it is set and not empty, else from the built-in default.
#include "KeyIndex.h"
#include "LumoError.h"
#include "SegmentedVector.h"
#include "Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

enum EHTFileFormats : std::int32_t {
    hffCDF = 0, // plain text of comma-delimited records
    hffBIN = 1, // the same text passed through the table's cipher
};

class HashTable {
public:
    // Name of the environment variable that overrides the default crypt key of new tables.
    static constexpr const char* kCryptKeyVariable = "LUMO_HASHTABLE_CRYPT_KEY";

    HashTable();
    HashTable(const HashTable&) = default;
    HashTable& operator=(const HashTable&) = default;
    // A table moved from is left empty and usable, with its sizes and settings.
    HashTable(HashTable&& other) noexcept;
    HashTable& operator=(HashTable&& other) noexcept;
    ~HashTable();

    // --- members of the table's interface, in their order ---

    bool IgnoreCase() const { return m_ignoreCase; }
    // Raises 1001 "The Hash Table isn't empty" while Count is not 0.
    void SetIgnoreCase(bool bValue);

    // Discards every entry and rebuilds the table with the given sizes; a ListSize or ChunkSize of
    // 0 or less keeps the current one. A HashSize below 1 raises 5 and leaves the table unchanged.
    void SetSize(std::int32_t HashSize, std::int32_t ListSize = 0, std::int32_t ChunkSize = 0);

    // False for the empty key (no error).
    bool Exists(std::string_view Key) const;
    // Raises 457 when the key is present (value unchanged), 1001 for the empty key.
    void Add(std::string_view Key, const Variant& Value);

    // The stored value (object values as the same shared reference); an empty Variant when the key
    // is missing, and the table is left unchanged.
    Variant Item(std::string_view Key) const;
    // Stores a copy of the value, adding the key when it is missing.
    void SetItem(std::string_view Key, const Variant& Value);
    // Stores a shared reference to the object, adding the key when it is missing.
    void SetItemRef(std::string_view Key, ObjectRef Value);

    // Raises 5 when the key is missing.
    void Remove(std::string_view Key);
    void RemoveAll();

    std::int32_t Count() const { return m_count; }
    // Keys and values in table order, one element per entry; both raise 9 on an empty table.
    VariantArray Keys() const;
    VariantArray Values() const;

    // Empties the table, then reads the file. True when the file was read whole and parsed (an
    // empty file included); false when it is missing, cannot be read, or the format is unknown.
    // Records that cannot be added (empty or repeated keys) are passed over as the format says.
    bool LoadFromDisk(const std::string& sFileName, EHTFileFormats iFileFormat = hffCDF);
    // Writes every entry (or deletes the file when the table is empty). The file is replaced
    // atomically: a failed save leaves the previous file as it was. A file that this process may
    // not write is neither replaced nor deleted (a failure). Result: an empty Variant on
    // success, the Boolean false on failure (LastFileError says why).
    Variant SaveToDisk(const std::string& sFileName, EHTFileFormats iFileFormat = hffBIN);
    // Sets the key of the hffBIN cipher (any text, the empty one included); returns an empty
    // Variant. The key cannot be read back.
    Variant CryptKey(std::string sKey);

    bool HashValues() const { return m_hashValues; }
    void SetHashValues(bool bValue) { m_hashValues = bValue; }

    // --- our own additions ---

    // Why the last SaveToDisk or LoadFromDisk failed; empty after a success.
    const std::string& LastFileError() const { return m_lastFileError; }

    // The stored value without copying it, or nullptr when the key is missing (or empty).
    const Variant* Find(std::string_view Key) const;

    std::int32_t HashSize() const { return m_hashSize; }
    std::int32_t ListSize() const { return m_listSize; }
    std::int32_t ChunkSize() const { return m_chunkSize; }
    // Number of slots the table holds, used or free (slot 0, never used, not counted).
    std::int32_t SlotCapacity() const
    {
        return static_cast<std::int32_t>(m_slots.size());
    }
    // Index of the slot that holds the key (1 or more), 0 when the key is missing or empty.
    std::int32_t SlotOf(std::string_view Key) const;

private:
    // Entries in use form one list in the order they were added (PrevIndex and NextIndex, 0 at
    // either end), so that adding and removing touch no per-bucket state and need no bucket; the
    // table order (buckets from 0 upwards, each in add order) is that list sorted stably by
    // bucket. Lookups go through m_index. On the free list NextIndex is the next free slot.
    struct SlotEntry {
        std::int32_t NextIndex = 0;
        std::int32_t PrevIndex = 0;
        std::string Key;
        Variant Value;
    };

    // Slot `index`, 1 or more: slot 0 stands for no slot and takes no room.
    SlotEntry& Slot(std::int32_t index) { return m_slots[static_cast<std::size_t>(index) - 1]; }
    const SlotEntry& Slot(std::int32_t index) const { return m_slots[static_cast<std::size_t>(index) - 1]; }

    // The key as stored: folded to upper case in case-insensitive mode (into `buffer` when that
    // changes anything). Raises 1001 for the empty key.
    std::string_view StoredForm(std::string_view Key, std::string& buffer) const;
    // Slot index of the key (0 when missing and not created); sets bCreate to false when the
    // key was found. Raises 1001 for the empty key.
    std::int32_t FindSlot(std::string_view Key, bool& bCreate);
    std::int32_t FindStored(std::string_view stored, bool& bCreate);
    std::int32_t LookUp(std::string_view Key) const;
    // Slot index of a key already in its stored form, or 0.
    std::int32_t LookUpStored(std::string_view stored) const;
    std::int32_t GetFreeSlot();
    void ForgetStorage() noexcept;
    void ExpandSlotTable(std::int32_t n);
    // Puts the n slots from `first` on the free list, ahead of those already there, in order.
    void LinkFreeSlots(std::int32_t first, std::int32_t n);
    // Calls visit(slot) for every entry in table order.
    template <typename Visit> void Walk(Visit&& visit) const;

    KeyIndex m_index;
    SegmentedVector<SlotEntry> m_slots;
    std::int32_t m_freeIndex = 0;
    std::int32_t m_first = 0; // the entries in add order, oldest first
    std::int32_t m_last = 0;
    std::int32_t m_hashSize = 512;
    std::int32_t m_listSize = 1024;
    std::int32_t m_chunkSize = 1024;
    std::int32_t m_count = 0;
    bool m_ignoreCase = false;
    bool m_hashValues = false;
    std::string m_cryptKey;
    std::string m_lastFileError;
};

// The hash of a key: its bytes as consecutive little-endian 32-bit signed words, the last one
// filled up with zero bytes, combined with exclusive or. With bUpperCase the bytes are first folded
// to upper case (Windows-1252).
std::int32_t ComputeHash(std::string_view Key, bool bUpperCase = false);
// The bucket of a hash: the truncating remainder by HashSize, 0 when that is negative.
std::int32_t BucketIndex(std::int32_t lHash, std::int32_t HashSize);

} // namespace lumo
