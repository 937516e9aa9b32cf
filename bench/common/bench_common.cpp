// Appending to CAnsiString must cost O(total) (the complexity fit should say N, not N^2); byte
// search and INI reads are measured on inputs of the sizes the programs meet.
#include "CAnsiString.h"
#include "MWin32API.h"
#include "ini.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Each iteration builds a buffer from N copies of a 36-byte piece, and Complexity fits the time
// against N.
void AppendPieces(benchmark::State& state)
{
    const std::string piece = "<span style=\"color:#ff0000\">x</span>";
    for (auto _ : state) {
        lumo::CAnsiString buffer;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            buffer.Append(piece);
        benchmark::DoNotOptimize(buffer.Length());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(piece.size()));
}
// N runs from 256 to 262144 in steps of four.
BENCHMARK(AppendPieces)->RangeMultiplier(4)->Range(256, 1 << 18)->Complexity();

void AddBytesChunks(benchmark::State& state)
{
    // From 4 to 4096 chunks of 8 KiB, that is 32 KiB to 32 MiB per buffer.
    const lumo::Bytes chunk(8192, 'a');
    for (auto _ : state) {
        lumo::CAnsiString buffer;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            buffer.AddBytes(chunk);
        benchmark::DoNotOptimize(buffer.Length());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 8192);
}
BENCHMARK(AddBytesChunks)->RangeMultiplier(4)->Range(4, 4096)->Complexity();

void FindHeaderEnd(benchmark::State& state)
{
    // N bytes of 'h' with the terminator in the last four, so the search must cross the whole
    // buffer before it matches.
    lumo::Bytes response(static_cast<std::size_t>(state.range(0)), 'h');
    const std::string end = "\r\n\r\n";
    std::copy(end.begin(), end.end(), response.end() - 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumo::FindStringInBytes(response, end));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FindHeaderEnd)->Range(1 << 10, 1 << 22);

void ReadIniKey(benchmark::State& state)
{
    char path[] = "/tmp/bench-common-XXXXXX";
    // mkstemp fills in the XXXXXX part and creates the file; the descriptor is closed because the
    // file is rewritten through ofstream.
    int fd = ::mkstemp(path);
    ::close(fd);
    {
        std::ofstream out(path);
        out << "; version information\n";
        for (int s = 0; s < 8; ++s) {
            out << "[Section" << s << "]\n";
            for (std::int64_t k = 0; k < state.range(0); ++k)
                out << "Key" << k << "=value " << k << "\n";
        }
    }
    // The last key written in the last section, Section7.
    const std::string last = "Key" + std::to_string(state.range(0) - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(lumo::ReadIniString("Section7", last, "", path));
    std::remove(path);
}
BENCHMARK(ReadIniKey)->Range(8, 1024);

} // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
