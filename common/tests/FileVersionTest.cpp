/*
 * Tests CFileSupport's version reading: parsing and comparing dotted version texts, the Version=
 * line of .dep files, the fixed version record inside PE version resources, and the version member
 * of a JSON package note in ELF images. Fixtures are written into TempFolder folders, mostly with
 * the ImageWriters helpers, and each is read back through ReadFileVersion or ReadDepFileVersion.
 * Damaged, truncated, random and oversized images must give false. ReturnsInTime runs checks that
 * could block or take too long in a forked child under an alarm, so a stall fails one check
 * instead of stopping the suite.
 */
#include "CFileSupport.h"
#include "ImageWriters.h"
#include "LumoError.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumo;
using namespace lumo::test;

namespace {

// Renders the four file version parts as dotted text, the form every expectation below compares
// against.
std::string Text(const VS_FIXEDFILEINFO& info)
{
    return info.FileVersionText();
}

// The byte vector is turned into a std::string by its range, so NUL bytes inside an image are
// kept.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// ---- version texts -------------------------------------------------------------------------------

TEST(FileVersion, ParseVersion)
{
    // The table fixes the parse rules. Each part is its leading digits, and later characters up to
    // the dot are ignored. Spaces before digits are skipped, a missing or non-numeric part is 0,
    // and parts after the fourth are dropped. A minus sign is not read, so "-3.1" gives 0.1.0.0.
    // Any part above 32767 zeroes the whole result, as "32768.1" and "1.2.99999.4" show.
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"6.4.2.17", "6.4.2.17"},   {"6.4", "6.4.0.0"},         {"7", "7.0.0.0"},
        {"", "0.0.0.0"},            {"1.2.3.4.5", "1.2.3.4"},   {"1.2.3.4x", "1.2.3.4"},
        {"12abc.3", "12.3.0.0"},    {" 5. 6", "5.6.0.0"},       {"x.2", "0.2.0.0"},
        {"32767.1", "32767.1.0.0"}, {"32768.1", "0.0.0.0"},     {"1.2.99999.4", "0.0.0.0"},
        {"1..3", "1.0.3.0"},        {"6.4.0.1\r", "6.4.0.1"},  {"-3.1", "0.1.0.0"},
    };
    for (const auto& c : cases) {
        VS_FIXEDFILEINFO info;
        info.SetFileVersion(9, 9, 9, 9);
        CFileSupport::ParseVersion(c.text, info);
        EXPECT_EQ(Text(info), c.expected) << c.text;
    }
}

TEST(FileVersion, CompareVersion)
{
    VS_FIXEDFILEINFO info;
    info.SetFileVersion(6, 4, 0, 0);
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"6.4.0.1", 4},  {"6.3.9.9", -2}, {"6.4", 0},      {"6.4.0.0", 0},   {"7.0.0.0", 1},
        {"5.9.9.9", -1}, {"6.4.1.0", 3},  {"6.4.0.0.1", 0}, {"", 0},         {" 6 .4.0.2", 4},
        {"6.5.x.0", 2},  // decided before the bad part is read
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFileSupport::CompareVersion(c.text, info), c.expected) << c.text;
    // Unlike ParseVersion, CompareVersion throws LumoError number 13 when it meets a bad part
    // (letters or an empty trailing part) before the answer is decided.
    for (const char* bad : {"6.4.x.0", "6.4.0.", "a.b.c.d"}) {
        try {
            CFileSupport::CompareVersion(bad, info);
            ADD_FAILURE() << bad << " gave no error";
        } catch (const LumoError& error) {
            EXPECT_EQ(error.Number(), 13) << bad;
        }
    }
    // 40000 is above the 32767 that ParseVersion accepts, but SetFileVersion stores it, and the
    // comparison reads the stored word as unsigned, so 39999 is older at part 1.
    VS_FIXEDFILEINFO high;
    high.SetFileVersion(40000, 0, 0, 0); // words are unsigned
    EXPECT_EQ(CFileSupport::CompareVersion("39999.0.0.0", high), -1);
}

TEST(FileVersion, RecordHelpers)
{
    VS_FIXEDFILEINFO info;
    // Each 32-bit word holds two parts, the high half first: 0x00060004 is major 6 and minor 4,
    // and 0x00020011 is build 2 and revision 0x11 = 17.
    info.dwFileVersionMS = 0x00060004;
    info.dwFileVersionLS = 0x00020011;
    EXPECT_EQ(info.Major(), 6);
    EXPECT_EQ(info.Minor(), 4);
    EXPECT_EQ(info.Build(), 2);
    EXPECT_EQ(info.Revision(), 17);
    // Each setter changes one part and leaves the other three, as the resulting text shows.
    info.SetMajor(32767);
    info.SetRevision(1);
    EXPECT_EQ(Text(info), "32767.4.2.1");
}

// ---- .dep files ----------------------------------------------------------------------------------

TEST(FileVersion, DepFiles)
{
    TempFolder folder;
    // From these rows: the first line that starts with Version= at column 0 counts, in any letter
    // case, and CR line ends and a missing final newline are accepted. The extension matches
    // case-blind. An empty value is found and gives 0.0.0.0. When no such line exists the result
    // is false, only the major part is set to 32767, and the seeded 9.9.9 remain.
    struct {
        const char* name;
        std::string content;
        bool found;
        const char* expected;
    } cases[] = {
        {"x.dep", "version=1.2.3.4\n", true, "1.2.3.4"},
        {"crlf.DEP", "[Version]\r\nName=lstub\r\nVERSION=2.0\r\nVersion=3.0\r\n", true, "2.0.0.0"},
        {"noline.dep", "Name=lstub\nUses=x\n", false, "32767.9.9.9"},
        {"indented.dep", "  Version=1.0\n", false, "32767.9.9.9"},
        {"empty.dep", "", false, "32767.9.9.9"},
        {"bare.dep", "Version=", true, "0.0.0.0"},
        {"last.dep", "a\nVersion=5.6.7.8", true, "5.6.7.8"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File(c.name);
        WriteFile(path, c.content);
        // ReadFileVersion must send .dep files down the same path as ReadDepFileVersion, so both
        // calls are checked against one expectation.
        for (bool direct : {false, true}) {
            VS_FIXEDFILEINFO info;
            info.SetFileVersion(9, 9, 9, 9);
            bool found = direct ? CFileSupport::ReadDepFileVersion(path, info)
                                : CFileSupport::ReadFileVersion(path, info);
            EXPECT_EQ(found, c.found) << c.name;
            EXPECT_EQ(Text(info), c.expected) << c.name;
        }
    }
    // Only the .dep extension makes a text file a dependency file.
    const std::string text = folder.File("x.txt");
    WriteFile(text, "Version=1.2.3.4\n");
    VS_FIXEDFILEINFO info;
    EXPECT_FALSE(CFileSupport::ReadFileVersion(text, info));
    EXPECT_EQ(Text(info), "0.0.0.0");
    // A missing .dep file still takes the dependency path: false, with the major part set to
    // 32767.
    EXPECT_FALSE(CFileSupport::ReadFileVersion(folder.File("missing.dep"), info));
    EXPECT_EQ(info.Major(), 32767);
}

// Runs check in a child process that is ended after 10 s; true when it held and returned in time.
bool ReturnsInTime(const std::function<bool()>& check, unsigned seconds = 10)
{
    // The alarm's default action ends the child by signal, so a hang shows up as not WIFEXITED and
    // gives false. A failed fork (pid -1) also gives false. _exit leaves without running exit
    // handlers or flushing the copied stdio buffers a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileVersion, OddFilesGiveFalseWithoutWaiting)
{
    TempFolder folder;
    // Opening a FIFO for reading blocks until a writer appears, so a reader that opened these
    // without checking the file type would hang until the child's alarm ends it.
    ASSERT_EQ(::mkfifo(folder.File("fifo.dep").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.File("fifo.exe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.File("folder.dep").c_str(), 0700), 0);
    WriteFile(folder.File("real.dep"), "Version=1.2.3.4\n");
    struct {
        std::string path;
        bool dep; // ReadDepFileVersion, else ReadFileVersion
    } cases[] = {
        {folder.File("fifo.dep"), true},
        {folder.File("fifo.dep"), false},
        {folder.File("fifo.exe"), false},
        {folder.File("folder.dep"), true},
        {folder.File("folder.dep"), false},
        // A NUL would make the system open the file before it.
        {folder.File("real.dep") + std::string(1, '\0') + ".dep", true},
        {folder.File("real.dep") + std::string(1, '\0') + ".dep", false},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ReturnsInTime([&] {
            VS_FIXEDFILEINFO info;
            info.SetFileVersion(9, 9, 9, 9);
            const bool found = c.dep ? CFileSupport::ReadDepFileVersion(c.path, info)
                                     : CFileSupport::ReadFileVersion(c.path, info);
            // The record may stay as seeded, or only its major part may be set to 32767 as on a
            // .dep miss; any other change fails the case.
            return !found && (Text(info) == "9.9.9.9" || Text(info) == "32767.9.9.9");
        })) << c.path.substr(folder.Path().size()) << (c.dep ? " (dep)" : "");
    }
}

// ---- PE images -----------------------------------------------------------------------------------

class PeVersion : public testing::TestWithParam<PeOptions> {};

TEST_P(PeVersion, ReadsTheFixedRecord)
{
    TempFolder folder;
    const std::string path = folder.File("lstub.exe");
    // MakePeImage ends the file exactly where the version block ends, so the reader needs every
    // byte of it.
    WriteBytes(path, MakePeImage(GetParam()));
    VS_FIXEDFILEINFO info;
    ASSERT_TRUE(CFileSupport::ReadFileVersion(path, info));
    EXPECT_EQ(Text(info), "6.4.2.17");
    // The other fields equal what MakePeImage writes, so the whole fixed record is copied, not
    // just the version words.
    EXPECT_EQ(info.dwSignature, VS_FIXEDFILEINFO::Signature);
    EXPECT_EQ(info.dwProductVersionMS, 0x00060004u);
    EXPECT_EQ(info.dwFileOS, 0x40004u);
    EXPECT_EQ(info.dwFileType, 1u);
    // The text is newer only at the fourth part, so the result is 4.
    EXPECT_EQ(CFileSupport::CompareVersion("6.4.2.18", info), 4);
}

// Only the layout varies; the version data keeps PeOptions' defaults, so every instance expects
// 6.4.2.17.
PeOptions Pe(bool wide, bool named, bool otherType, bool code)
{
    PeOptions options;
    options.wide = wide;
    options.namedEntryFirst = named;
    options.otherTypeFirst = otherType;
    options.codeSectionFirst = code;
    return options;
}

// Six layouts: each width plain, each width with every decoy and the code section first, and two
// mixed cases.
INSTANTIATE_TEST_SUITE_P(Layouts, PeVersion,
                         testing::Values(Pe(false, false, false, false), Pe(true, false, false, false),
                                         Pe(false, true, true, true), Pe(true, true, true, true),
                                         Pe(false, false, true, false), Pe(true, true, false, true)));

TEST(FileVersion, PeWithoutVersionResource)
{
    TempFolder folder;
    // With only the icon type in the root and no RT_VERSION entry, the lookup finds nothing.
    PeOptions options;
    options.withVersion = false;
    options.otherTypeFirst = true;
    const std::string path = folder.File("plain.exe");
    WriteBytes(path, MakePeImage(options));
    VS_FIXEDFILEINFO info;
    info.SetFileVersion(1, 1, 1, 1);
    EXPECT_FALSE(CFileSupport::ReadFileVersion(path, info));
    EXPECT_EQ(Text(info), "1.1.1.1"); // untouched
}

// The largest tables a PE header can declare: 65,535 sections, the resources in the last one,
// and a root directory of 131,070 entries none of which is RT_VERSION. Looking the entries up one
// by one through the section table would take hours; the answer must come while a user waits.
TEST(FileVersion, LargestPeTablesAnswerWithoutDelay)
{
    // The header sits at 0x80. The optional header follows the 4-byte signature and 20-byte COFF
    // header at 152, and the section table follows the 224-byte PE32 optional header at 376.
    constexpr std::uint32_t Sections = 65535, Entries = 2 * 65535, PeOffset = 0x80;
    constexpr std::uint32_t Optional = PeOffset + 4 + 20, Table = Optional + 224;
    // The resource data starts right after the 40-byte section headers. The file is therefore
    // about 3.7 MB: 376 + 40 × 65,535 + 16 + 8 × 131,070 bytes.
    constexpr std::uint32_t RawOffset = Table + 40 * Sections, ResourceRva = 0x100000;
    ImageBuffer image;
    image.Put(0, 0x5A4D, 2);
    image.Put(0x3C, PeOffset, 4);
    image.Put(PeOffset, 0x00004550, 4);
    image.Put(PeOffset + 4, 0x14C, 2);
    image.Put(PeOffset + 6, Sections, 2);
    image.Put(PeOffset + 20, 224, 2);
    image.Put(Optional, 0x10B, 2);
    // Offset 92 holds the count of data directories. The resource directory is the third one, 16
    // bytes into the table at offset 96, with its size covering the 16-byte root header and 8
    // bytes per entry.
    image.Put(Optional + 92, 16, 4);
    image.Put(Optional + 96 + 16, ResourceRva, 4);
    image.Put(Optional + 96 + 20, 16 + 8 * Entries, 4);
    // These sections have zero sizes, so none of them contains the resource RVA, even section 255,
    // whose start 0x1000 × 256 equals it. Only the last section maps it.
    for (std::uint32_t i = 0; i + 1 < Sections; ++i)
        image.Put(Table + 40 * i + 12, 0x1000 + 0x1000 * i, 4); // no file data
    const std::uint32_t last = Table + 40 * (Sections - 1);
    image.Put(last + 12, ResourceRva, 4);
    image.Put(last + 16, 16 + 8 * Entries, 4);
    image.Put(last + 20, RawOffset, 4);
    // 65,535 named plus 65,535 id entries make the 131,070 entries that the declared size allows
    // for.
    image.Put(RawOffset + 12, 65535, 2);
    image.Put(RawOffset + 14, 65535, 2);
    for (std::uint32_t i = 0; i < Entries; ++i)
        image.Put(RawOffset + 16 + 8 * i, 3, 4); // RT_ICON
    TempFolder folder;
    const std::string path = folder.File("tables.exe");
    WriteBytes(path, image.bytes);
    // Sixty seconds bound the whole read; it must end with false within that time.
    EXPECT_TRUE(ReturnsInTime([&] {
        VS_FIXEDFILEINFO info;
        return !CFileSupport::ReadFileVersion(path, info);
    }, 60));
}

// An ELF image whose 65,535 section headers and 65,535 program headers all name the same
// megabyte of notes of another owner: the notes are not read 131,070 times over.
TEST(FileVersion, LargestElfTablesAnswerWithoutDelay)
{
    // The 64-byte header is followed by 65,535 section headers of 64 bytes, then 65,535 program
    // headers of 56 bytes, then the shared notes.
    constexpr std::uint64_t Count = 65535, SectionTable = 64, ProgramTable = SectionTable + 64 * Count;
    constexpr std::uint64_t Notes = ProgramTable + 56 * Count, NotesSize = 1 << 20;
    ImageBuffer image;
    image.AddText("\x7F" "ELF");
    image.Put(4, 0x010102, 3); // 64-bit, little-endian, version 1
    image.Put(16, 2, 2);
    image.Put(18, 0x3E, 2);
    image.Put(20, 1, 4);
    // Offsets 32 and 40 hold the program and section table offsets, and 52 to 60 hold the header
    // size and the entry sizes and counts of both tables.
    image.Put(32, ProgramTable, 8);
    image.Put(40, SectionTable, 8);
    image.Put(52, 64, 2);
    image.Put(54, 56, 2);
    image.Put(56, Count, 2);
    image.Put(58, 64, 2);
    image.Put(60, Count, 2);
    for (std::uint64_t i = 0; i < Count; ++i) {
        image.Put(SectionTable + 64 * i + 4, 7, 4); // SHT_NOTE
        image.Put(SectionTable + 64 * i + 24, Notes, 8);
        image.Put(SectionTable + 64 * i + 32, NotesSize, 8);
        image.Put(ProgramTable + 56 * i, 4, 4); // PT_NOTE
        image.Put(ProgramTable + 56 * i + 8, Notes, 8);
        image.Put(ProgramTable + 56 * i + 32, NotesSize, 8);
    }
    // Each 16-byte note has a 4-byte owner name, an empty description and type 1, so the megabyte
    // holds 65,536 notes and none of them is a package note.
    for (std::uint64_t at = Notes; at < Notes + NotesSize; at += 16) {
        image.Put(at, 4, 4);
        image.Put(at + 8, 1, 4);
        image.Put(at + 12, 0x00554E47, 4); // "GNU"
    }
    TempFolder folder;
    const std::string path = folder.File("notes");
    WriteBytes(path, image.bytes);
    // Walking the megabyte once per header entry would mean scanning 131,070 MiB, far beyond the
    // 20 seconds allowed.
    EXPECT_TRUE(ReturnsInTime([&] {
        VS_FIXEDFILEINFO info;
        return !CFileSupport::ReadFileVersion(path, info);
    }, 20));
}

// Every truncation of a valid image, and every single byte set to 0x00 or 0xFF, gives a clean
// answer: false for truncations, never a crash or a read outside the file (the sanitizer build
// watches the latter).
TEST(FileVersion, TruncatedAndDamagedPeImages)
{
    TempFolder folder;
    const std::string path = folder.File("damaged.exe");
    for (bool wide : {false, true}) {
        const std::vector<std::uint8_t> image = MakePeImage(Pe(wide, true, true, true));
        WriteBytes(path, image);
        // The file is patched in place through one descriptor, so each change costs a single write
        // instead of rewriting the whole image.
        int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        int found = 0;
        for (std::size_t at = 0; at < image.size(); ++at) {
            for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                // Each position is overwritten with 0x00 and then 0xFF, with a read after each
                // write, and the original byte is written back before the next position.
                ASSERT_EQ(::pwrite(fd, &value, 1, static_cast<off_t>(at)), 1);
                VS_FIXEDFILEINFO info;
                found += CFileSupport::ReadFileVersion(path, info) ? 1 : 0;
            }
            ASSERT_EQ(::pwrite(fd, &image[at], 1, static_cast<off_t>(at)), 1);
        }
        EXPECT_GT(found, 0); // most bytes (padding, other fields) do not matter
        // Lengths shrink from full size down to 0. Since the image ends with the version block,
        // every cut removes part of it and must give false.
        for (std::size_t length = image.size(); length-- > 0;) {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
            VS_FIXEDFILEINFO info;
            EXPECT_FALSE(CFileSupport::ReadFileVersion(path, info)) << "length " << length;
        }
        ::close(fd);
    }
}

TEST(FileVersion, GarbageImages)
{
    TempFolder folder;
    const std::string path = folder.File("garbage.exe");
    // A fixed seed makes every round repeatable, so a failing round number can be replayed.
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        // Sizes range from 0 to 2047 bytes, so some rounds are empty or too short for any header.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(random() % 2048));
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        // Give most of them a believable start so that the parsers get past the magic numbers.
        if (bytes.size() >= 0x100 && round % 3 == 0) {
            bytes[0] = 'M';
            bytes[1] = 'Z';
            // e_lfanew = 0x40 puts the PE signature right after the DOS header. 0x58 (0x40 + 24)
            // is the optional header magic, 0x10B or 0x20B by round parity.
            bytes[0x3C] = 0x40;
            bytes[0x3D] = bytes[0x3E] = bytes[0x3F] = 0;
            bytes[0x40] = 'P';
            bytes[0x41] = 'E';
            bytes[0x42] = bytes[0x43] = 0;
            bytes[0x58] = 0x0B;
            bytes[0x59] = static_cast<std::uint8_t>(round % 2 ? 0x01 : 0x02);
        } else if (bytes.size() >= 64 && round % 3 == 1) {
            bytes[0] = 0x7F;
            bytes[1] = 'E';
            bytes[2] = 'L';
            bytes[3] = 'F';
            // The class byte (1 or 2) and the data byte (1 or 2) vary with the round, covering
            // both widths and both byte orders.
            bytes[4] = static_cast<std::uint8_t>(1 + round % 2);
            bytes[5] = static_cast<std::uint8_t>(1 + (round / 2) % 2);
        }
        WriteBytes(path, bytes);
        VS_FIXEDFILEINFO info;
        // Random contents are expected never to form a complete version resource or package note,
        // so every round must give false.
        EXPECT_FALSE(CFileSupport::ReadFileVersion(path, info)) << "round " << round;
    }
}

// ---- ELF images ----------------------------------------------------------------------------------

TEST(FileVersion, LinkedProgramWithPackageMetadata)
{
    VS_FIXEDFILEINFO info;
    // LUMO_VERSION_FIXTURE names a linked program that carries the package metadata. Its product
    // version's low word must match the file version's.
    ASSERT_TRUE(CFileSupport::ReadFileVersion(LUMO_VERSION_FIXTURE, info));
    EXPECT_EQ(Text(info), "6.4.2.17");
    EXPECT_EQ(info.dwSignature, VS_FIXEDFILEINFO::Signature);
    EXPECT_EQ(info.dwProductVersionLS, info.dwFileVersionLS);
}

TEST(FileVersion, TruncatedLinkedProgram)
{
    const std::string original = ReadFile(LUMO_VERSION_FIXTURE);
    ASSERT_GT(original.size(), 1000u);
    TempFolder folder;
    const std::string path = folder.File("cut");
    WriteFile(path, original);
    // The section header table comes last, so every truncation loses part of it.
    for (std::size_t length = original.size(); length-- > 0;) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        VS_FIXEDFILEINFO info;
        EXPECT_FALSE(CFileSupport::ReadFileVersion(path, info)) << "length " << length;
    }
}

// One row holds the layout flags and notes passed to MakeElfImage, whether a version must be
// found, and the expected text when it is.
struct ElfCase {
    const char* name;
    bool wide, bigEndian, sections, segments;
    std::vector<ElfNote> notes;
    bool found;
    const char* expected;
};

class ElfVersion : public testing::TestWithParam<ElfCase> {};

TEST_P(ElfVersion, ReadsThePackageNote)
{
    const ElfCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.File("image");
    ElfOptions options{c.wide, c.bigEndian, c.sections, c.segments, c.notes};
    const std::vector<std::uint8_t> image = MakeElfImage(options);
    WriteBytes(path, image);
    VS_FIXEDFILEINFO info;
    EXPECT_EQ(CFileSupport::ReadFileVersion(path, info), c.found);
    if (c.found) {
        EXPECT_EQ(Text(info), c.expected);
    }

    // After the full image, every shorter length must give false, whether the cut lands in the
    // notes or in the section header table written last.
    for (std::size_t length = image.size(); length-- > 0;) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
        VS_FIXEDFILEINFO cut;
        EXPECT_FALSE(CFileSupport::ReadFileVersion(path, cut)) << "length " << length;
    }
}

// A note of another owner with a 20-byte description, placed before the package note in some rows
// to show the reader walks past it.
const ElfNote GnuNote{"GNU", 3, std::string(20, '\x11')};
// Only the top-level version member matters. Its value is read like a version text.
const std::string Json = R"({"type":"rpm","name":"lstub","version":"6.4.2.17","osCpe":"x"})";

INSTANTIATE_TEST_SUITE_P(
    Table, ElfVersion,
    testing::Values(
        ElfCase{"Wide", true, false, true, true, {PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"Narrow", false, false, true, true, {PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"BigEndian", true, true, true, true, {PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"NarrowBigEndian", false, true, true, false, {PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"SegmentsOnly", true, false, false, true, {GnuNote, PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"AfterOtherNotes", true, false, true, false, {GnuNote, PackageNote(Json)}, true, "6.4.2.17"},
        ElfCase{"NestedMembersFirst", true, false, true, true,
                {PackageNote(R"( { "deps" : {"version":"9.9"}, "list":[1,{"a":[]},"x"], "t":true, "version" : "1.2" } )")},
                true, "1.2.0.0"},
        ElfCase{"EscapedText", true, false, true, true,
                {PackageNote(R"({"name":"a\"b\\c\u0041","version":"3\u002e4.5"})")}, true, "3.4.5.0"},
        ElfCase{"NumberVersion", true, false, true, true, {PackageNote(R"({"version":7.1})")}, true, "7.1.0.0"},
        ElfCase{"VersionTooBig", true, false, true, true, {PackageNote(R"({"version":"70000.1"})")}, true, "0.0.0.0"},
        ElfCase{"NoVersionMember", true, false, true, true, {PackageNote(R"({"type":"deb","name":"x"})")}, false, ""},
        ElfCase{"VersionNotText", true, false, true, true, {PackageNote(R"({"version":{"v":"1"}})")}, false, ""},
        ElfCase{"BrokenJson", true, false, true, true, {PackageNote(R"({"version":"1.2")")}, false, ""},
        ElfCase{"NotAnObject", true, false, true, true, {PackageNote(R"(["version","1.2"])")}, false, ""},
        ElfCase{"WrongOwner", true, false, true, true, {{"FDX", 0xCAFE1A7Eu, Json + '\0'}}, false, ""},
        ElfCase{"WrongType", true, false, true, true, {{"FDO", 1, Json + '\0'}}, false, ""},
        ElfCase{"NoNotes", true, false, true, true, {}, false, ""},
        ElfCase{"OnlyOtherNotes", false, false, true, true, {GnuNote}, false, ""}),
    [](const testing::TestParamInfo<ElfCase>& info) { return info.param.name; });

TEST(FileVersion, DeepJsonIsRefused)
{
    TempFolder folder;
    const std::string path = folder.File("deep");
    // 100,000 nested arrays come before the top-level version member. The reader must refuse the
    // note instead of following the nesting, so even the valid version is not reported.
    std::string json = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"version":"1.0"})";
    ElfOptions options;
    options.notes = {PackageNote(json)};
    WriteBytes(path, MakeElfImage(options));
    VS_FIXEDFILEINFO info;
    EXPECT_FALSE(CFileSupport::ReadFileVersion(path, info)); // no stack exhaustion either
}

} // namespace
