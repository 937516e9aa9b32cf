// HashTable beside std::unordered_map<std::string, Variant> doing the same work on the same keys,
// with the table's default sizes (512 buckets) and after SetSize(1048576); then SaveToDisk and
// LoadFromDisk of 100,000 entries in both formats, with HashValues off and on.
//
// Two kinds of keys, made once per count from a fixed seed: "random" (letters and digits, 6 to 16
// characters, as nicknames and font names are) and "chat" (user<8 digits>_<n>, as a chat client
// keys its per-user records; their bytes cancel each other in the table's XOR hash). Each fill
// also reports the heap bytes per entry that the container holds (counted by the replaced global
// operator new below). Run with --benchmark_format=json and pass the output to ratios.py for the
// side-by-side figures.
#include "HashTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace lumo;

// Live heap bytes of the whole program, as the allocator hands them out. (g++ takes the free() of
// the replaced operator delete for a mismatch with operator new where it inlines both.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long long> g_liveBytes{0};

void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    g_liveBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

enum class KeyKind { Random, Chat };

constexpr std::int32_t kBigHashSize = 1048576;

std::string RandomKey(std::mt19937_64& random, bool missing)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string key(6 + random() % 11, ' ');
    for (char& c : key)
        c = alphabet[random() % 62];
    if (missing)
        key.push_back('!'); // never among the present keys
    return key;
}

// user<8 digits>_<n>: present keys have n below 100, missing ones 100 to 199.
std::string ChatKey(std::mt19937_64& random, bool missing)
{
    return "user" + std::to_string(10000000 + random() % 90000000) + "_" +
           std::to_string(random() % 100 + (missing ? 100 : 0));
}

const std::vector<std::string>& Keys(KeyKind kind, std::size_t count, bool missing = false)
{
    static std::map<std::tuple<KeyKind, std::size_t, bool>, std::vector<std::string>> cache;
    auto& keys = cache[{kind, count, missing}];
    if (keys.empty()) {
        std::mt19937_64 random(missing ? 99 : 1);
        std::unordered_map<std::string, bool> seen;
        keys.reserve(count);
        while (keys.size() < count) {
            std::string key = kind == KeyKind::Chat ? ChatKey(random, missing) : RandomKey(random, missing);
            if (seen.emplace(key, true).second)
                keys.push_back(std::move(key));
        }
    }
    return keys;
}

std::unique_ptr<HashTable> NewTable(bool big)
{
    auto table = std::make_unique<HashTable>();
    if (big)
        table->SetSize(kBigHashSize);
    return table;
}

using TableKey = std::tuple<KeyKind, std::size_t, bool>;

std::map<TableKey, std::unique_ptr<HashTable>>& TableCache()
{
    static std::map<TableKey, std::unique_ptr<HashTable>> cache;
    return cache;
}

// Lookups and removals at 10^6 keys work on every 100th key, so that a run stays short; the
// figures are per operation either way, and the map does the same sample.
std::vector<std::string> Sample(const std::vector<std::string>& keys)
{
    if (keys.size() <= 100000)
        return keys;
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < keys.size(); i += 100)
        sample.push_back(keys[i]);
    return sample;
}

// Removals in add order would always find the key at the head of its chain; a fixed shuffle
// (the same for the map) removes from anywhere in the chains.
std::vector<std::string> Shuffled(std::vector<std::string> keys)
{
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

const HashTable& FilledTable(KeyKind kind, std::size_t count, bool big)
{
    auto& table = TableCache()[{kind, count, big}];
    if (!table) {
        table = NewTable(big);
        const auto& keys = Keys(kind, count);
        for (std::size_t i = 0; i < keys.size(); ++i)
            table->Add(keys[i], Variant(static_cast<std::int64_t>(i)));
    }
    return *table;
}

using Map = std::unordered_map<std::string, Variant>;

const Map& FilledMap(KeyKind kind, std::size_t count)
{
    static std::map<std::pair<KeyKind, std::size_t>, std::unique_ptr<Map>> cache;
    auto& map = cache[{kind, count}];
    if (!map) {
        map = std::make_unique<Map>();
        const auto& keys = Keys(kind, count);
        for (std::size_t i = 0; i < keys.size(); ++i)
            map->emplace(keys[i], Variant(static_cast<std::int64_t>(i)));
    }
    return *map;
}

void Finish(benchmark::State& state, std::size_t count)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// The container is made outside the timing (a SetSize of 2^20 buckets is not an Add); the heap it
// holds after the fill, per entry, goes into the counter "bytes_per_entry" (keys of 15 bytes or
// less live inside the std::string, longer ones on the heap, alike for both containers).
template <typename Make, typename Fill>
void TimeFill(benchmark::State& state, std::size_t count, Make make, Fill fill)
{
    double perEntry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const long long before = g_liveBytes.load();
        auto container = make();
        state.ResumeTiming();
        fill(*container);
        state.PauseTiming();
        perEntry = static_cast<double>(g_liveBytes.load() - before) / static_cast<double>(count);
        container.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_entry"] = perEntry;
    Finish(state, count);
}

// --- HashTable ---

void HT_Add(benchmark::State& state, KeyKind kind, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& keys = Keys(kind, count);
    TimeFill(state, count, [big] { return NewTable(big); }, [&](HashTable& table) {
        for (std::size_t i = 0; i < count; ++i)
            table.Add(keys[i], Variant(static_cast<std::int64_t>(i)));
        benchmark::DoNotOptimize(table.Count());
    });
}

void HT_ItemHit(benchmark::State& state, KeyKind kind, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(kind, count));
    const HashTable& table = FilledTable(kind, count, big);
    for (auto _ : state)
        for (const std::string& key : keys) {
            Variant value = table.Item(key);
            benchmark::DoNotOptimize(value);
        }
    Finish(state, keys.size());
}

void HT_ItemMiss(benchmark::State& state, KeyKind kind, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto missing = Sample(Keys(kind, count, true));
    const HashTable& table = FilledTable(kind, count, big);
    for (auto _ : state)
        for (const std::string& key : missing) {
            Variant value = table.Item(key);
            benchmark::DoNotOptimize(value);
        }
    Finish(state, missing.size());
}

void HT_Exists(benchmark::State& state, KeyKind kind, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(kind, count));
    const HashTable& table = FilledTable(kind, count, big);
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(table.Exists(key));
    Finish(state, keys.size());
}

void HT_Remove(benchmark::State& state, KeyKind kind, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Shuffled(Sample(Keys(kind, count)));
    const HashTable& filled = FilledTable(kind, count, big);
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<HashTable>(filled);
        state.ResumeTiming();
        for (const std::string& key : keys)
            table->Remove(key);
        benchmark::DoNotOptimize(table->Count());
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    Finish(state, keys.size());
}

// --- std::unordered_map doing the same ---

void Map_Add(benchmark::State& state, KeyKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& keys = Keys(kind, count);
    TimeFill(state, count, [] { return std::make_unique<Map>(); }, [&](Map& map) {
        for (std::size_t i = 0; i < count; ++i)
            map.emplace(keys[i], Variant(static_cast<std::int64_t>(i)));
        benchmark::DoNotOptimize(map.size());
    });
}

void Map_ItemHit(benchmark::State& state, KeyKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(kind, count));
    const Map& map = FilledMap(kind, count);
    for (auto _ : state)
        for (const std::string& key : keys) {
            const auto it = map.find(key);
            Variant value = it == map.end() ? Variant() : it->second;
            benchmark::DoNotOptimize(value);
        }
    Finish(state, keys.size());
}

void Map_ItemMiss(benchmark::State& state, KeyKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto missing = Sample(Keys(kind, count, true));
    const Map& map = FilledMap(kind, count);
    for (auto _ : state)
        for (const std::string& key : missing) {
            const auto it = map.find(key);
            Variant value = it == map.end() ? Variant() : it->second;
            benchmark::DoNotOptimize(value);
        }
    Finish(state, missing.size());
}

void Map_Exists(benchmark::State& state, KeyKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(kind, count));
    const Map& map = FilledMap(kind, count);
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(map.contains(key));
    Finish(state, keys.size());
}

void Map_Remove(benchmark::State& state, KeyKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Shuffled(Sample(Keys(kind, count)));
    const Map& filled = FilledMap(kind, count);
    for (auto _ : state) {
        state.PauseTiming();
        auto map = std::make_unique<Map>(filled);
        state.ResumeTiming();
        for (const std::string& key : keys)
            map->erase(key);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    Finish(state, keys.size());
}

// --- files ---

std::string BenchFile(const char* name)
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-hashtable-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return (folder / name).string();
}

std::unique_ptr<HashTable> FileTable(bool hashValues)
{
    auto table = std::make_unique<HashTable>();
    const auto& keys = Keys(KeyKind::Random, 100000);
    std::mt19937 random(5);
    for (std::size_t i = 0; i < keys.size(); ++i)
        table->Add(keys[i], Variant(keys[i] + " value " + std::to_string(random() % 1000000)));
    table->SetHashValues(hashValues);
    return table;
}

void HT_SaveToDisk(benchmark::State& state, EHTFileFormats format, bool hashValues)
{
    const auto table = FileTable(hashValues);
    const std::string path = BenchFile("save.dat");
    for (auto _ : state)
        if (!table->SaveToDisk(path, format).IsEmpty())
            state.SkipWithError("SaveToDisk failed");
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    Finish(state, 100000);
}

void HT_LoadFromDisk(benchmark::State& state, EHTFileFormats format, bool hashValues)
{
    const std::string path = BenchFile("load.dat");
    FileTable(hashValues)->SaveToDisk(path, format);
    HashTable table;
    for (auto _ : state) {
        if (!table.LoadFromDisk(path, format) || table.Count() != 100000)
            state.SkipWithError("LoadFromDisk lost entries");
    }
    Finish(state, 100000);
}

} // namespace

#define SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
#define EACH_KIND(op)                                                                             \
    BENCHMARK_CAPTURE(HT_##op, random/default_size, KeyKind::Random, false)->SIZES;                \
    BENCHMARK_CAPTURE(HT_##op, random/size_1048576, KeyKind::Random, true)->SIZES;                 \
    BENCHMARK_CAPTURE(Map_##op, random, KeyKind::Random)->SIZES;                                   \
    BENCHMARK_CAPTURE(HT_##op, chat/default_size, KeyKind::Chat, false)->SIZES;                    \
    BENCHMARK_CAPTURE(HT_##op, chat/size_1048576, KeyKind::Chat, true)->SIZES;                     \
    BENCHMARK_CAPTURE(Map_##op, chat, KeyKind::Chat)->SIZES

EACH_KIND(Add);
EACH_KIND(ItemHit);
EACH_KIND(ItemMiss);
EACH_KIND(Exists);
EACH_KIND(Remove);

BENCHMARK_CAPTURE(HT_SaveToDisk, cdf_plain, hffCDF, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, cdf_hashed, hffCDF, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, bin_plain, hffBIN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, bin_hashed, hffBIN, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, cdf_plain, hffCDF, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, cdf_hashed, hffCDF, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, bin_plain, hffBIN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, bin_hashed, hffBIN, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
