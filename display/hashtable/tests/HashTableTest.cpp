// The in-memory table: hashing, bucket order, chains, slot reuse, growth, case folding, errors.
#include "HashTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace lumo;

namespace {

// Returns the keys as text, in the table's own order. An empty table gives an empty vector,
// because Keys raises error 9 on an empty table.
std::vector<std::string> keysOf(const HashTable& table)
{
    std::vector<std::string> keys;
    if (table.Count() == 0)
        return keys;
    const VariantArray all = table.Keys();
    for (const Variant& key : all.Elements())
        keys.push_back(key.Text());
    return keys;
}

// Expects the call to raise the numbered error with the given description (when not empty).
void expectError(const std::function<void()>& call, std::int32_t number, const std::string& text = {})
{
    // Only LumoError is caught. Any other exception type escapes to the test framework. A call
    // that returns normally is recorded as a failure without stopping the test.
    try {
        call();
        ADD_FAILURE() << "no error raised, expected " << number;
    } catch (const LumoError& error) {
        EXPECT_EQ(error.Number(), number);
        // An empty text skips the description check, so cases that only care about the number pass
        // "".
        if (!text.empty()) {
            EXPECT_EQ(error.Description(), text);
        }
    }
}

// The hash written out the slow way: byte i lands in bits 8 * (i mod 4) of its word.
std::int32_t slowHash(const std::string& key)
{
    std::uint32_t hash = 0;
    // The cast through unsigned char keeps bytes of 0x80 and above from sign-extending before the
    // shift. For "abcde", 'e' (0x65) XORs into byte 0 with 'a' (0x61), giving 0x64636204.
    for (std::size_t i = 0; i < key.size(); ++i)
        hash ^= std::uint32_t{static_cast<unsigned char>(key[i])} << (8 * (i % 4));
    // Casting back to signed makes a hash negative whenever the top bit of byte column 3 is set,
    // as with "abc\xE9".
    return static_cast<std::int32_t>(hash);
}

} // namespace

// The expected hashes follow from XOR-ing byte columns. "abcdabcd" cancels to 0. "a\x02" is 0x0261
// = 609, which falls in bucket 97 of 512. The nine bytes 1..9 give 1^5^9 = 0x0D, 2^6 = 4, 3^7 = 4
// and 4^8 = 0x0C.
TEST(HashTableHash, ExamplesGiveTheirHashAndBucket)
{
    struct Case {
        std::string key;
        std::uint32_t hash;
        std::int32_t bucket;
    };
    const std::vector<Case> cases = {
        {"abcd", 0x64636261u, 97},
        {"abcde", 0x64636204u, 4},
        {"abcdabcd", 0u, 0},
        {"abc\xE9", 0xE9636261u, 0}, // negative: bucket 0, not wrapped
        {"a", 0x61u, 97},
        {std::string("a\x02", 2), 0x0261u, 97}, // 609 mod 512
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09", 0x0C04040Du, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::int32_t hash = ComputeHash(c.key);
        EXPECT_EQ(static_cast<std::uint32_t>(hash), c.hash);
        EXPECT_EQ(hash, slowHash(c.key));
        // Only keys of up to eight bytes have their bucket compared, so the nine-byte case's
        // bucket field is not checked.
        if (c.key.size() <= 8) {
            EXPECT_EQ(BucketIndex(hash, 512), c.bucket);
        }
    }
}

TEST(HashTableHash, MatchesTheWordByWordDefinitionForEveryLength)
{
    // The fixed seed makes the random keys the same on each run. Lengths 1 to 40 cover every
    // remainder mod 4 and keys of up to ten words. The bytes include zeros and values above 0x7F.
    std::mt19937 random(7);
    for (std::size_t length = 1; length <= 40; ++length)
        for (int round = 0; round < 20; ++round) {
            std::string key(length, '\0');
            for (char& c : key)
                c = static_cast<char>(random() & 0xFF);
            ASSERT_EQ(ComputeHash(key), slowHash(key)) << "length " << length;
        }
}

TEST(HashTableHash, TruncatingRemainderAndNegativeBuckets)
{
    struct Case {
        std::int32_t hash, size, bucket;
    };
    // BucketIndex is a truncating remainder, with negative hashes sent to bucket 0. So 1000 % 512
    // = 488, while -1000, and INT32_MIN with 7 buckets, give 0 rather than a wrapped index.
    for (const Case& c : std::vector<Case>{{1000, 512, 488},
                                           {-1000, 512, 0},
                                           {INT32_MIN, 7, 0},
                                           {INT32_MAX, 1, 0},
                                           {INT32_MAX, 1048576, INT32_MAX % 1048576},
                                           {5, 16, 5}})
        EXPECT_EQ(BucketIndex(c.hash, c.size), c.bucket) << c.hash << " % " << c.size;
}

TEST(HashTableHash, UpperCaseHashFoldsEachByte)
{
    // The flag folds each byte to upper case before hashing, including 0xE9, which matches 0xC9. A
    // folded key therefore hashes as its upper-case spelling.
    EXPECT_EQ(ComputeHash("abc\xE9", true), ComputeHash("ABC\xC9"));
    EXPECT_EQ(ComputeHash("Mixed Case key", true), ComputeHash("MIXED CASE KEY"));
}

TEST(HashTable, DefaultsOfANewTable)
{
    HashTable table;
    // A new table has 512 buckets and 1024 slots. ListSize is the initial slot count and ChunkSize
    // the number added at each growth.
    EXPECT_EQ(table.HashSize(), 512);
    EXPECT_EQ(table.ListSize(), 1024);
    EXPECT_EQ(table.ChunkSize(), 1024);
    EXPECT_EQ(table.SlotCapacity(), 1024);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.IgnoreCase());
    EXPECT_FALSE(table.HashValues());
}

TEST(HashTable, KeysWalkBucketsInOrderAndChainsInAddOrder)
{
    HashTable table;
    // Buckets: "b" 98, "a" 97, "abcd" 97, "a\x02" 97, "abcde" 4, "abc\xE9" 0, "zz" 0x7A7A % 512 = 122.
    const std::vector<std::string> added = {"b", "abcd", "a", "zz", std::string("a\x02", 2), "abcde",
                                            "abc\xE9"};
    // Each value is the key's add index, so the Values check below can compare each element with
    // its own key's item.
    for (std::size_t i = 0; i < added.size(); ++i)
        table.Add(added[i], Variant(static_cast<int>(i)));
    // Buckets come in ascending order (0, 4, 97, 98, 122). The three keys of bucket 97 keep their
    // add order: "abcd" added second, "a" third, "a\x02" fifth.
    const std::vector<std::string> expected = {"abc\xE9", "abcde", "abcd", "a", std::string("a\x02", 2),
                                               "b", "zz"};
    EXPECT_EQ(keysOf(table), expected);
    const VariantArray values = table.Values();
    ASSERT_EQ(values.Size(), expected.size());
    // Values must line up element by element with Keys.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(values.At(i), table.Item(expected[i])) << "element " << i;
}

TEST(HashTable, KeysWithTheSameLookupHashAreToldApart)
{
    // Pairs whose lookup hashes (XXH3 cut to 32 bits) are equal, found by search: only the key
    // comparison tells them apart. Each pair shares its first four or eight bytes.
    const std::pair<std::string, std::string> pairs[] = {
        {"keys#'0", "keys%C3"}, {"keyprefx4650", "keyprefx506a"}, {"keyprefx00002bf7", "keyprefx00009183"}};
    // For each pair, the second key is absent (Exists false, Item empty) until it is added.
    // Removing the first then leaves the second reachable, and a second Remove of the first raises
    // 5.
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first);
        HashTable table;
        table.Add(first, 1);
        EXPECT_FALSE(table.Exists(second));
        EXPECT_TRUE(table.Item(second).IsEmpty());
        table.Add(second, 2);
        EXPECT_EQ(table.Item(first), Variant(1));
        EXPECT_EQ(table.Item(second), Variant(2));
        table.Remove(first);
        EXPECT_FALSE(table.Exists(first));
        EXPECT_EQ(table.Item(second), Variant(2));
        expectError([&] { table.Remove(first); }, 5);
    }
}

TEST(HashTable, NegativeHashesShareBucketZero)
{
    HashTable table;
    // Hash -1 (0xFFFFFFFF), hash 0 and another negative hash all land in bucket 0. They keep their
    // add order there, ahead of "abcde" in bucket 4.
    table.Add("\xFF\xFF\xFF\xFF", 1); // hash -1
    table.Add("abcdabcd", 2);         // hash 0
    table.Add("abc\xE9", 3);          // negative
    table.Add("abcde", 4);            // bucket 4
    EXPECT_EQ(keysOf(table),
              (std::vector<std::string>{"\xFF\xFF\xFF\xFF", "abcdabcd", "abc\xE9", "abcde"}));
}

TEST(HashTable, ItemReadWriteAndObjectReferences)
{
    HashTable table;
    // Reading a missing key returns an empty Variant without adding it, as the count staying at 0
    // shows.
    EXPECT_TRUE(table.Item("missing").IsEmpty());
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Exists("missing"));

    table.SetItem("k", Variant("v"));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Item("k"), Variant("v"));
    // SetItem on an existing key replaces the value in place, leaving the count at 1.
    table.SetItem("k", Variant(2.5));
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Item("k"), Variant(2.5));

    auto object = std::make_shared<VariantObject>();
    table.SetItemRef("obj", object);
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(table.Item("obj").Object().get(), object.get());
    table.Add("obj2", Variant(ObjectRef(object)));
    EXPECT_EQ(table.Item("obj2").Object().get(), object.get());
    // There are three owners: the local pointer and the two table entries. The table therefore
    // holds references to the object rather than copies of it.
    EXPECT_EQ(object.use_count(), 3);

    // Values other than objects are copies.
    VariantArray array(std::vector<Variant>{Variant("x"), Variant("y")});
    table.Add("arr", Variant(array));
    array.At(0) = Variant("changed");
    EXPECT_EQ(table.Item("arr").Array().At(0), Variant("x"));

    // Find returns a pointer to the stored value, or null for a missing key. For the empty key it
    // returns null, where Item raises 1001.
    ASSERT_NE(table.Find("arr"), nullptr);
    EXPECT_EQ(table.Find("arr")->Array().Size(), 2u);
    EXPECT_EQ(table.Find("nope"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
}

TEST(HashTable, EveryErrorWithItsNumberAndText)
{
    struct Case {
        const char* what;
        std::function<void(HashTable&)> call;
        std::int32_t number;
        std::string text;
    };
    // Every case runs on a table holding the one key "present". So "Add present key" hits the
    // duplicate, and SetIgnoreCase hits the not-empty rule. The SetSize cases check only the
    // number 5.
    const std::vector<Case> cases = {
        {"Add empty key", [](HashTable& t) { t.Add("", 1); }, 1001, "Invalid key"},
        {"Item empty key", [](HashTable& t) { (void)t.Item(""); }, 1001, "Invalid key"},
        {"SetItem empty key", [](HashTable& t) { t.SetItem("", 1); }, 1001, "Invalid key"},
        {"SetItemRef empty key", [](HashTable& t) { t.SetItemRef("", nullptr); }, 1001, "Invalid key"},
        {"Remove empty key", [](HashTable& t) { t.Remove(""); }, 1001, "Invalid key"},
        {"Add present key", [](HashTable& t) { t.Add("present", 2); }, 457,
         "This key is already associated with an element of this collection"},
        {"Remove missing key", [](HashTable& t) { t.Remove("missing"); }, 5,
         "Invalid procedure call or argument"},
        {"IgnoreCase while not empty", [](HashTable& t) { t.SetIgnoreCase(true); }, 1001,
         "The Hash Table isn't empty"},
        {"SetSize 0", [](HashTable& t) { t.SetSize(0); }, 5, ""},
        {"SetSize negative", [](HashTable& t) { t.SetSize(-3, 10, 10); }, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HashTable table;
        table.Add("present", 1);
        expectError([&] { c.call(table); }, c.number, c.text);
        // The table is unchanged by the failed call.
        EXPECT_EQ(table.Count(), 1);
        EXPECT_EQ(table.Item("present"), Variant(1));
        EXPECT_FALSE(table.IgnoreCase());
        EXPECT_EQ(table.HashSize(), 512);
    }

    // On an empty table Keys and Values raise 9, while Exists with the empty key returns false
    // instead of raising 1001.
    HashTable empty;
    expectError([&] { (void)empty.Keys(); }, 9, "Subscript out of range");
    expectError([&] { (void)empty.Values(); }, 9, "Subscript out of range");
    EXPECT_FALSE(empty.Exists(""));
}

TEST(HashTable, IgnoreCaseFoldsKeys)
{
    HashTable table;
    // The flag is set while the table is empty. Keys are then stored folded, so Keys returns "ABC"
    // and "\xC9T\xC9" rather than the spellings given to Add.
    table.SetIgnoreCase(true);
    table.Add("abc", 1);
    table.Add("\xE9t\xE9", 2); // été
    EXPECT_TRUE(table.Exists("ABC"));
    EXPECT_TRUE(table.Exists("aBc"));
    EXPECT_TRUE(table.Exists("\xC9T\xC9"));
    EXPECT_EQ(table.Item("ABC"), Variant(1));
    // Any spelling of a stored key counts as a duplicate and raises 457.
    expectError([&] { table.Add("ABC", 3); }, 457);
    EXPECT_EQ(keysOf(table), (std::vector<std::string>{"ABC", "\xC9T\xC9"})); // buckets 97 and 201
    // Remove also folds, so a mixed spelling removes the entry.
    table.Remove("Abc");
    EXPECT_FALSE(table.Exists("abc"));

    // Case-sensitive by default.
    HashTable sensitive;
    sensitive.Add("abc", 1);
    EXPECT_FALSE(sensitive.Exists("ABC"));
    sensitive.Add("ABC", 2);
    EXPECT_EQ(sensitive.Count(), 2);
}

TEST(HashTable, IgnoreCaseCanChangeAfterRemoveAll)
{
    HashTable table;
    table.Add("x", 1);
    // RemoveAll empties the table, which allows SetIgnoreCase again in either direction.
    table.RemoveAll();
    table.SetIgnoreCase(true);
    EXPECT_TRUE(table.IgnoreCase());
    table.SetIgnoreCase(false);
    EXPECT_FALSE(table.IgnoreCase());
}

TEST(HashTable, GrowsByChunkSize)
{
    struct Case {
        std::int32_t hashSize, listSize, chunkSize, adds, capacity;
    };
    // A hashSize of 512 keeps the defaults; otherwise capacity is ListSize plus whole chunks. With
    // sizes 4 and 2, the fifth add grows capacity to 6 and the seventh to 8. With the defaults,
    // add 1025 grows it to 2048 and add 2049 to 3072.
    for (const Case& c : std::vector<Case>{{512, 0, 0, 1024, 1024},
                                           {512, 0, 0, 1025, 2048},
                                           {512, 0, 0, 2049, 3072},
                                           {16, 4, 2, 4, 4},
                                           {16, 4, 2, 5, 6},
                                           {16, 4, 2, 7, 8},
                                           {1, 1, 1, 50, 50}}) {
        HashTable table;
        if (c.hashSize != 512)
            table.SetSize(c.hashSize, c.listSize, c.chunkSize);
        for (std::int32_t i = 0; i < c.adds; ++i)
            table.Add(std::string("key") + std::to_string(i), i);
        EXPECT_EQ(table.SlotCapacity(), c.capacity) << c.adds << " adds";
        EXPECT_EQ(table.Count(), c.adds);
        // Every 97th key is read back to check that values survive growth.
        for (std::int32_t i = 0; i < c.adds; i += 97)
            EXPECT_EQ(table.Item(std::string("key") + std::to_string(i)), Variant(i));
    }
}

TEST(HashTable, NewSlotsAreTakenInAscendingOrder)
{
    HashTable table;
    // Slots are numbered from 1, and key i lands in slot i even past 1024. A grown chunk therefore
    // continues the numbering from 1025.
    for (int i = 1; i <= 1030; ++i) {
        table.Add(std::string("k") + std::to_string(i), i);
        ASSERT_EQ(table.SlotOf(std::string("k") + std::to_string(i)), i);
    }
}

TEST(HashTable, RemovedSlotsAreReusedMostRecentFirst)
{
    HashTable table;
    // The slots taken are A 1, x 2, B 3 and y 4.
    for (const char* key : {"A", "x", "B", "y"})
        table.Add(key, 0);
    const std::int32_t slotA = table.SlotOf("A"), slotB = table.SlotOf("B");
    table.Remove("A");
    table.Remove("B");
    EXPECT_EQ(table.Count(), 2);
    // SlotOf gives 0 for a key that is not present.
    EXPECT_EQ(table.SlotOf("A"), 0);
    // Freed slots form a stack. B (slot 3), freed last, is reused first by C, then A (slot 1) by
    // D. Only then does E take slot 5, the first never-used slot, and no growth occurs.
    table.Add("C", 1);
    table.Add("D", 2);
    EXPECT_EQ(table.SlotOf("C"), slotB);
    EXPECT_EQ(table.SlotOf("D"), slotA);
    table.Add("E", 3); // then the never-used slots
    EXPECT_EQ(table.SlotOf("E"), 5);
    EXPECT_EQ(table.SlotCapacity(), 1024);
}

TEST(HashTable, RemoveUnlinksFromAnyPlaceInAChain)
{
    // Three keys of bucket 97 in add order; removing the head, middle or tail keeps the others' order.
    const std::vector<std::string> chain = {"abcd", "a", std::string("a\x02", 2)};
    // Each pass rebuilds the chain and removes a different position, so unlinking at the head,
    // middle and tail are all covered.
    for (std::size_t victim = 0; victim < chain.size(); ++victim) {
        HashTable table;
        for (const std::string& key : chain)
            table.Add(key, 1);
        table.Add("b", 2);
        table.Remove(chain[victim]);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (i != victim)
                expected.push_back(chain[i]);
        expected.push_back("b");
        EXPECT_EQ(keysOf(table), expected) << "removed " << victim;
        EXPECT_FALSE(table.Exists(chain[victim]));
        // A new key of the bucket goes to the chain's tail.
        table.Add(chain[victim], 3);
        // The re-added key goes just before "b", at the tail of bucket 97's chain.
        expected.insert(expected.end() - 1, chain[victim]);
        EXPECT_EQ(keysOf(table), expected);
    }
}

// The table's storage done the plain way: chains walked from the bucket head, a free list of
// slots. The table's lookup index must give exactly this order and these slots.
class ReferenceTable {
public:
    // Slot 0 is reserved as the null link, so slot numbers start at 1 like the table's. The first
    // listSize slots are made free at once.
    ReferenceTable(std::int32_t buckets, std::int32_t listSize, std::int32_t chunkSize)
        : m_heads(static_cast<std::size_t>(buckets)), m_chunk(chunkSize)
    {
        m_slots.resize(1);
        grow(listSize);
    }

    // Slot of the key, creating it when asked; `created` tells which happened.
    std::int32_t find(const std::string& key, bool create, bool& created)
    {
        // Walks the bucket's chain from its head, remembering the last node so a new key can be
        // linked at the tail.
        const std::size_t bucket = static_cast<std::size_t>(
            BucketIndex(ComputeHash(key), static_cast<std::int32_t>(m_heads.size())));
        std::int32_t previous = 0;
        for (std::int32_t i = m_heads[bucket]; i != 0; previous = i, i = m_slots[static_cast<std::size_t>(i)].next)
            if (m_slots[static_cast<std::size_t>(i)].key == key)
                return i;
        // created is only written when the key is absent. A found key leaves it as the caller set
        // it, so callers clear it first.
        created = create;
        if (!create)
            return 0;
        // Grows by one chunk only when no free slot is left, matching the table's growth points.
        if (m_free == 0)
            grow(m_chunk);
        // Takes the head of the free list, which is the most recently freed slot or else the
        // lowest new one.
        const std::int32_t index = m_free;
        m_free = m_slots[static_cast<std::size_t>(index)].next;
        m_slots[static_cast<std::size_t>(index)] = {key, 0};
        (previous == 0 ? m_heads[bucket] : m_slots[static_cast<std::size_t>(previous)].next) = index;
        return index;
    }

    bool remove(const std::string& key)
    {
        const std::size_t bucket = static_cast<std::size_t>(
            BucketIndex(ComputeHash(key), static_cast<std::int32_t>(m_heads.size())));
        // link points at whichever int holds the current index: the bucket head or the previous
        // slot's next. Unlinking at any position is then one assignment.
        for (std::int32_t* link = &m_heads[bucket]; *link != 0; link = &m_slots[static_cast<std::size_t>(*link)].next)
            if (m_slots[static_cast<std::size_t>(*link)].key == key) {
                const std::int32_t index = *link;
                *link = m_slots[static_cast<std::size_t>(index)].next;
                // The freed slot is pushed onto the head of the free list, giving
                // most-recent-first reuse.
                m_slots[static_cast<std::size_t>(index)].next = m_free;
                m_free = index;
                return true;
            }
        return false;
    }

    // Buckets are walked in ascending index and each chain head to tail, the order the table's
    // Keys must reproduce.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> all;
        for (std::int32_t head : m_heads)
            for (std::int32_t i = head; i != 0; i = m_slots[static_cast<std::size_t>(i)].next)
                all.push_back(m_slots[static_cast<std::size_t>(i)].key);
        return all;
    }

private:
    struct Slot {
        std::string key;
        std::int32_t next = 0;
    };
    // New slots top+1..top+n are chained in ascending order and placed in front of any slots
    // already free. For example, from size 1 with n = 4, the chain is 1→2→3→4→old free, and the
    // free head becomes 1.
    void grow(std::int32_t n)
    {
        const auto top = static_cast<std::int32_t>(m_slots.size()) - 1;
        m_slots.resize(m_slots.size() + static_cast<std::size_t>(n));
        for (std::int32_t i = top + 1; i < top + n; ++i)
            m_slots[static_cast<std::size_t>(i)].next = i + 1;
        m_slots.back().next = m_free;
        m_free = top + 1;
    }

    std::vector<std::int32_t> m_heads;
    // Index 0 never holds a key, and a next of 0 ends a chain or the free list.
    std::vector<Slot> m_slots;
    // Head of the free list, 0 when it is empty.
    std::int32_t m_free = 0;
    std::int32_t m_chunk;
};

TEST(HashTable, RandomAddsAndRemovesKeepTheOrderAndSlotsOfPlainChains)
{
    // Small chunks, so that the lookup index grows often; few buckets (long chains), many (most
    // of them empty, chains coming and going) and more than there are counters for (table order
    // made by sorting instead of counting); chat-like keys, whose bytes cancel in the XOR hash.
    for (const auto& [buckets, ignoreCase] :
         {std::pair{13, false}, std::pair{13, true}, std::pair{4093, false}, std::pair{1 << 20, false}}) {
        SCOPED_TRACE(std::to_string(buckets) + " buckets" + (ignoreCase ? ", IgnoreCase" : ""));
        HashTable table;
        table.SetSize(buckets, 4, 3);
        table.SetIgnoreCase(ignoreCase);
        ReferenceTable reference(buckets, 4, 3);
        std::mt19937 random(7);
        for (int step = 0; step < 20000; ++step) {
            // Keys come from 900 spellings (300 numbers times 3 suffixes), so adds often hit
            // present keys and removes often hit missing ones.
            const std::string key = "user" + std::to_string(10000000 + random() % 300) + "_" +
                                    std::to_string(random() % 3);
            // The reference has no case folding, so it is given the upper-case key. The table gets
            // the original or the folded spelling on alternate steps.
            std::string stored = key;
            if (ignoreCase)
                for (char& c : stored)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string asked = ignoreCase && step % 2 ? stored : key;
            bool created = false;
            // Each step is an add, a remove or a slot lookup. The table must raise 457 or 5
            // exactly when the reference finds the key present or missing.
            switch (random() % 3) {
            case 0: {
                reference.find(stored, true, created);
                if (created)
                    table.Add(asked, step);
                else
                    expectError([&] { table.Add(asked, step); }, 457);
                break;
            }
            case 1:
                if (reference.remove(stored))
                    table.Remove(asked);
                else
                    expectError([&] { table.Remove(asked); }, 5);
                break;
            default:
                // Missing keys compare as 0 on both sides.
                ASSERT_EQ(table.SlotOf(asked), reference.find(stored, false, created)) << "step " << step;
            }
            // The full key order is compared every 500 steps and again at the end.
            if (step % 500 == 0) {
                ASSERT_EQ(keysOf(table), reference.keys()) << "step " << step;
            }
        }
        EXPECT_EQ(keysOf(table), reference.keys());
    }
}

TEST(HashTable, SetSizeDiscardsEntriesAndKeepsOmittedSizes)
{
    HashTable table;
    // With 8 slots and chunks of 4, 20 adds need three growths: 8 + 3 × 4 = 20.
    table.SetSize(64, 8, 4);
    for (int i = 0; i < 20; ++i)
        table.Add(std::string("k") + std::to_string(i), i);
    EXPECT_EQ(table.SlotCapacity(), 20);
    // SetSize with one argument clears the entries and keeps the list and chunk sizes, so capacity
    // goes back to 8.
    table.SetSize(16);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Exists("k1"));
    EXPECT_EQ(table.HashSize(), 16);
    EXPECT_EQ(table.ListSize(), 8);
    EXPECT_EQ(table.ChunkSize(), 4);
    EXPECT_EQ(table.SlotCapacity(), 8);
    // Passing -1 and 0 as list and chunk sizes leaves the earlier values in place.
    table.SetSize(16, -1, 0);
    EXPECT_EQ(table.ListSize(), 8);
    EXPECT_EQ(table.ChunkSize(), 4);

    for (int i = 0; i < 20; ++i)
        table.Add(std::string("k") + std::to_string(i), i);
    table.RemoveAll();
    EXPECT_EQ(table.Count(), 0);
    // After RemoveAll, the next key takes slot 1 again.
    EXPECT_EQ(table.SlotCapacity(), 8); // back to ListSize slots
    table.Add("again", 1);
    EXPECT_EQ(table.SlotOf("again"), 1);
}

TEST(HashTable, OneBucketKeepsEverythingInAddOrder)
{
    HashTable table;
    // With a single bucket, Keys is one chain, so it lists keys in add order.
    table.SetSize(1, 2, 3);
    std::vector<std::string> keys;
    for (int i = 0; i < 30; ++i) {
        // Since 7919 mod 101 is 41, not 0, and i stays below 101, all 30 keys are distinct, so no
        // Add raises 457.
        keys.push_back(std::string("key-") + std::to_string((i * 7919) % 101));
        table.Add(keys.back(), i);
    }
    EXPECT_EQ(keysOf(table), keys);
}

TEST(HashTable, CopiesAreIndependent)
{
    HashTable table;
    table.Add("a", 1);
    // A copy is a separate table: changes to it leave the original's count and values alone.
    HashTable copy = table;
    copy.Add("b", 2);
    copy.SetItem("a", 5);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Item("a"), Variant(1));
    EXPECT_EQ(copy.Count(), 2);

    // Slots grown well past the first thousand: the copy holds every entry, in the same order.
    HashTable big;
    // Ten initial slots and chunks of 3 give 10 + 497 × 3 = 1501 slots for 1500 keys, so the copy
    // spans hundreds of grown chunks.
    big.SetSize(7, 10, 3);
    for (int i = 0; i < 1500; ++i)
        big.Add("k" + std::to_string(i), i);
    HashTable bigCopy = big;
    // A change made after copying must not show in the copy, which keeps 1499.
    big.SetItem("k1499", -1);
    EXPECT_EQ(keysOf(bigCopy), keysOf(big));
    EXPECT_EQ(bigCopy.Item("k1499"), Variant(1499));
    EXPECT_EQ(bigCopy.Item("k3"), Variant(3));
    EXPECT_EQ(bigCopy.SlotCapacity(), big.SlotCapacity());
}

TEST(HashTable, AMovedFromTableIsEmptyAndUsable)
{
    HashTable table;
    table.SetSize(64, 8, 4);
    table.SetIgnoreCase(true);
    table.Add("a", 1);
    // The moved-from table keeps its sizes and IgnoreCase setting but loses its entries. It is
    // empty, raises 5 and 9 as an empty table does, has capacity back at ListSize 8, and folds "b"
    // so that "B" finds it.
    HashTable moved = std::move(table);
    EXPECT_EQ(moved.Item("A"), Variant(1));

    // NOLINTBEGIN(bugprone-use-after-move): the moved-from state is what is tested here
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Exists("a"));
    EXPECT_TRUE(table.Item("a").IsEmpty());
    expectError([&] { table.Remove("a"); }, 5);
    expectError([&] { (void)table.Keys(); }, 9);
    table.Add("b", 2);
    EXPECT_EQ(table.Item("B"), Variant(2));
    EXPECT_EQ(table.HashSize(), 64);
    EXPECT_EQ(table.SlotCapacity(), 8);

    HashTable other;
    other.Add("c", 3);
    // Move assignment replaces other's entries with table's, and again leaves table empty and
    // usable.
    other = std::move(table);
    EXPECT_EQ(other.Item("b"), Variant(2));
    EXPECT_FALSE(other.Exists("c"));
    EXPECT_EQ(table.Count(), 0);
    table.SetItem("d", 4);
    EXPECT_EQ(table.Count(), 1);
    // NOLINTEND(bugprone-use-after-move)
}
