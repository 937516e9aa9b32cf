/*
 * Table tests of the package helpers. They check which file names are safe, how a destination
 * field made of %APP%, %SYS%, %WIN% or a path becomes a folder, when a replace mode installs, how
 * lsetup.lst becomes entries, and when field 3 asks for registration. Each row pairs an input with
 * the expected result, and each failure message shows that input.
 */
#include "UpdatePackage.h"

#include "TestHelpers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumo {
namespace {

struct NameCase {
    std::string name;
    bool safe;
};

TEST(UpdatePackage, SafeFileNames)
{
    // Non-ASCII bytes are allowed. Empty and dot names, any "..", either separator and control
    // characters are refused.
    const NameCase cases[] = {
        {"6.4.0.0", true},
        {"x.dll", true},
        {"lstub.exe", true},
        {"caf\xE9.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a..b", false},
        {"../x", false},
        {"sub/x", false},
        {"sub\\x", false},
        {"\\x", false},
        {"/etc/passwd", false},
        {std::string("a\0b", 3), false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\x7F", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(IsSafeFileName(c.name), c.safe) << "name: " << c.name;
}

struct DestinationCase {
    const char* field2;
    std::optional<std::string> folder;
};

TEST(UpdatePackage, DestinationTokens)
{
    const std::string app = "/opt/lumo";
    const std::string sys = "/home/u/sys/";
    const std::string win = "/home/u/win/";
    // Every expected folder ends in '/', whether or not field 2 ends in a separator. Backslashes
    // become '/', and "." parts are dropped.
    const DestinationCase cases[] = {
        {"%APP%", "/opt/lumo/"},
        {"%APP%\\support", "/opt/lumo/support/"},
        {"%app%\\support\\skins", "/opt/lumo/support/skins/"},
        {"%APP%\\support\\", "/opt/lumo/support/"},
        {"%SYS%", "/home/u/sys/"},
        {"%SYS%\\sub", "/home/u/sys/sub/"},
        {"%WIN%", "/home/u/win/"},
        {"%WIN%\\fonts", "/home/u/win/fonts/"},
        {"%OTHER%\\x", "/opt/lumo/x/"},
        // Tokens are exact texts: another spelling is any other token.
        {"%sys%\\sub", "/opt/lumo/sub/"},
        {"%Win%", "/opt/lumo/"},
        {"%SYS%x", "/opt/lumo/"},
        {"%%", "/opt/lumo/"},
        {"%APP%\\a/b", "/opt/lumo/a/b/"},
        {"%APP%\\.\\a", "/opt/lumo/a/"},
        {"/srv/lumo", "/srv/lumo/"},
        {"/srv/lumo/", "/srv/lumo/"},
        {"\\srv\\lumo", "/srv/lumo/"},
        {"relative\\dir", "relative/dir/"},
        // Anything that could climb out of the named folder refuses the entry.
        {"%APP%\\..", std::nullopt},
        {"%APP%\\sub\\..\\..\\etc", std::nullopt},
        {"%SYS%\\..\\x", std::nullopt},
        {"%WIN%\\a\\..", std::nullopt},
        {"/srv/lumo/../../etc", std::nullopt},
        {"%APP%\\a\nb", std::nullopt},
        {"", std::nullopt},
    };
    // A row that expects std::nullopt means the entry is refused.
    for (const DestinationCase& c : cases)
        EXPECT_EQ(DestinationFolder(c.field2, app, sys, win), c.folder) << "field 2: " << c.field2;
    // A folder stand-in that is not known refuses its entries.
    EXPECT_EQ(DestinationFolder("%SYS%\\sub", app, "", win), std::nullopt);
    EXPECT_EQ(DestinationFolder("%WIN%", app, sys, ""), std::nullopt);
    // %APP% needs neither sys nor win, so it still resolves when both are empty.
    EXPECT_EQ(DestinationFolder("%APP%", app, "", ""), "/opt/lumo/");
}

struct ReplaceCase {
    const char* field5;
    bool exists;
    int compare;
    bool install;
};

TEST(UpdatePackage, ReplaceModes)
{
    // Field 5 is read as a number where it can be: " 3" and "3.0" count as 3, while "0x3" and
    // "inf" install always. compare is positive when the packaged file is newer than the installed
    // one.
    const ReplaceCase cases[] = {
        // 1 and anything that is not a number: always.
        {"1", true, -4, true},
        {"1", false, 0, true},
        {"x", true, -1, true},
        {"", true, 0, true},
        // 3: only when missing.
        {"3", true, 4, false},
        {"3", false, 0, true},
        {" 3", true, 1, false},
        // Other numbers: when missing or when the packaged file is newer.
        {"0", false, 0, true},
        {"0", true, 4, true},
        {"0", true, 1, true},
        {"0", true, 0, false},
        {"0", true, -2, false},
        {"2", true, 3, true},
        {"7", true, -1, false},
        // A number is a number however it is written.
        {"3.0", true, 4, false},
        {"2.0", true, -1, false},
        {"2.0", true, 1, true},
        {"1.0", true, -1, true},
        {"0x3", true, -1, true},
        {"inf", true, -1, true},
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(ShouldInstall(ReplaceModeOf(c.field5), c.exists, c.compare), c.install)
            << "field 5 '" << c.field5 << "' exists " << c.exists << " compare " << c.compare;
}

TEST(UpdatePackage, FileListEntries)
{
    struct Case {
        const char* what;
        std::string list;
        std::vector<FileListEntry> entries;
    };
    // Lines may end in CRLF or LF. Fields are kept as text, including empty fields and any beyond
    // the fifth.
    const Case cases[] = {
        {"entries in order, fields split at every comma",
         "[Files]\r\nb.exe=6.4.0.0,%APP%,0,0,1\r\na.dll=1,%SYS%\\x,1,,2,extra\r\n",
         {{"b.exe", {"6.4.0.0", "%APP%", "0", "0", "1"}}, {"a.dll", {"1", "%SYS%\\x", "1", "", "2", "extra"}}}},
        {"fewer than five fields, an empty value and other sections are skipped",
         "[Other]\nz=1,%APP%,0,0,1\n[Files]\nshort=1,%APP%,0,0\nempty=\nok=1,%APP%,0,0,1\n",
         {{"ok", {"1", "%APP%", "0", "0", "1"}}}},
        {"names that could leave their folder are skipped",
         "[Files]\n..=1,%APP%,0,0,1\n../x=1,%APP%,0,0,1\na\\b=1,%APP%,0,0,1\n.=1,%APP%,0,0,1\nc=1,%APP%,0,0,1\n",
         {{"c", {"1", "%APP%", "0", "0", "1"}}}},
        {"no [Files] section", "[files2]\na=1,%APP%,0,0,1\n", {}},
        {"not a list at all", std::string("\x00\xFF\x7F\n=,,,,\n", 7), {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("lsetup.lst").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteFile(path, c.list);
        const std::vector<FileListEntry> entries = ReadFileList(path);
        ASSERT_EQ(entries.size(), c.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].name, c.entries[i].name);
            EXPECT_EQ(entries[i].fields, c.entries[i].fields);
        }
    }
    // A missing list reads as no entries rather than as an error.
    EXPECT_TRUE(ReadFileList(dir.filePath("missing.lst").toStdString()).empty());
}

TEST(UpdatePackage, RegistrationOnlyWhenFieldThreeIsOne)
{
    // Accepted: 1 with surrounding spaces, with a plus sign or written as 1.0. Refused: any other
    // number, trailing text, hex, exponent form and nan.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {" 1 ", true}, {"+1", true}, {"0", false}, {"2", false},
        {"", false}, {"yes", false}, {"1x", false}, {"-1", false}, {"1.0", true}, {"0x1", false},
        {"1e0", false}, {"nan", false},
    };
    for (const auto& [field3, wanted] : cases)
        EXPECT_EQ(WantsRegistration(field3), wanted) << "field 3: " << field3;
}

} // namespace
} // namespace lumo
