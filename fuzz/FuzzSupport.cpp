#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace lumo::fuzz {

std::vector<std::size_t> CutPoints(std::uint32_t seed, std::size_t length)
{
    std::vector<std::size_t> cuts;
    if (length == 0)
        return cuts;
    // A small linear congruential sequence: enough variety, and reproducible from the input.
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t at = 0;
    const std::size_t maxStep = (seed & 7) == 0 ? 1 : (seed & 0xFF) + 1;
    while (at < length) {
        state = state * 1664525u + 1013904223u;
        at += 1 + (state >> 8) % maxStep;
        if (at < length)
            cuts.push_back(at);
    }
    return cuts;
}

const std::string& TempFolder()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        // Removed at a normal exit, so that replay runs leave nothing behind; after a crash the
        // files stay for a look.
        // (The handler keeps its own copy: the static below is destroyed before it runs.)
        static const std::string* removeAtExit = new std::string(pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*removeAtExit, ignored);
        });
        return pattern;
    }();
    return folder;
}

bool WriteFile(const std::string& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out);
}

bool HasControlByte(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace lumo::fuzz
