#include "IniDocument.h"
#include "LumoError.h"
#include "PrivateProfile.h"
#include "TempFolder.h"
#include "ini.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lumo;
using lumo::test::ReadFile;
using lumo::test::TempFolder;
using lumo::test::WriteFile;

namespace {

// Packs many edge cases into one file with CRLF endings: keys and sections that differ only in
// case, a name with no "=", an unmatched quote, a non-ASCII section name, and a final header
// without "]" followed by a line with no ending. The expected key and section lists in the tests
// below depend on this exact order of lines.
const std::string Sample = "; settings of the client\r\n"
                           "[General]\r\n"
                           "  Version = 6.4.0.1  \r\n"
                           "Quoted=\"  spaced  \"\r\n"
                           "OneQuote=\"abc\r\n"
                           "Empty=\r\n"
                           "NoEquals\r\n"
                           "dup=first\r\n"
                           "DUP=second\r\n"
                           ";Hidden=comment\r\n"
                           "Eq=a=b\r\n"
                           "\tTabbed\t=\tvalue\t\r\n"
                           "\r\n"
                           "[general]\r\n"
                           "Late=hidden\r\n"
                           "\r\n"
                           "[ Other ]\r\n"
                           "Key=other\r\n"
                           "[\xC9tat]\r\n"
                           "cl\xE9=accent\r\n"
                           "[broken\r\n"
                           "after=broken";

// Flattens an array Variant into its element texts. A non-array, such as the empty result for a
// missing section, gives an empty vector, so the tests can compare either result against a list.
std::vector<std::string> Texts(const Variant& value)
{
    std::vector<std::string> texts;
    if (!value.IsArray())
        return texts;
    for (const Variant& element : value.Array().Elements())
        texts.push_back(element.Text());
    return texts;
}

class IniFile : public testing::Test {
protected:
    // The hook counts each beep into beeps. TearDown resets it to an empty hook so the lambda,
    // which captures this fixture, is not called after the fixture is gone.
    void SetUp() override { SetBeepHook([this] { ++beeps; }); }
    void TearDown() override { SetBeepHook({}); }

    // Writes content into this test's folder and returns the full path. Two calls with the same
    // name write the same file, so tests that need several files pass distinct names.
    std::string Make(const std::string& content, const std::string& name = "test.ini")
    {
        std::string path = folder.File(name);
        WriteFile(path, content);
        return path;
    }
    // Returns the sorted names in the test folder, so tests can show a write left no extra files
    // beside its target.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    int beeps = 0;
};

// ---- reading ---------------------------------------------------------------------------------

struct ReadCase {
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(IniFile, ReadIniStringFollowsProfileRules)
{
    const std::string path = Make(Sample);
    const ReadCase cases[] = {
        {"General", "Version", "6.4.0.1"},   // blanks around names and values
        {"GENERAL", "version", "6.4.0.1"},   // any letter case
        {" General ", " Version ", "6.4.0.1"}, // blanks around the names asked for
        {"General", "Quoted", "  spaced  "}, // quotes removed, blanks inside kept
        {"General", "OneQuote", "\"abc"},    // unmatched quote stays
        {"General", "Empty", "DEF"},         // empty value reads as the default
        {"General", "NoEquals", "DEF"},      // a bare name has no value
        {"General", "dup", "first"},         // the first key wins
        {"General", ";Hidden", "DEF"},       // comments are no keys
        {"General", "Hidden", "DEF"},
        {"General", "Eq", "a=b"},            // only the first "=" separates
        {"General", "Tabbed", "value"},
        {"General", "Late", "DEF"},          // the first section wins
        {"Other", "Key", "other"},
        {"\xE9TAT", "CL\xC9", "accent"},     // Windows-1252 letters fold too
        {"broken", "after", "DEF"},          // a header without "]" opens no section
        {"General", "Missing", "DEF"},
        {"Missing", "Version", "DEF"},
    };
    // The section and key are printed on failure so the failing row of the table can be
    // identified.
    for (const ReadCase& c : cases)
        EXPECT_EQ(ReadIniString(c.section, c.key, "DEF", path), c.expected) << c.section << "/" << c.key;
    // A missing file and a path that names a folder both yield the default rather than an error.
    EXPECT_EQ(ReadIniString("General", "Version", "DEF", folder.File("absent.ini")), "DEF");
    EXPECT_EQ(ReadIniString("General", "Version", "DEF", folder.Path()), "DEF"); // a folder
}

// Reads the long value before the short and empty ones. A result built from a reused buffer
// without its new length would then show leftover bytes of "abcdefgh".
TEST_F(IniFile, ValueAfterEmptyOneIsNotLeftOver)
{
    const std::string path = Make("[S]\nLong=abcdefgh\nShort=x\nEmpty=\n");
    EXPECT_EQ(ReadIniString("S", "Long", "", path), "abcdefgh");
    EXPECT_EQ(ReadIniString("S", "Short", "", path), "x");
    EXPECT_EQ(ReadIniString("S", "Empty", "d", path), "d");
}

TEST_F(IniFile, LongValueIsCutAtTheBuffer)
{
    const std::string path = Make("[S]\nBig=" + std::string(20000, 'v') + "\n");
    // The 20000-character value is cut to IniBufferSize - 1 characters, which leaves room for the
    // terminating NUL.
    EXPECT_EQ(ReadIniString("S", "Big", "", path), std::string(IniBufferSize - 1, 'v'));
}

TEST_F(IniFile, GetPrivateProfileStringCounts)
{
    const std::string path = Make("[A]\na=1\nbb=2\nccc=3\n[B]\n[C]\nk=abcdef\n");
    char buffer[64];
    // With no key, the buffer receives every key name NUL-terminated, then one more NUL. The count
    // leaves out that last NUL: "a\0bb\0ccc\0" is 2 + 3 + 4 = 9. For sections, "A\0B\0C\0" gives
    // 6. The keyless section B gives 0 and a lone NUL.
    EXPECT_EQ(GetPrivateProfileString("A", std::nullopt, "", buffer, sizeof buffer, path), 9u);
    EXPECT_EQ(std::string(buffer, 10), std::string("a\0bb\0ccc\0\0", 10));
    EXPECT_EQ(GetPrivateProfileString(std::nullopt, std::nullopt, "", buffer, sizeof buffer, path), 6u);
    EXPECT_EQ(std::string(buffer, 7), std::string("A\0B\0C\0\0", 7));
    EXPECT_EQ(GetPrivateProfileString("B", std::nullopt, "", buffer, sizeof buffer, path), 0u);
    EXPECT_EQ(buffer[0], '\0');

    // Cut at the buffer size: values keep room for the NUL, lists end in two NULs.
    EXPECT_EQ(GetPrivateProfileString("C", "k", "", buffer, 4, path), 3u);
    EXPECT_STREQ(buffer, "abc");
    // A cut list ends in two NULs, and the count is the size minus two: size 6 holds "a\0bb\0"
    // plus the final NUL and returns 4. A one-byte buffer returns 0.
    EXPECT_EQ(GetPrivateProfileString("A", std::nullopt, "", buffer, 6, path), 4u);
    EXPECT_EQ(std::string(buffer, 6), std::string("a\0bb\0\0", 6));
    EXPECT_EQ(GetPrivateProfileString("A", std::nullopt, "", buffer, 1, path), 0u);

    // The default, without its trailing blanks, for a missing key.
    EXPECT_EQ(GetPrivateProfileString("C", "none", "dflt  ", buffer, sizeof buffer, path), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileString("C", "none", std::nullopt, buffer, sizeof buffer, path), 0u);
}

TEST_F(IniFile, ListsOfKeysAndSections)
{
    const std::string path = Make(Sample);
    // Lists only the first section that matches "general", so Late is absent. The keys come in
    // file order, with both dup and DUP, the bare NoEquals and the empty-valued Empty, but not the
    // commented ;Hidden. The section list drops the later [general], trims " Other " and leaves
    // out [broken.
    EXPECT_EQ(Texts(ReadIniKeys("general", path)),
              (std::vector<std::string>{"Version", "Quoted", "OneQuote", "Empty", "NoEquals", "dup", "DUP",
                                        "Eq", "Tabbed"}));
    EXPECT_EQ(Texts(ReadIniSections(path)), (std::vector<std::string>{"General", "Other", "\xC9tat"}));
    EXPECT_TRUE(ReadIniKeys("Missing", path).IsEmpty());

    const std::string small = Make("[a]\nx=1\n[b]\n", "small.ini");
    EXPECT_EQ(Texts(ReadIniKeys("A", small)), (std::vector<std::string>{"x"}));
    // A section with no keys reads the same as a missing one: an empty result.
    EXPECT_TRUE(ReadIniKeys("b", small).IsEmpty()); // a section without keys
    EXPECT_TRUE(ReadIniSections(folder.File("absent.ini")).IsEmpty());
    EXPECT_TRUE(ReadIniSections(Make("", "empty.ini")).IsEmpty());
}

TEST_F(IniFile, KeyListLongerThanTheBufferIsCut)
{
    std::string content = "[S]\n";
    // Numbering from 10000 keeps every name at exactly 8 characters, so each takes 9 bytes with
    // its NUL and the cut point is predictable: 1137 × 9 = 10233, plus 5.
    for (int i = 0; i < 2000; ++i)
        content += "Key" + std::to_string(10000 + i) + "=v\n"; // 9 characters per name
    const std::string path = Make(content);
    std::vector<std::string> keys = Texts(ReadIniKeys("S", path));
    ASSERT_EQ(keys.size(), 1138u); // 10238 characters: 1137 whole names and 5 of the next
    EXPECT_EQ(keys[0], "Key10000");
    EXPECT_EQ(keys[1136], "Key11136");
    // The cut fragment is returned as a shorter name rather than dropped.
    EXPECT_EQ(keys[1137], "Key11");
}

// ---- the document model ------------------------------------------------------------------------

TEST(IniDocument, RoundTripKeepsEveryByte)
{
    // Covers an empty text, line endings only, keys before any section, a lone CR as a line
    // ending, a leading byte order mark, and a ";" after a value. Serialise must give back each
    // input unchanged, including mixed endings and a missing final ending.
    const std::string contents[] = {
        Sample,
        "",
        "\n\n",
        "no section\r\nkey=before\r\n[S]\rmac=1\r",
        "\xEF\xBB\xBF[S]\nk=v",
        "[S]\n  ; indented comment\n\tk = v ; not a comment\n",
    };
    for (const std::string& content : contents)
        EXPECT_EQ(IniDocument(content).Serialise(), content);
}

TEST(IniDocument, ByteOrderMarkIsNoPartOfTheFirstSection)
{
    // The byte order mark is skipped when the first header is matched, so the case-insensitive
    // lookup of "s" still finds [S].
    IniDocument document("\xEF\xBB\xBF[S]\nk=v\n");
    EXPECT_EQ(document.Value("s", "K"), "v");
}

TEST(IniDocument, KeysBeforeAnySectionBelongToNone)
{
    // Lines before the first header are kept for round trips. They cannot be looked up, even with
    // an empty section name, and no unnamed section is listed.
    IniDocument document("k=v\n[S]\nj=w\n");
    EXPECT_EQ(document.Value("", "k"), std::nullopt);
    EXPECT_EQ(document.SectionNames(), std::vector<std::string>{"S"});
}

// One row of the edit table. name becomes the test's suffix through the lambda in
// INSTANTIATE_TEST_SUITE_P, so it must be unique and a valid identifier. edit runs on a document
// parsed from before, and the result must serialise to after exactly.
struct EditCase {
    const char* name;
    std::string before;
    std::function<void(IniDocument&)> edit;
    std::string after;
};

class IniDocumentEdit : public testing::TestWithParam<EditCase> {};

TEST_P(IniDocumentEdit, TouchesOnlyItsLines)
{
    IniDocument document(GetParam().before);
    GetParam().edit(document);
    EXPECT_EQ(document.Serialise(), GetParam().after);
}

// A replaced key is rewritten as Name=value, keeping its old spelling and line ending but losing
// the blanks and trailing text. Only the first match in the first matching section changes. A new
// key goes after the section's last non-blank line, comments included, so trailing blank lines
// stay below it. A new section uses the file's line ending. RemoveSection also drops later
// sections of the same name. ReplaceSection drops the old keys and comments but keeps the header
// and trailing blank lines.
INSTANTIATE_TEST_SUITE_P(
    Table, IniDocumentEdit,
    testing::Values(
        EditCase{"NewFile", "", [](IniDocument& d) { d.SetValue("S", "K", "V"); }, "[S]\nK=V\n"},
        EditCase{"ReplaceInPlaceKeepsSpellingAndEnding", "; c\r\n[S]\r\n  Key = old ; x\r\nz=1\r\n",
                 [](IniDocument& d) { d.SetValue("s", "KEY", "new"); }, "; c\r\n[S]\r\nKey=new\r\nz=1\r\n"},
        EditCase{"ReplaceFirstDuplicate", "[S]\nk=1\nK=2\n[s]\nk=3\n",
                 [](IniDocument& d) { d.SetValue("S", "k", "9"); }, "[S]\nk=9\nK=2\n[s]\nk=3\n"},
        EditCase{"AddKeyBeforeBlankLines", "[A]\na=1\n\n\n[B]\nb=2\n",
                 [](IniDocument& d) { d.SetValue("A", "n", "x"); }, "[A]\na=1\nn=x\n\n\n[B]\nb=2\n"},
        EditCase{"AddKeyAfterComment", "[A]\na=1\n; end of A\n[B]\n",
                 [](IniDocument& d) { d.SetValue("A", "n", "x"); }, "[A]\na=1\n; end of A\nn=x\n[B]\n"},
        EditCase{"AddKeyToLastLineWithoutEnding", "[A]\na=1",
                 [](IniDocument& d) { d.SetValue("A", "n", "x"); }, "[A]\na=1\nn=x\n"},
        EditCase{"AddKeyToEmptySection", "[A]\n[B]\n", [](IniDocument& d) { d.SetValue("A", "n", "x"); },
                 "[A]\nn=x\n[B]\n"},
        EditCase{"AddSectionUsesFileEnding", "[A]\r\na=1", [](IniDocument& d) { d.SetValue("B", "b", "2"); },
                 "[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
        EditCase{"RemoveKey", "[A]\na=1\nb=2\n", [](IniDocument& d) { EXPECT_TRUE(d.RemoveKey("a", "A")); },
                 "[A]\nb=2\n"},
        EditCase{"RemoveMissingKey", "[A]\na=1\n", [](IniDocument& d) { EXPECT_FALSE(d.RemoveKey("A", "z")); },
                 "[A]\na=1\n"},
        EditCase{"RemoveSectionAndDuplicates", "x\n[A]\na=1\n[B]\nb=2\n[a]\nc=3\n",
                 [](IniDocument& d) { EXPECT_TRUE(d.RemoveSection("A")); }, "x\n[B]\nb=2\n"},
        EditCase{"ReplaceSection", "[A]\na=1\n;c\nb=2\n\n[B]\nb=2\n",
                 [](IniDocument& d) { d.ReplaceSection("a", {"x=1", "y=2"}); }, "[A]\nx=1\ny=2\n\n[B]\nb=2\n"},
        EditCase{"ReplaceSectionWithNothing", "[A]\na=1\n[B]\n",
                 [](IniDocument& d) { d.ReplaceSection("A", {}); }, "[A]\n[B]\n"},
        EditCase{"ReplaceMissingSection", "[A]\na=1", [](IniDocument& d) { d.ReplaceSection("B", {"k=v"}); },
                 "[A]\na=1\n[B]\nk=v\n"}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// ---- writing -------------------------------------------------------------------------------------

TEST_F(IniFile, WriteCreatesFileSectionAndKey)
{
    // A missing file is created with LF endings. The later "setup"/"AUTO" write updates the
    // existing Auto line and keeps the spelling already in the file.
    const std::string path = folder.File("new.ini");
    WriteIniString("Setup", "Auto", "1", path);
    EXPECT_EQ(ReadFile(path), "[Setup]\nAuto=1\n");
    WriteIniString("Setup", "Dir", "/opt/x", path);
    WriteIniString("Other", "K", "v", path);
    WriteIniString("setup", "AUTO", "0", path);
    EXPECT_EQ(ReadFile(path), "[Setup]\nAuto=0\nDir=/opt/x\n[Other]\nK=v\n");
    EXPECT_EQ(ReadIniString("Setup", "auto", "", path), "0");
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"new.ini"}); // no temporary files left
}

TEST_F(IniFile, WriteKeepsUnrelatedLinesAndComments)
{
    const std::string path = Make(Sample);
    // Only the Key=other line changes, 9 characters long. The CRLF endings, comments, duplicates
    // and the unterminated last line stay byte for byte.
    WriteIniString("Other", "Key", "changed", path);
    std::string expected = Sample;
    expected.replace(expected.find("Key=other"), 9, "Key=changed");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(IniFile, ValuesWithBlanksAndQuotesRoundTrip)
{
    const std::string path = folder.File("q.ini");
    // A quoted value is stored as given and reads back without its quotes, keeping the inner
    // blanks. An unquoted value keeps its inner blanks too, since only outer blanks are trimmed.
    WriteIniString("S", "Quoted", "\"  padded  \"", path);
    EXPECT_EQ(ReadIniString("S", "Quoted", "", path), "  padded  ");
    WriteIniString("S", "Plain", "a b  c", path);
    EXPECT_EQ(ReadIniString("S", "Plain", "", path), "a b  c");
}

TEST_F(IniFile, NullKeyOrValueRemoves)
{
    // A null value removes one key. A null key with a null value removes the whole section,
    // matched case-insensitively, so "a" removes [A].
    const std::string path = Make("[A]\na=1\nb=2\n[B]\nc=3\n");
    EXPECT_TRUE(WritePrivateProfileString("A", "a", std::nullopt, path));
    EXPECT_EQ(ReadFile(path), "[A]\nb=2\n[B]\nc=3\n");
    EXPECT_TRUE(WritePrivateProfileString("a", std::nullopt, std::nullopt, path));
    EXPECT_EQ(ReadFile(path), "[B]\nc=3\n");
    // Removing what is not there succeeds without creating anything.
    const std::string absent = folder.File("absent.ini");
    EXPECT_TRUE(WritePrivateProfileString("A", "a", std::nullopt, absent));
    EXPECT_TRUE(WritePrivateProfileString("A", std::nullopt, std::nullopt, absent));
    EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST_F(IniFile, WritesThatWouldNotReadBackAreRefused)
{
    const std::string original = "[A]\na=1\n";
    const std::string path = Make(original);
    struct {
        OptionalText section, key, value;
    } cases[] = {
        {"A", "a", "two\nlines"}, {"A", "a", "cr\rhere"}, {"A", "k=x", "v"},     {"A", "[k]", "v"},
        {"A", ";k", "v"},         {"A]", "k", "v"},      {"A\n", "k", "v"},     {std::nullopt, "k", "v"},
        {"A", "a", std::string_view("nul\0here", 8)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, path));
        EXPECT_EQ(ReadFile(path), original);
    }
    // The section data is NUL-separated entries ending in two NULs. One bad entry, here one with a
    // line break or a "[X]" header, refuses the whole section.
    EXPECT_FALSE(WritePrivateProfileSection("A", std::string_view("ok=1\0bad\nentry\0\0", 17), path));
    EXPECT_FALSE(WritePrivateProfileSection("A", std::string_view("[X]\0\0", 5), path));
    EXPECT_EQ(ReadFile(path), original);
}

TEST_F(IniFile, FailedWritesBeepThroughTheHook)
{
    // Each failed write beeps once through the hook. WriteIniArray writes each element and then
    // the count as separate writes, so two elements on a bad path give three beeps. A write to a
    // folder path fails too, while a good write adds none.
    const std::string inMissingFolder = folder.File("no/such/folder/x.ini");
    WriteIniString("S", "K", "V", inMissingFolder);
    EXPECT_EQ(beeps, 1);
    WriteIniString("S", "K", "V", folder.Path()); // a folder, not a file
    EXPECT_EQ(beeps, 2);
    WriteIniSection("S", VariantArray({Variant("a=1")}), inMissingFolder);
    EXPECT_EQ(beeps, 3);
    WriteIniArray("S", "File", VariantArray({Variant("a"), Variant("b")}), inMissingFolder);
    EXPECT_EQ(beeps, 6); // two elements and the count
    WriteIniString("S", "K", "V", folder.File("fine.ini"));
    EXPECT_EQ(beeps, 6);

    // Once the hook is empty, a failure no longer reaches the counting lambda.
    SetBeepHook({}); // the default is silent
    WriteIniString("S", "K", "V", inMissingFolder);
    EXPECT_EQ(beeps, 6);
}

TEST_F(IniFile, WriteKeepsModeAndWritesThroughLinks)
{
    // Writing through the link must update the target and leave the link a link. The target keeps
    // its 0640 permission bits, and only the two original entries remain in the folder.
    const std::string target = Make("[S]\nk=1\n", "target.ini");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = folder.File("link.ini");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    WriteIniString("S", "k", "2", link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "[S]\nk=2\n");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.ini", "target.ini"}));
}

// Runs `check` without root's rights (root may write anything), in a child process when needed.
bool Unprivileged(const std::function<bool()>& check)
{
    // A non-root caller runs check directly. Under root, a child drops its group and then its user
    // id, because after setuid it could no longer change its group. It then runs check and reports
    // the result through its exit code. A failed fork, a signal or a non-zero exit all give false.
    if (::geteuid() != 0)
        return check();
    pid_t pid = ::fork();
    if (pid == 0) {
        bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(IniFile, ReadOnlyFileIsNotReplaced)
{
    const std::string path = Make("[S]\nk=1\n", "readonly.ini");
    const std::string writable = Make("[S]\nk=1\n", "writable.ini");
    // The folder allows new files, so the refusal below must come from the file's own read-only
    // mode and not from the folder. The writable file at 0666 shows an unprivileged write does
    // succeed.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0777), 0); // the folder itself allows new files
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    EXPECT_TRUE(Unprivileged([&] { return !WritePrivateProfileString("S", "k", "2", path); }));
    EXPECT_EQ(ReadFile(path), "[S]\nk=1\n");
    EXPECT_TRUE(Unprivileged([&] { return WritePrivateProfileString("S", "k", "2", writable); }));
    EXPECT_EQ(ReadFile(writable), "[S]\nk=2\n");
}

TEST_F(IniFile, OddFilesReadAsEmptyAndRefuseWritesWithoutWaiting)
{
    // A FIFO or a folder in the file's place is no INI file: reads give the default at once, writes
    // fail at once, and neither is replaced. A NUL in the name would name another file.
    const std::string real = Make("[S]\nk=real\n", "real.ini");
    // Each path is probed in a child process with a 10-second alarm. A call that blocks on the
    // FIFO then kills the child by signal, which fails the WIFEXITED check instead of hanging the
    // run. The third path holds a NUL after real.ini, so a call cut at the NUL would reach
    // real.ini. The checks after the loop show real.ini unchanged, the FIFO still a FIFO and no
    // new entries.
    ASSERT_EQ(::mkfifo(folder.File("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.File("folder.ini").c_str(), 0700), 0);
    const std::string paths[] = {folder.File("fifo.ini"), folder.File("folder.ini"),
                                 real + std::string(1, '\0') + "x"};
    for (const std::string& path : paths) {
        // Shows the path relative to the folder in any failure message.
        SCOPED_TRACE(path.substr(folder.Path().size()));
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(10);
            const bool ok = ReadIniString("S", "k", "default", path) == "default" &&
                            ReadIniKeys("S", path).IsEmpty() && ReadIniSections(path).IsEmpty() &&
                            !WritePrivateProfileString("S", "k", "new", path) &&
                            !WritePrivateProfileSection("S", std::string_view("a=1\0\0", 5), path);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(ReadFile(real), "[S]\nk=real\n");
    struct stat info {};
    ASSERT_EQ(::stat(folder.File("fifo.ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"fifo.ini", "folder.ini", "real.ini"}));
}

TEST_F(IniFile, WriteReplacesTheFileAtomically)
{
    // A reader holding the old file keeps seeing the old content: the new one is a new file.
    const std::string path = Make("[S]\nk=1\n");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    WriteIniString("S", "k", "2", path);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A different inode shows the path now names another file, not the old one rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadFile(path), "[S]\nk=2\n");
}

// ---- lists ---------------------------------------------------------------------------------------

TEST_F(IniFile, WriteIniArrayForms)
{
    const std::string path = folder.File("list.ini");
    // A list is written as Name1..NameN and then NameCount. A single non-array Variant writes only
    // Name1, with no count. An empty Variant writes only NameCount=0. Numbers and booleans read
    // back as their text forms, "5", "2.5" and "True".
    WriteIniArray("S", "Name", VariantArray({Variant("a"), Variant("b")}), path);
    EXPECT_EQ(ReadFile(path), "[S]\nName1=a\nName2=b\nNameCount=2\n");

    const std::string single = folder.File("single.ini");
    WriteIniArray("S", "Name", Variant("x"), single);
    EXPECT_EQ(ReadFile(single), "[S]\nName1=x\n");

    const std::string empty = folder.File("empty.ini");
    WriteIniArray("S", "Name", Variant(), empty);
    EXPECT_EQ(ReadFile(empty), "[S]\nNameCount=0\n");

    const std::string numbers = folder.File("numbers.ini");
    WriteIniArray("S", "N", VariantArray({Variant(5), Variant(2.5), Variant(true)}), numbers);
    EXPECT_EQ(Texts(ReadIniArray("S", "N", numbers)), (std::vector<std::string>{"5", "2.5", "True"}));

    // A shorter list leaves the keys of a longer one behind.
    WriteIniArray("S", "Name", VariantArray({Variant("z")}), path);
    EXPECT_EQ(ReadFile(path), "[S]\nName1=z\nName2=b\nNameCount=1\n");
    // Reading trusts NameCount, so the stale Name2=b is ignored.
    EXPECT_EQ(Texts(ReadIniArray("S", "Name", path)), std::vector<std::string>{"z"});

    // VariantArray(2, 2) and a NullValue variant are rejected with a LumoError rather than
    // written.
    EXPECT_THROW(WriteIniArray("S", "Bad", VariantArray(2, 2), path), LumoError);
    EXPECT_THROW(WriteIniArray("S", "Bad", Variant(NullValue{}), path), LumoError);
}

TEST_F(IniFile, ReadIniArrayForms)
{
    // With no count key, the result is empty. A count above the stored keys fills the missing ones
    // with "0". A zero, negative or empty count gives an empty result. 2.5 rounds to 2. A
    // non-numeric count and 70000 throw the error numbers checked below.
    const std::string path = Make("[S]\n"
                                  "NoCount1=a\n"
                                  "PartCount=3\nPart1=first\n"
                                  "ZeroCount=0\nZero1=x\n"
                                  "NegCount=-2\n"
                                  "HalfCount=2.5\nHalf1=h1\nHalf2=h2\n"
                                  "BadCount=abc\n"
                                  "HugeCount=70000\n"
                                  "EmptyCount=\n");
    EXPECT_TRUE(ReadIniArray("S", "NoCount", path).IsEmpty());
    EXPECT_EQ(Texts(ReadIniArray("S", "Part", path)), (std::vector<std::string>{"first", "0", "0"}));
    EXPECT_TRUE(ReadIniArray("S", "Zero", path).IsEmpty());
    EXPECT_TRUE(ReadIniArray("S", "Neg", path).IsEmpty());
    EXPECT_TRUE(ReadIniArray("S", "Empty", path).IsEmpty()); // an empty count reads as "0"
    EXPECT_EQ(Texts(ReadIniArray("S", "Half", path)), (std::vector<std::string>{"h1", "h2"})); // to even
    EXPECT_TRUE(ReadIniArray("S", "Missing", folder.File("absent.ini")).IsEmpty());

    Variant part = ReadIniArray("S", "Part", path);
    ASSERT_TRUE(part.IsArray());
    // Even a result built from a count holds a one-dimensional array.
    EXPECT_EQ(part.Array().Dimensions(), 1u);

    for (auto [name, number] : {std::pair{"Bad", 13}, std::pair{"Huge", 6}}) {
        try {
            ReadIniArray("S", name, path);
            ADD_FAILURE() << name << " gave no error";
        } catch (const LumoError& error) {
            EXPECT_EQ(error.Number(), number) << name;
        }
    }
}

TEST_F(IniFile, WriteIniSectionReplacesTheSection)
{
    // The section is matched case-insensitively. Its keys and comments are replaced, but the
    // header and the blank line before [B] stay. A missing section C is appended. An empty array
    // empties B but keeps its header, so the section list remains A, B, C.
    const std::string path = Make("[A]\nold=1\n; note\nolder=2\n\n[B]\nb=1\n");
    WriteIniSection("a", VariantArray({Variant("x=1"), Variant("y=2")}), path);
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\ny=2\n\n[B]\nb=1\n");
    EXPECT_EQ(Texts(ReadIniKeys("A", path)), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(ReadIniString("A", "old", "gone", path), "gone");

    WriteIniSection("C", VariantArray({Variant("c=3")}), path);
    EXPECT_EQ(ReadIniString("C", "c", "", path), "3");
    WriteIniSection("B", VariantArray(std::vector<Variant>{}), path);
    EXPECT_TRUE(ReadIniKeys("B", path).IsEmpty());
    EXPECT_EQ(Texts(ReadIniSections(path)), (std::vector<std::string>{"A", "B", "C"}));

    const std::string untouched = folder.File("untouched.ini");
    // A non-array Variant writes nothing, creates no file and does not beep.
    WriteIniSection("A", Variant("x=1"), untouched); // not an array: nothing happens
    EXPECT_FALSE(std::filesystem::exists(untouched));
    EXPECT_EQ(beeps, 0);
}

TEST_F(IniFile, WritePrivateProfileSectionForms)
{
    const std::string path = Make("[A]\na=1\n[B]\nb=2\n");
    // Entries stop at the first double NUL, so "ignored=1" is never written. The bare entry
    // becomes a key with no value: ReadIniKeys lists it, but reading it gives the default. Null
    // data removes section b, a null section fails, and a path in a missing folder fails.
    EXPECT_TRUE(WritePrivateProfileSection("A", std::string_view("x=1\0bare\0\0ignored=1\0\0", 21), path));
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\nbare\n[B]\nb=2\n");
    EXPECT_EQ(Texts(ReadIniKeys("A", path)), (std::vector<std::string>{"x", "bare"}));
    EXPECT_EQ(ReadIniString("A", "bare", "none", path), "none");
    EXPECT_TRUE(WritePrivateProfileSection("b", std::nullopt, path));
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\nbare\n");
    EXPECT_FALSE(WritePrivateProfileSection(std::nullopt, std::string_view("x=1\0\0", 5), path));
    EXPECT_FALSE(WritePrivateProfileSection("A", std::string_view("x=1\0\0", 5), folder.File("no/dir.ini")));
}

TEST(Ini, TrimAtNull)
{
    // The text is cut at its first NUL, so a leading NUL gives an empty string.
    EXPECT_EQ(TrimAtNull(std::string_view("abc\0def", 7)), "abc");
    EXPECT_EQ(TrimAtNull("abc"), "abc");
    EXPECT_EQ(TrimAtNull(std::string_view("\0x", 2)), "");
    EXPECT_EQ(TrimAtNull(""), "");
}

} // namespace
