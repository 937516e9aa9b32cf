// Cabinets: the input is an update package, from which the loader's extraction takes the file
// list and every member by its name. A member is written whole under the name asked for or not at
// all, nothing else appears in the destination folder, and the folder is emptied after each input.
#include "CodePage.h"
#include "FuzzSupport.h"
#include "UpdatePackage.h"

#include <mspack.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace lumo;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxMembers = 16;

struct Member {
    std::string name;
    std::uint32_t length;
};

// The members as libmspack lists them; none when it cannot open the cabinet.
std::vector<Member> ListMembers(const std::string& cabPath)
{
    std::vector<Member> members;
    mscab_decompressor* cabd = mspack_create_cab_decompressor(nullptr);
    FUZZ_CHECK(cabd, "no cabinet decompressor");
    if (mscabd_cabinet* cabinet = cabd->open(cabd, cabPath.c_str())) {
        for (mscabd_file* file = cabinet->files; file; file = file->next)
            members.push_back({file->filename, file->length});
        cabd->close(cabd, cabinet);
    }
    mspack_destroy_cab_decompressor(cabd);
    return members;
}

// The length of the member that a name picks: the first of that name in any case.
std::optional<std::uint32_t> LengthOf(const std::vector<Member>& members, const std::string& name)
{
    for (const Member& m : members)
        if (EqualsNoCase(m.name, name))
            return m.length;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path temp = fuzz::TempFolder();
    const fs::path package = temp / "Temp";
    const fs::path out = temp / "out";
    std::error_code ec;
    fs::create_directories(package, ec);
    const std::string cab = "6.4.0.0.cab";
    FUZZ_CHECK(fuzz::WriteFile((package / cab).string(),
                               {reinterpret_cast<const char*>(data), size}),
               "cannot write the cabinet");
    const std::string source = package.string() + "/";

    // What the loader asks for first, then every member under a name of ours, in a folder that
    // has to be made on the way for every other one.
    const std::vector<Member> members = ListMembers((package / cab).string());
    std::vector<std::string> names{"lsetup.lst"};
    for (std::size_t i = 0; i < members.size() && i < MaxMembers; ++i)
        names.push_back(members[i].name);
    std::set<fs::path> written;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path destination = out / (i % 2 ? "sub" + std::to_string(i) : "") / ("m" + std::to_string(i));
        const bool ok = ExtractFileFromCab(cab, "@" + names[i], destination.string(), 1, source);
        FUZZ_CHECK(ok == fs::is_regular_file(destination), "written, and no file (or the other way round)");
        if (ok) {
            const std::optional<std::uint32_t> length = LengthOf(members, names[i]);
            FUZZ_CHECK(length && fs::file_size(destination) == *length, "a member written with another length");
            written.insert(destination);
        }
    }

    // Nothing but the members asked for (and the folders made for them) in the destination folder.
    if (fs::exists(out)) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
            if (entry.is_directory())
                continue;
            FUZZ_CHECK(written.count(entry.path()) == 1, "a file the extraction was not asked for");
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(temp))
        FUZZ_CHECK(entry.path() == package || entry.path() == out, "a file beside the destination folder");
    for (const fs::directory_entry& entry : fs::directory_iterator(package))
        FUZZ_CHECK(entry.path().filename() == cab, "a file beside the cabinet");
    fs::remove_all(out, ec);
    fs::remove(package / cab, ec);
    return 0;
}
