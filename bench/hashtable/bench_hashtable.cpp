// HashTable beside std::unordered_map<std::string, Variant> doing the same work on the same keys,
// with the table's default sizes (512 buckets) and after SetSize(1048576); then SaveToDisk and
// LoadFromDisk of 100,000 entries in both formats, with HashValues off and on.
//
// Keys are made once per count from a fixed seed: letters and digits, 6 to 16 characters, as
// nicknames and font names are. Run with --benchmark_format=json and pass the output to ratios.py
// for the side-by-side figures.
#include "HashTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace lumo;

namespace {

constexpr std::int32_t kBigHashSize = 1048576;

const std::vector<std::string>& Keys(std::size_t count, bool missing = false)
{
    static std::map<std::pair<std::size_t, bool>, std::vector<std::string>> cache;
    auto& keys = cache[{count, missing}];
    if (keys.empty()) {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::mt19937_64 random(missing ? 99 : 1);
        std::unordered_map<std::string, bool> seen;
        keys.reserve(count);
        while (keys.size() < count) {
            std::string key(6 + random() % 11, ' ');
            for (char& c : key)
                c = alphabet[random() % 62];
            if (missing)
                key.push_back('!'); // never among the present keys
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

std::map<std::pair<std::size_t, bool>, std::unique_ptr<HashTable>>& TableCache()
{
    static std::map<std::pair<std::size_t, bool>, std::unique_ptr<HashTable>> cache;
    return cache;
}

// Lookups and removals at 10^6 keys work on every 100th key: with 512 buckets a table of a
// million keys has chains of thousands, and one pass over all keys would take many minutes. The
// figures are per operation either way, and the map does the same sample.
std::vector<std::string> Sample(const std::vector<std::string>& keys);

// Removals in add order would always find the key at the head of its chain; a fixed shuffle
// (the same for the map) removes from anywhere in the chains.
std::vector<std::string> Shuffled(std::vector<std::string> keys)
{
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

std::vector<std::string> Sample(const std::vector<std::string>& keys)
{
    if (keys.size() <= 100000)
        return keys;
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < keys.size(); i += 100)
        sample.push_back(keys[i]);
    return sample;
}

const HashTable& FilledTable(std::size_t count, bool big)
{
    auto& table = TableCache()[{count, big}];
    if (!table) {
        table = NewTable(big);
        const auto& keys = Keys(count);
        for (std::size_t i = 0; i < keys.size(); ++i)
            table->Add(keys[i], Variant(static_cast<std::int64_t>(i)));
    }
    return *table;
}

using Map = std::unordered_map<std::string, Variant>;

const Map& FilledMap(std::size_t count)
{
    static std::map<std::size_t, std::unique_ptr<Map>> cache;
    auto& map = cache[count];
    if (!map) {
        map = std::make_unique<Map>();
        const auto& keys = Keys(count);
        for (std::size_t i = 0; i < keys.size(); ++i)
            map->emplace(keys[i], Variant(static_cast<std::int64_t>(i)));
    }
    return *map;
}

void Finish(benchmark::State& state, std::size_t count)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// --- HashTable ---

void HT_Add(benchmark::State& state, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& keys = Keys(count);
    for (auto _ : state) {
        auto table = NewTable(big);
        for (std::size_t i = 0; i < count; ++i)
            table->Add(keys[i], Variant(static_cast<std::int64_t>(i)));
        benchmark::DoNotOptimize(table->Count());
        state.PauseTiming();
        // The slow fill of 512 buckets is done once; the lookups that follow reuse it.
        auto& cached = TableCache()[{count, big}];
        if (!cached && count >= 1000000)
            cached = std::move(table);
        table.reset();
        state.ResumeTiming();
    }
    Finish(state, count);
}

void HT_ItemHit(benchmark::State& state, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(count));
    const HashTable& table = FilledTable(count, big);
    for (auto _ : state)
        for (const std::string& key : keys) {
            Variant value = table.Item(key);
            benchmark::DoNotOptimize(value);
        }
    Finish(state, keys.size());
}

void HT_ItemMiss(benchmark::State& state, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto missing = Sample(Keys(count, true));
    const HashTable& table = FilledTable(count, big);
    for (auto _ : state)
        for (const std::string& key : missing) {
            Variant value = table.Item(key);
            benchmark::DoNotOptimize(value);
        }
    Finish(state, missing.size());
}

void HT_Exists(benchmark::State& state, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(count));
    const HashTable& table = FilledTable(count, big);
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(table.Exists(key));
    Finish(state, keys.size());
}

void HT_Remove(benchmark::State& state, bool big)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Shuffled(Sample(Keys(count)));
    const HashTable& filled = FilledTable(count, big);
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

void Map_Add(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& keys = Keys(count);
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        for (std::size_t i = 0; i < count; ++i)
            map->emplace(keys[i], Variant(static_cast<std::int64_t>(i)));
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    Finish(state, count);
}

void Map_ItemHit(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(count));
    const Map& map = FilledMap(count);
    for (auto _ : state)
        for (const std::string& key : keys) {
            const auto it = map.find(key);
            Variant value = it == map.end() ? Variant() : it->second;
            benchmark::DoNotOptimize(value);
        }
    Finish(state, keys.size());
}

void Map_ItemMiss(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto missing = Sample(Keys(count, true));
    const Map& map = FilledMap(count);
    for (auto _ : state)
        for (const std::string& key : missing) {
            const auto it = map.find(key);
            Variant value = it == map.end() ? Variant() : it->second;
            benchmark::DoNotOptimize(value);
        }
    Finish(state, missing.size());
}

void Map_Exists(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Sample(Keys(count));
    const Map& map = FilledMap(count);
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(map.contains(key));
    Finish(state, keys.size());
}

void Map_Remove(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto keys = Shuffled(Sample(Keys(count)));
    const Map& filled = FilledMap(count);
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
    const auto& keys = Keys(100000);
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

// A million adds into 512 buckets walk chains of thousands: timed once.
BENCHMARK_CAPTURE(HT_Add, default_size, false)
    ->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_Add, default_size, false)
    ->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_Add, size_1048576, true)->SIZES;
BENCHMARK(Map_Add)->SIZES;
BENCHMARK_CAPTURE(HT_ItemHit, default_size, false)->SIZES;
BENCHMARK_CAPTURE(HT_ItemHit, size_1048576, true)->SIZES;
BENCHMARK(Map_ItemHit)->SIZES;
BENCHMARK_CAPTURE(HT_ItemMiss, default_size, false)->SIZES;
BENCHMARK_CAPTURE(HT_ItemMiss, size_1048576, true)->SIZES;
BENCHMARK(Map_ItemMiss)->SIZES;
BENCHMARK_CAPTURE(HT_Exists, default_size, false)->SIZES;
BENCHMARK_CAPTURE(HT_Exists, size_1048576, true)->SIZES;
BENCHMARK(Map_Exists)->SIZES;
BENCHMARK_CAPTURE(HT_Remove, default_size, false)->SIZES;
BENCHMARK_CAPTURE(HT_Remove, size_1048576, true)->SIZES;
BENCHMARK(Map_Remove)->SIZES;

BENCHMARK_CAPTURE(HT_SaveToDisk, cdf_plain, hffCDF, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, cdf_hashed, hffCDF, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, bin_plain, hffBIN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_SaveToDisk, bin_hashed, hffBIN, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, cdf_plain, hffCDF, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, cdf_hashed, hffCDF, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, bin_plain, hffBIN, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HT_LoadFromDisk, bin_hashed, hffBIN, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
