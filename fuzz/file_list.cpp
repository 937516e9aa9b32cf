// Package file lists (lsetup.lst): the list reader on the input, and for every entry the
// destination its folder field names, which must stay inside the folder the field's token (or
// literal folder) stands for, plus the replace and registration fields.
#include "FuzzSupport.h"
#include "UpdatePackage.h"

#include <filesystem>
#include <string>

using namespace lumo;

namespace {

// True when `path` is `base` or lies below it, read as folder names without following links.
bool Inside(const std::string& path, const std::string& base)
{
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(base);
    return !relative.empty() && *relative.begin() != "..";
}

void CheckDestination(const FileListEntry& entry, const std::string& app, const std::string& sys,
                      const std::string& win)
{
    const std::string& field2 = entry.fields[1];
    const std::optional<std::string> folder = DestinationFolder(field2, app, sys, win);
    if (!folder)
        return;
    FUZZ_CHECK(!folder->empty() && folder->back() == '/', "a destination folder without its separator");
    FUZZ_CHECK(!fuzz::HasControlByte(*folder), "a control byte in a destination folder");
    const std::string target = *folder + entry.name;
    const std::filesystem::path normal = std::filesystem::path(target).lexically_normal();
    FUZZ_CHECK(normal == std::filesystem::path(target), "a destination with \".\", \"..\" or empty folder names");
    if (field2.find('%') != std::string::npos) {
        const std::string token = field2.substr(0, field2.find('\\'));
        const std::string& base = token == "%SYS%" ? sys : token == "%WIN%" ? win : app;
        FUZZ_CHECK(Inside(target, base), "a destination outside the folder of its token");
    } else {
        FUZZ_CHECK((target.front() == '/') == (field2.front() == '/' || field2.front() == '\\'),
                   "a literal folder changed between relative and absolute");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    const std::uint8_t known = in.Byte(); // which of the three folders are known
    // Folders as the loader has them: without "." or empty names (whatever TMPDIR looks like).
    const std::string temp = std::filesystem::path(fuzz::TempFolder()).lexically_normal().string();
    const std::string app = known & 1 ? temp + "/app" : "";
    const std::string sys = known & 2 ? temp + "/sys/" : "";
    const std::string win = known & 4 ? temp + "/win/" : "";

    const std::string list = temp + "/lsetup.lst";
    FUZZ_CHECK(fuzz::WriteFile(list, in.Rest()), "cannot write the file list");
    const std::vector<FileListEntry> entries = ReadFileList(list);
    for (const FileListEntry& entry : entries) {
        FUZZ_CHECK(IsSafeFileName(entry.name), "an unsafe name in the file list taken");
        FUZZ_CHECK(entry.fields.size() >= 5, "an entry with fewer than five fields taken");
        CheckDestination(entry, app, sys, win);

        const ReplaceMode mode = ReplaceModeOf(entry.fields[4]);
        FUZZ_CHECK(ShouldInstall(mode, false, -1), "a missing file not installed");
        FUZZ_CHECK(ShouldInstall(mode, true, 1) == (mode != ReplaceMode::OnlyWhenMissing),
                   "a newer packaged file refused other than by the only-when-missing mode");
        if (WantsRegistration(entry.fields[2]))
            FUZZ_CHECK(NumericValue(entry.fields[2]) == 1.0, "registration asked by something else than 1");
    }
    return 0;
}
