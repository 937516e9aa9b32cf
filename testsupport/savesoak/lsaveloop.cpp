// lsaveloop: saves a hash table or an INI section over and over, for scripts/soak to kill at random
// moments and then check that the file is one of the two contents whole.
//
//   lsaveloop hashtable|ini expect DIR   writes the two contents, as complete saves make them, to
//                                        DIR/a and DIR/b
//   lsaveloop hashtable|ini loop FILE    saves b, a, b, a, ... into FILE (which holds a) until killed
//
// The two contents are a few hundred kilobytes, so that a kill often lands inside a write.
#include "HashTable.h"
#include "Variant.h"
#include "ini.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int Entries = 6000;

// The text of entry i in content `which` ('a' or 'b'): the two differ in every value.
std::string ValueOf(char which, int i)
{
    std::string value = "room " + std::to_string(i) + " of " + which + ": ";
    for (int k = 0; k < 4; ++k)
        value += std::to_string((i * 7919 + k * 104729 + which) % 1000003) + (which == 'a' ? ";" : ",");
    return value;
}

bool SaveHashTable(char which, const std::string& file)
{
    lumo::HashTable table;
    table.SetSize(4096);
    for (int i = 0; i < Entries; ++i)
        table.Add("key" + std::to_string(i), lumo::Variant(ValueOf(which, i)));
    if (table.SaveToDisk(file, lumo::hffBIN).IsEmpty())
        return true;
    std::fprintf(stderr, "lsaveloop: %s\n", table.LastFileError().c_str());
    return false;
}

bool SaveIni(char which, const std::string& file)
{
    std::vector<lumo::Variant> lines;
    lines.reserve(Entries);
    for (int i = 0; i < Entries; ++i)
        lines.emplace_back("Room" + std::to_string(i) + "=" + ValueOf(which, i));
    lumo::WriteIniSection("Rooms", lumo::Variant(lumo::VariantArray(std::move(lines))), file);
    // The INI layer reports nothing; a save that left no file is the failure it can show.
    return std::filesystem::exists(file);
}

bool Save(const std::string& kind, char which, const std::string& file)
{
    return kind == "hashtable" ? SaveHashTable(which, file) : SaveIni(which, file);
}

std::string Contents(const std::string& file)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

int Usage()
{
    std::fprintf(stderr, "usage: lsaveloop hashtable|ini expect DIR\n"
                         "       lsaveloop hashtable|ini loop FILE\n");
    return 64;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return Usage();
    const std::string kind = argv[1];
    const std::string mode = argv[2];
    const std::string path = argv[3];
    if (kind != "hashtable" && kind != "ini")
        return Usage();

    if (mode == "expect") {
        // a on an empty folder, then b over a, then a over b again: the last must give a back,
        // since the loop saves each content over the other.
        const std::string a = path + "/a", b = path + "/b", again = path + "/a-again";
        std::error_code ec;
        std::filesystem::remove(a, ec);
        if (!Save(kind, 'a', a))
            return 1;
        std::filesystem::copy_file(a, b, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || !Save(kind, 'b', b))
            return 1;
        std::filesystem::copy_file(b, again, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec || !Save(kind, 'a', again))
            return 1;
        if (Contents(again) != Contents(a) || Contents(a) == Contents(b)) {
            std::fprintf(stderr, "lsaveloop: the saves of a and b do not alternate cleanly\n");
            return 1;
        }
        std::filesystem::remove(again, ec);
        return 0;
    }
    if (mode == "loop") {
        for (char which = 'b';; which = which == 'a' ? 'b' : 'a')
            if (!Save(kind, which, path))
                return 1;
    }
    return Usage();
}
