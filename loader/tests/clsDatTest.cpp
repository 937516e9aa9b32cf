/*
 * Tests clsDat's one-line list files. SimpleDATSave writes the texts of an array as one line,
 * joined by a delimiter and ended by CRLF, and SimpleDATLoad splits that line back into an array.
 * The round-trip table fixes the exact bytes written and what loading returns. The other tests
 * cover missing and too-short files and values that cannot be written as a list.
 */
#include "clsDat.h"

#include "LoaderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::ReadFile;
using test::WriteFile;

// Collects the text of each element; the value must be an array.
std::vector<std::string> Texts(const Variant& value)
{
    std::vector<std::string> out;
    for (const Variant& v : value.Array().Elements())
        out.push_back(v.Text());
    return out;
}

Variant Items(std::vector<std::string> texts)
{
    std::vector<Variant> values;
    for (auto& t : texts)
        values.emplace_back(t);
    return Variant(VariantArray(std::move(values)));
}

// A nullopt delimiter selects clsDat's default, the two bytes between the items of the "two" row.
struct RoundTrip {
    const char* name;
    std::vector<std::string> items;
    std::optional<std::string> delimiter;
    std::string fileBytes;                     // what is written
    std::optional<std::vector<std::string>> loaded; // nullopt: the empty value
};

class clsDatRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Save reports success with an empty value; the file must then match byte for byte before it is
// loaded back.
TEST_P(clsDatRoundTrip, SavesOneLineAndLoadsItBack)
{
    const RoundTrip& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    clsDat dat(dir.path().toStdString());
    EXPECT_TRUE(dat.SimpleDATSave(Items(c.items), "list.dat", c.delimiter).IsEmpty());
    EXPECT_EQ(ReadFile(dir.filePath("list.dat").toStdString()), c.fileBytes);
    Variant loaded = dat.SimpleDATLoad("list.dat", c.delimiter);
    if (!c.loaded) {
        EXPECT_TRUE(loaded.IsEmpty());
    } else {
        ASSERT_TRUE(loaded.IsArray());
        EXPECT_EQ(Texts(loaded), *c.loaded);
    }
}

// The line is trimmed of outer spaces as a whole before splitting, so only the first item's
// leading and the last item's trailing spaces go. A line that is empty or all spaces loads as the
// empty value, empty items between delimiters are kept, and bytes above 0x7F pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, clsDatRoundTrip,
    ::testing::Values(
        RoundTrip{"two", {"a", "b"}, std::nullopt, "a\xC0\x80" "b\r\n", std::vector<std::string>{"a", "b"}},
        RoundTrip{"one", {"room"}, std::nullopt, "room\r\n", std::vector<std::string>{"room"}},
        RoundTrip{"empty_array", {}, std::nullopt, "\r\n", std::nullopt},
        RoundTrip{"outer_spaces_trimmed", {" a ", " b "}, std::nullopt, " a \xC0\x80 b \r\n",
                  std::vector<std::string>{"a ", " b"}},
        RoundTrip{"own_delimiter", {"x", "y", "z"}, std::string("|"), "x|y|z\r\n",
                  std::vector<std::string>{"x", "y", "z"}},
        RoundTrip{"empty_items_kept", {"a", "", "c"}, std::string(","), "a,,c\r\n",
                  std::vector<std::string>{"a", "", "c"}},
        RoundTrip{"only_spaces", {"   "}, std::nullopt, "   \r\n", std::nullopt},
        RoundTrip{"ansi_bytes", {"caf\xE9", "\xC9t\xE9"}, std::nullopt, "caf\xE9\xC0\x80\xC9t\xE9\r\n",
                  std::vector<std::string>{"caf\xE9", "\xC9t\xE9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file and the two-byte "a\r" both load as empty; the three bytes "a\r\n" are the
// shortest file that yields an item.
TEST(clsDat, LoadOfMissingOrShortFileIsEmpty)
{
    QTemporaryDir dir;
    clsDat dat(dir.path().toStdString());
    EXPECT_TRUE(dat.SimpleDATLoad("missing.dat").IsEmpty());
    WriteFile(dir.filePath("short.dat").toStdString(), "a\r");
    EXPECT_TRUE(dat.SimpleDATLoad("short.dat").IsEmpty());
    WriteFile(dir.filePath("three.dat").toStdString(), "a\r\n");
    Variant three = dat.SimpleDATLoad("three.dat");
    ASSERT_TRUE(three.IsArray());
    EXPECT_EQ(Texts(three), std::vector<std::string>{"a"});
}

// A value that is not an array of plain values replaces the file with a bare CRLF, old content
// included. Numbers and booleans are written as their text, true as "True".
TEST(clsDat, NonArrayOrUnprintableItemsWriteAnEmptyLine)
{
    QTemporaryDir dir;
    clsDat dat(dir.path().toStdString());
    WriteFile(dir.filePath("x.dat").toStdString(), "old content\r\n");
    dat.SimpleDATSave(Variant("single"), "x.dat");
    EXPECT_EQ(ReadFile(dir.filePath("x.dat").toStdString()), "\r\n");

    std::vector<Variant> mixed{Variant("a"), Variant(VariantArray())};
    dat.SimpleDATSave(Variant(VariantArray(mixed)), "y.dat");
    EXPECT_EQ(ReadFile(dir.filePath("y.dat").toStdString()), "\r\n");

    std::vector<Variant> numbers{Variant(1), Variant(true)};
    dat.SimpleDATSave(Variant(VariantArray(numbers)), "z.dat", std::string(";"));
    EXPECT_EQ(ReadFile(dir.filePath("z.dat").toStdString()), "1;True\r\n");
}

} // namespace
} // namespace lumo
