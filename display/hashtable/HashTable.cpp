#include "HashTable.h"

#include "CCiphers.h"
#include "CFileSupport.h"
#include "CodePage.h"
#include "FileIO.h"
#include "HashTableFile.h"
#include "m_Mac64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace lumo {

namespace {

constexpr const char* kDefaultCryptKey = "Qm4kTr9w";
constexpr std::int16_t kModulus = 256;
// Bits of the bucket number sorted per pass when table order is made.
constexpr unsigned kRadixBits = 11;

LumoError invalidKey() { return LumoError(1001, "Invalid key"); }

// Windows-1252 upper case of every byte, looked up without a call per byte.
const std::array<unsigned char, 256>& upperTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] =
                static_cast<unsigned char>(UpperCase1252(static_cast<char>(c)));
        return t;
    }();
    return table;
}

inline std::uint32_t loadLittle32(const unsigned char* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap32(w);
    return w;
}

inline std::uint64_t loadLittle64(const unsigned char* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// Key comparison without a call to memcmp for the usual short keys: two word loads that overlap
// in the middle cover any length from 4 to 16 bytes.
inline bool sameText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    if (n >= 8 && n <= 16)
        return loadLittle64(p) == loadLittle64(q) && loadLittle64(p + n - 8) == loadLittle64(q + n - 8);
    if (n >= 4 && n < 8)
        return loadLittle32(p) == loadLittle32(q) && loadLittle32(p + n - 4) == loadLittle32(q + n - 4);
    return a == b;
}

} // namespace

std::int32_t ComputeHash(std::string_view Key, bool bUpperCase)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Key.data());
    const std::size_t n = Key.size();
    std::uint32_t hash = 0;
    if (!bUpperCase) {
        // Two words at a time: the XOR of 64-bit little-endian words folds into the XOR of the
        // 32-bit words they are made of.
        std::size_t i = 0;
        std::uint64_t wide = 0;
        for (; i + 8 <= n; i += 8)
            wide ^= loadLittle64(p + i);
        hash = static_cast<std::uint32_t>(wide) ^ static_cast<std::uint32_t>(wide >> 32);
        if (i + 4 <= n) {
            hash ^= loadLittle32(p + i);
            i += 4;
        }
        std::uint32_t last = 0;
        for (unsigned shift = 0; i < n; ++i, shift += 8)
            last |= std::uint32_t{p[i]} << shift;
        hash ^= last;
    } else {
        const auto& upper = upperTable();
        for (std::size_t i = 0; i < n; ++i)
            hash ^= std::uint32_t{upper[p[i]]} << (8 * (i & 3));
    }
    return static_cast<std::int32_t>(hash);
}

std::int32_t BucketIndex(std::int32_t lHash, std::int32_t HashSize)
{
    // C++ division truncates, so the remainder takes the sign of the hash.
    const std::int32_t bucket = lHash % HashSize;
    return bucket < 0 ? 0 : bucket;
}

HashTable::HashTable()
{
    m_Mac64::InitEncodingTables();
    const char* key = std::getenv(kCryptKeyVariable);
    m_cryptKey = (key != nullptr && *key != '\0') ? key : kDefaultCryptKey;
    SetSize(m_hashSize, m_listSize, m_chunkSize);
}

HashTable::~HashTable() = default;

HashTable::HashTable(HashTable&& other) noexcept
    : m_index(std::move(other.m_index)),
      m_slots(std::move(other.m_slots)),
      m_freeIndex(other.m_freeIndex),
      m_first(other.m_first),
      m_last(other.m_last),
      m_hashSize(other.m_hashSize),
      m_listSize(other.m_listSize),
      m_chunkSize(other.m_chunkSize),
      m_count(other.m_count),
      m_ignoreCase(other.m_ignoreCase),
      m_hashValues(other.m_hashValues),
      m_cryptKey(std::move(other.m_cryptKey)),
      m_lastFileError(std::move(other.m_lastFileError))
{
    other.ForgetStorage();
}

HashTable& HashTable::operator=(HashTable&& other) noexcept
{
    if (this != &other) {
        m_index = std::move(other.m_index);
        m_slots = std::move(other.m_slots);
        m_freeIndex = other.m_freeIndex;
        m_first = other.m_first;
        m_last = other.m_last;
        m_hashSize = other.m_hashSize;
        m_listSize = other.m_listSize;
        m_chunkSize = other.m_chunkSize;
        m_count = other.m_count;
        m_ignoreCase = other.m_ignoreCase;
        m_hashValues = other.m_hashValues;
        m_cryptKey = std::move(other.m_cryptKey);
        m_lastFileError = std::move(other.m_lastFileError);
        other.ForgetStorage();
    }
    return *this;
}

// The storage went elsewhere: the table is empty, and builds its storage again when an entry
// is added (moving must not allocate, so that it cannot fail).
void HashTable::ForgetStorage() noexcept
{
    m_index.Forget();
    m_slots.clear();
    m_freeIndex = 0;
    m_first = 0;
    m_last = 0;
    m_count = 0;
}

void HashTable::SetIgnoreCase(bool bValue)
{
    if (m_count != 0)
        throw LumoError(1001, "The Hash Table isn't empty");
    m_ignoreCase = bValue;
}

void HashTable::SetSize(std::int32_t HashSize, std::int32_t ListSize, std::int32_t ChunkSize)
{
    // A table needs at least one bucket; refusing keeps every entry.
    if (HashSize < 1)
        throw LumoError::InvalidProcedureCall();
    if (ListSize <= 0)
        ListSize = m_listSize;
    if (ChunkSize <= 0)
        ChunkSize = m_chunkSize;
    if (ListSize == INT32_MAX)
        throw LumoError::InvalidProcedureCall();

    // Built aside first, so that a failed allocation leaves the table as it was.
    KeyIndex index;
    index.Reset(static_cast<std::size_t>(ListSize));
    SegmentedVector<SlotEntry> slots;
    slots.grow(static_cast<std::size_t>(ListSize));

    m_index = std::move(index);
    m_slots = std::move(slots);
    m_hashSize = HashSize;
    m_listSize = ListSize;
    m_chunkSize = ChunkSize;
    m_count = 0;
    m_first = 0;
    m_last = 0;
    // The slots came whole from `slots`: only their free list is linked here.
    m_freeIndex = 0;
    LinkFreeSlots(1, ListSize);
}

void HashTable::RemoveAll() { SetSize(m_hashSize, m_listSize, m_chunkSize); }

void HashTable::ExpandSlotTable(std::int32_t n)
{
    const std::int32_t top = SlotCapacity();
    if (n > INT32_MAX - 1 - top)
        throw LumoError(6, "Overflow");
    m_slots.grow(static_cast<std::size_t>(n));
    LinkFreeSlots(top + 1, n);
}

void HashTable::LinkFreeSlots(std::int32_t first, std::int32_t n)
{
    for (std::int32_t i = first; i < first + n - 1; ++i)
        Slot(i).NextIndex = i + 1;
    Slot(first + n - 1).NextIndex = m_freeIndex;
    m_freeIndex = first;
}

std::int32_t HashTable::GetFreeSlot()
{
    if (m_freeIndex == 0)
        ExpandSlotTable(m_chunkSize);
    const std::int32_t index = m_freeIndex;
    SlotEntry& slot = Slot(index);
    m_freeIndex = slot.NextIndex;
    slot.NextIndex = 0;
    ++m_count;
    return index;
}

std::string_view HashTable::StoredForm(std::string_view Key, std::string& buffer) const
{
    if (Key.empty())
        throw invalidKey();
    if (!m_ignoreCase)
        return Key;
    const auto& upper = upperTable();
    buffer.resize(Key.size());
    for (std::size_t i = 0; i < Key.size(); ++i)
        buffer[i] = static_cast<char>(upper[static_cast<unsigned char>(Key[i])]);
    return buffer;
}

std::int32_t HashTable::LookUp(std::string_view Key) const
{
    // Case-sensitive lookups (the usual ones) need no folded copy of the key.
    if (!m_ignoreCase && !Key.empty())
        return LookUpStored(Key);
    std::string buffer;
    return LookUpStored(StoredForm(Key, buffer));
}

std::int32_t HashTable::LookUpStored(std::string_view stored) const
{
    return m_index.Find(KeyIndex::HashOf(stored), [&](std::int32_t index) {
        return sameText(Slot(index).Key, stored);
    });
}

std::int32_t HashTable::FindSlot(std::string_view Key, bool& bCreate)
{
    // Case-sensitive keys (the usual ones) are stored as they are, without a copy.
    if (!m_ignoreCase && !Key.empty())
        return FindStored(Key, bCreate);
    std::string buffer;
    return FindStored(StoredForm(Key, buffer), bCreate);
}

std::int32_t HashTable::FindStored(std::string_view stored, bool& bCreate)
{
    const auto sameKey = [&](std::int32_t index) {
        return sameText(Slot(index).Key, stored);
    };
    if (!bCreate)
        return LookUpStored(stored);
    if (m_slots.empty())
        RemoveAll();
    // A new entry goes to the end of the add order.
    const auto newEntry = [&] {
        const std::int32_t index = GetFreeSlot();
        SlotEntry& slot = Slot(index);
        // clear and append: a plain copy into the slot's buffer (assign takes the general path
        // of a replace that must allow for overlapping text).
        slot.Key.clear();
        slot.Key.append(stored);
        slot.PrevIndex = m_last;
        slot.NextIndex = 0;
        (m_last == 0 ? m_first : Slot(m_last).NextIndex) = index;
        m_last = index;
        return index;
    };
    bool inserted = false;
    const std::int32_t index = m_index.FindOrInsert(KeyIndex::HashOf(stored), sameKey, newEntry, inserted);
    bCreate = inserted;
    return index;
}

bool HashTable::Exists(std::string_view Key) const
{
    if (Key.empty())
        return false;
    return LookUp(Key) != 0;
}

void HashTable::Add(std::string_view Key, const Variant& Value)
{
    bool create = true;
    const std::int32_t index = FindSlot(Key, create);
    if (!create)
        throw LumoError::KeyAlreadyAssociated();
    Slot(index).Value = Value;
}

Variant HashTable::Item(std::string_view Key) const
{
    const std::int32_t index = LookUp(Key);
    return index == 0 ? Variant() : Slot(index).Value;
}

const Variant* HashTable::Find(std::string_view Key) const
{
    if (Key.empty())
        return nullptr;
    const std::int32_t index = LookUp(Key);
    return index == 0 ? nullptr : &Slot(index).Value;
}

std::int32_t HashTable::SlotOf(std::string_view Key) const
{
    return Key.empty() ? 0 : LookUp(Key);
}

void HashTable::SetItem(std::string_view Key, const Variant& Value)
{
    bool create = true;
    const std::int32_t index = FindSlot(Key, create);
    Slot(index).Value = Value;
}

void HashTable::SetItemRef(std::string_view Key, ObjectRef Value)
{
    bool create = true;
    const std::int32_t index = FindSlot(Key, create);
    Slot(index).Value = Variant(std::move(Value));
}

void HashTable::Remove(std::string_view Key)
{
    std::string buffer;
    const std::string_view stored = StoredForm(Key, buffer);
    if (m_slots.empty())
        throw LumoError::InvalidProcedureCall();
    const std::int32_t index = m_index.Erase(KeyIndex::HashOf(stored), [&](std::int32_t i) {
        return sameText(Slot(i).Key, stored);
    });
    if (index == 0)
        throw LumoError::InvalidProcedureCall();
    SlotEntry& slot = Slot(index);
    const std::int32_t next = slot.NextIndex;
    const std::int32_t prev = slot.PrevIndex;
    (prev == 0 ? m_first : Slot(prev).NextIndex) = next;
    (next == 0 ? m_last : Slot(next).PrevIndex) = prev;
    // The key and value stay in the slot until it is taken again.
    slot.NextIndex = m_freeIndex;
    slot.PrevIndex = 0;
    m_freeIndex = index;
    --m_count;
}

template <typename Visit> void HashTable::Walk(Visit&& visit) const
{
    // Table order is the add order sorted stably by bucket: each bucket's entries stay in the
    // order they came.
    std::vector<std::pair<std::int32_t, std::int32_t>> entries; // bucket, slot
    entries.reserve(static_cast<std::size_t>(m_count));
    for (std::int32_t index = m_first; index != 0;) {
        const SlotEntry& slot = Slot(index);
        entries.emplace_back(BucketIndex(ComputeHash(slot.Key), m_hashSize), index);
        index = slot.NextIndex;
    }
    // A radix sort by bucket, 11 bits a pass (one pass up to 2048 buckets, two up to 4M): each
    // pass is stable, and the counters stay few however many buckets SetSize asked for.
    std::vector<std::pair<std::int32_t, std::int32_t>> sorted(entries.size());
    const auto highest = static_cast<std::uint32_t>(m_hashSize - 1);
    for (unsigned shift = 0; shift < 32 && (highest >> shift) != 0; shift += kRadixBits) {
        std::array<std::size_t, (1u << kRadixBits) + 1> starts{};
        const auto digit = [shift](const auto& entry) {
            return ((static_cast<std::uint32_t>(entry.first) >> shift) & ((1u << kRadixBits) - 1)) + 1;
        };
        for (const auto& entry : entries)
            ++starts[digit(entry)];
        for (std::size_t i = 1; i < starts.size(); ++i)
            starts[i] += starts[i - 1];
        for (const auto& entry : entries)
            sorted[starts[digit(entry) - 1]++] = entry;
        entries.swap(sorted);
    }
    for (const auto& entry : entries)
        visit(Slot(entry.second));
}

VariantArray HashTable::Keys() const
{
    if (m_count == 0)
        throw LumoError::SubscriptOutOfRange();
    std::vector<Variant> keys;
    keys.reserve(static_cast<std::size_t>(m_count));
    Walk([&keys](const SlotEntry& slot) { keys.emplace_back(slot.Key); });
    return VariantArray(std::move(keys));
}

VariantArray HashTable::Values() const
{
    if (m_count == 0)
        throw LumoError::SubscriptOutOfRange();
    std::vector<Variant> values;
    values.reserve(static_cast<std::size_t>(m_count));
    Walk([&values](const SlotEntry& slot) { values.push_back(slot.Value); });
    return VariantArray(std::move(values));
}

Variant HashTable::CryptKey(std::string sKey)
{
    m_cryptKey = std::move(sKey);
    return Variant();
}

Variant HashTable::SaveToDisk(const std::string& sFileName, EHTFileFormats iFileFormat)
{
    m_lastFileError.clear();
    if (iFileFormat != hffCDF && iFileFormat != hffBIN) {
        m_lastFileError = "unknown file format " + std::to_string(static_cast<int>(iFileFormat));
        return Variant(false);
    }

    HashTableFile text(m_hashValues);
    std::string_view failedKey;
    Walk([&](const SlotEntry& slot) {
        if (failedKey.empty() && !text.AppendRecord(slot.Key, slot.Value))
            failedKey = slot.Key;
    });
    if (!failedKey.empty()) {
        m_lastFileError = "the value of the key \"" + std::string(failedKey) +
                          "\" has no text form (null, nested or two-dimensional array); " +
                          sFileName + " was left unchanged";
        return Variant(false);
    }

    if (text.Empty()) {
        if (CFileSupport::FileExists(sFileName)) {
            if (!FileIO::MayReplace(sFileName, &m_lastFileError))
                return Variant(false);
            if (::unlink(sFileName.c_str()) != 0) {
                m_lastFileError = "cannot delete " + sFileName + ": " + std::strerror(errno);
                return Variant(false);
            }
        }
        return Variant();
    }

    bool written;
    if (iFileFormat == hffBIN) {
        std::string bytes = text.TakeText();
        // The cipher turns a zero byte into 1 where its keystream is 255, and 1 deciphers to 1, so
        // a key or value holding a zero byte there would come back changed. Such a table is
        // refused like values without a text form, before anything is written.
        std::vector<std::size_t> zeros;
        for (const char* p = static_cast<const char*>(std::memchr(bytes.data(), 0, bytes.size())); p;
             p = static_cast<const char*>(std::memchr(p + 1, 0, bytes.size() - static_cast<std::size_t>(p + 1 - bytes.data())))) {
            zeros.push_back(static_cast<std::size_t>(p - bytes.data()));
        }
        CCiphers::CipherInPlace(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size(),
                                m_cryptKey, kModulus);
        for (std::size_t at : zeros) {
            if (bytes[at] != 0) {
                m_lastFileError = "the zero byte at offset " + std::to_string(at) +
                                  " of the table's text cannot be enciphered with this key (it "
                                  "would read back as byte 1); save with HashValues or as hffCDF; " +
                                  sFileName + " was left unchanged";
                return Variant(false);
            }
        }
        written = FileIO::ReplaceFile(sFileName, bytes, &m_lastFileError);
    } else {
        written = FileIO::ReplaceFile(sFileName, text.Text(), &m_lastFileError);
    }
    return written ? Variant() : Variant(false);
}

bool HashTable::LoadFromDisk(const std::string& sFileName, EHTFileFormats iFileFormat)
{
    m_lastFileError.clear();
    RemoveAll();
    if (iFileFormat != hffCDF && iFileFormat != hffBIN) {
        m_lastFileError = "unknown file format " + std::to_string(static_cast<int>(iFileFormat));
        return false;
    }
    if (!CFileSupport::FileExists(sFileName)) {
        m_lastFileError = "cannot read " + sFileName + ": no such readable file";
        return false;
    }
    std::string text;
    // Lengths and offsets of the format are 32-bit.
    if (!FileIO::ReadWholeFile(sFileName, text, &m_lastFileError, INT32_MAX))
        return false;
    if (iFileFormat == hffBIN)
        CCiphers::CipherInPlace(reinterpret_cast<std::uint8_t*>(text.data()), text.size(),
                                m_cryptKey, kModulus);

    HashTableFile::ReadRecords(text, [this](std::string_view key, Variant&& value) {
        if (key.empty())
            return;
        bool create = true;
        const std::int32_t index = FindSlot(key, create);
        if (create)
            Slot(index).Value = std::move(value);
    });
    return true;
}

} // namespace lumo
