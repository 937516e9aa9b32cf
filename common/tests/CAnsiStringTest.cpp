/*
 * Tests CAnsiString as a byte string. The checks cover a fresh object, a table of edits judged by
 * the final bytes and length, and a table of reads where Copy and ByteRange must agree. They also
 * cover text search, single-byte reads with their range error, long runs of mixed appends, and the
 * independence of the bytes ByteArray returns. Each edit case starts from SetTextData, so it
 * begins from known bytes.
 */
#include "CAnsiString.h"
#include "LumoError.h"

#include <gtest/gtest.h>

#include <functional>

using lumo::Bytes;
using lumo::CAnsiString;

namespace {

// Copies the text's bytes unchanged, NULs and bytes above 0x7F included.
Bytes B(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

TEST(CAnsiString, FreshObjectIsEmpty)
{
    CAnsiString s;
    EXPECT_EQ(s.Length(), 0);
    EXPECT_EQ(s.TextData(), "");
    EXPECT_EQ(s.FindText("a"), -1);
    // An empty search text is found at 0, even in an empty string.
    EXPECT_EQ(s.FindText(""), 0);
    EXPECT_TRUE(s.ByteRange(0, 0).empty());
    EXPECT_TRUE(s.ByteArray().empty());
    EXPECT_EQ(s.Copy(0, 0), "");
}

struct EditCase {
    const char* name;
    std::string start;
    std::function<void(CAnsiString&)> edit;
    std::string expected;
};

class CAnsiStringEdit : public testing::TestWithParam<EditCase> {};

TEST_P(CAnsiStringEdit, GivesBytes)
{
    const EditCase& c = GetParam();
    CAnsiString s;
    s.SetTextData(c.start);
    c.edit(s);
    EXPECT_EQ(s.TextData(), c.expected);
    // The length must match the bytes exactly, so the cases that grow with zeros also check that
    // the zeros are counted.
    EXPECT_EQ(s.Length(), static_cast<std::int32_t>(c.expected.size()));
}

// Six NULs, for the SetLengthGrows case that goes from 4 to 10 bytes.
const std::string Zeros6(6, '\0');

// The cases fix the edge behaviour. Writes past the end fill the gap with zeros, and UpdateText
// writes its whole text whatever length it is given. SetLength below zero empties the string, and
// Insert past the end appends. AddBytes with length 0 takes the rest from the offset and cuts a
// range that runs too long. Bytes above 0x7F pass through unchanged. The last argument names each
// case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Table, CAnsiStringEdit,
    testing::Values(
        EditCase{"UpdateBytesIntoNothing", "", [](CAnsiString& s) { s.UpdateBytes(B("x"), 0); }, "x"},
        EditCase{"UpdateTextIntoNothing", "", [](CAnsiString& s) { s.UpdateText("y", 0, 0); }, "y"},
        EditCase{"UpdateBytesGrowsWithZeros", "ab", [](CAnsiString& s) { s.UpdateBytes(B("xy"), 4); },
                 std::string("ab\0\0xy", 6)},
        EditCase{"UpdateBytesInside", "abcdef", [](CAnsiString& s) { s.UpdateBytes(B("XY"), 1); }, "aXYdef"},
        EditCase{"UpdateBytesEmpty", "abc", [](CAnsiString& s) { s.UpdateBytes({}, 1); }, "abc"},
        EditCase{"UpdateTextIgnoresLength", "abcdef", [](CAnsiString& s) { s.UpdateText("XY", 4, 1); }, "abcdXY"},
        EditCase{"UpdateTextPastEnd", "abc", [](CAnsiString& s) { s.UpdateText("XY", 2, 0); }, "abXY"},
        EditCase{"SetLengthGrows", "abcd", [](CAnsiString& s) { s.SetLength(10); }, "abcd" + Zeros6},
        EditCase{"SetLengthShrinks", "abcd", [](CAnsiString& s) { s.SetLength(2); }, "ab"},
        EditCase{"SetLengthZero", "abcd", [](CAnsiString& s) { s.SetLength(0); }, ""},
        EditCase{"SetLengthNegative", "abcd", [](CAnsiString& s) { s.SetLength(-5); }, ""},
        EditCase{"InsertInside", "abc", [](CAnsiString& s) { s.Insert("XY", 1); }, "aXYbc"},
        EditCase{"InsertAtStart", "abc", [](CAnsiString& s) { s.Insert("XY", 0); }, "XYabc"},
        EditCase{"InsertPastEnd", "abc", [](CAnsiString& s) { s.Insert("XY", 3); }, "abcXY"},
        EditCase{"InsertFarPastEnd", "abc", [](CAnsiString& s) { s.Insert("XY", 99); }, "abcXY"},
        EditCase{"InsertIntoNothing", "", [](CAnsiString& s) { s.Insert("XY", 5); }, "XY"},
        EditCase{"InsertEmpty", "abc", [](CAnsiString& s) { s.Insert("", 1); }, "abc"},
        EditCase{"Append", "abc", [](CAnsiString& s) { s.Append("de"); }, "abcde"},
        EditCase{"AppendIntoNothing", "", [](CAnsiString& s) { s.Append("de"); }, "de"},
        EditCase{"AppendEmpty", "abc", [](CAnsiString& s) { s.Append(""); }, "abc"},
        EditCase{"AddBytesWhole", "ab", [](CAnsiString& s) { s.AddBytes(B("cde")); }, "abcde"},
        EditCase{"AddBytesRange", "ab", [](CAnsiString& s) { s.AddBytes(B("cdefg"), 1, 3); }, "abdef"},
        EditCase{"AddBytesFromOffsetToEnd", "ab", [](CAnsiString& s) { s.AddBytes(B("cdefg"), 3, 0); }, "abfg"},
        EditCase{"AddBytesRangeCutAtEnd", "ab", [](CAnsiString& s) { s.AddBytes(B("cdefg"), 3, 9); }, "abfg"},
        EditCase{"AddBytesIntoNothing", "", [](CAnsiString& s) { s.AddBytes(B("cde")); }, "cde"},
        EditCase{"AddBytesRangeIntoNothing", "", [](CAnsiString& s) { s.AddBytes(B("cde"), 1, 1); }, "d"},
        EditCase{"AddBytesEmpty", "ab", [](CAnsiString& s) { s.AddBytes({}); }, "ab"},
        EditCase{"SetByteValGrows", "ab", [](CAnsiString& s) { s.SetByteVal(4, 'z'); }, std::string("ab\0\0z", 5)},
        EditCase{"SetByteValInside", "ab", [](CAnsiString& s) { s.SetByteVal(0, 'z'); }, "zb"},
        EditCase{"SetByteValIntoNothing", "", [](CAnsiString& s) { s.SetByteVal(2, 'z'); }, std::string("\0\0z", 3)},
        EditCase{"SetByteArray", "old", [](CAnsiString& s) { s.SetByteArray(B("new!")); }, "new!"},
        EditCase{"SetByteArrayEmpty", "old", [](CAnsiString& s) { s.SetByteArray({}); }, ""},
        EditCase{"SetTextDataEmpty", "old", [](CAnsiString& s) { s.SetTextData(""); }, ""},
        EditCase{"ReplaceTextDoesNothing", "aaa", [](CAnsiString& s) { s.ReplaceText("a", "b", -1); }, "aaa"},
        EditCase{"HighBytesKept", "", [](CAnsiString& s) { s.Append("\xE9\x80\xFF"); }, "\xE9\x80\xFF"}),
    [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

struct ReadCase {
    const char* name;
    std::int32_t start;
    std::int32_t length;
    std::string expected;
};

class CAnsiStringRead : public testing::TestWithParam<ReadCase> {};

// Both reads must give the same bytes for the same start and length.
TEST_P(CAnsiStringRead, CopyAndByteRangeAgree)
{
    const ReadCase& c = GetParam();
    CAnsiString s("abcdef");
    EXPECT_EQ(s.Copy(c.start, c.length), c.expected);
    EXPECT_EQ(s.ByteRange(c.start, c.length), B(c.expected));
}

// Length 0 means to the end, and a length that runs past the end is cut. A start at or past the
// end, or below zero, gives nothing.
INSTANTIATE_TEST_SUITE_P(Table, CAnsiStringRead,
                         testing::Values(ReadCase{"ToEnd", 2, 0, "cdef"}, ReadCase{"CutAtEnd", 2, 100, "cdef"},
                                         ReadCase{"Middle", 1, 3, "bcd"}, ReadCase{"Whole", 0, 0, "abcdef"},
                                         ReadCase{"LastByte", 5, 1, "f"}, ReadCase{"PastEnd", 6, 0, ""},
                                         ReadCase{"FarPastEnd", 60, 2, ""}, ReadCase{"NegativeStart", -1, 2, ""}),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(CAnsiString, FindText)
{
    CAnsiString s("abcabcd");
    struct {
        const char* text;
        std::int32_t start;
        std::int32_t expected;
    } cases[] = {{"abc", 0, 0}, {"abc", 3, 0}, {"cd", 0, 5}, {"d", 0, 6}, {"de", 0, -1}, {"", 0, 0}, {"abcabcdX", 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(s.FindText(c.text, c.start), c.expected) << c.text;
}

TEST(CAnsiString, ByteValReadsAndRaisesOutside)
{
    CAnsiString s("\x01\xFE");
    EXPECT_EQ(s.ByteVal(0), 0x01);
    EXPECT_EQ(s.ByteVal(1), 0xFE);
    // Each index outside 0..1 must raise error 9, whether below zero or far past the end.
    for (std::int32_t index : {-1, 2, 1000}) {
        try {
            (void)s.ByteVal(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const lumo::LumoError& error) {
            EXPECT_EQ(error.Number(), 9);
        }
    }
    CAnsiString none;
    // An empty object has no byte 0, so reading it raises.
    EXPECT_THROW((void)none.ByteVal(0), lumo::LumoError);
}

TEST(CAnsiString, ManyAppendsKeepExactLengthAndContent)
{
    CAnsiString s;
    std::string expected;
    // 20000 mixed appends push the buffer through many growths. The length is checked after each
    // one, so any step that loses or adds a byte fails at once.
    for (int i = 0; i < 20000; ++i) {
        std::string piece = std::to_string(i) + ",";
        if (i % 2)
            s.Append(piece);
        else
            s.AddBytes(B(piece));
        expected += piece;
        ASSERT_EQ(s.Length(), static_cast<std::int32_t>(expected.size()));
    }
    EXPECT_EQ(s.TextData(), expected);
    EXPECT_EQ(s.View(), expected);
    s.SetLength(3);
    EXPECT_EQ(s.TextData(), "0,1");
    s.SetLength(5);
    EXPECT_EQ(s.TextData(), std::string("0,1\0\0", 5)); // bytes past the length never come back
}

TEST(CAnsiString, ByteArrayIsACopy)
{
    CAnsiString s("xyz");
    Bytes copy = s.ByteArray();
    // Changing the returned bytes must leave the string as it was.
    copy[0] = 'A';
    EXPECT_EQ(s.TextData(), "xyz");
    EXPECT_EQ(copy, B("Ayz"));
}

} // namespace
