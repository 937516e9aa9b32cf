/*
 * Tests the byte-array helpers. ByteArray holds either a Bytes or nothing, and nothing stands for
 * an unallocated array, which the helpers treat differently from an allocated empty one. B turns
 * text into bytes, and Range builds n bytes counting up from '0'. Each table pins the effects on
 * start, length and position, including negative and past-the-end values.
 */
#include "LumoError.h"
#include "MWin32API.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace lumo;

namespace {

Bytes B(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Range(int n)
{
    Bytes bytes(static_cast<std::size_t>(n));
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{'0'});
    return bytes;
}

TEST(MWin32API, StringToBytes)
{
    // Each character becomes one byte, and empty text throws LumoError 5.
    EXPECT_EQ(StringToBytes("ab\xE9"), B("ab\xE9"));
    try {
        StringToBytes("");
        ADD_FAILURE() << "empty text accepted";
    } catch (const LumoError& error) {
        EXPECT_EQ(error.Number(), 5);
    }
}

TEST(MWin32API, BytesToString)
{
    const Bytes ten = Range(10); // "0123456789"
    struct {
        const char* name;
        ByteArray bytes;
        std::int32_t start, length;
        std::string expected;
        std::int32_t lengthAfter;
    } cases[] = {
        {"RestOfArray", ten, 4, 0, "456789", 6},
        {"Range", ten, 4, 3, "456", 3},
        {"Whole", ten, 0, 0, "0123456789", 10},
        {"CutAtEnd", ten, 8, 5, "89", 2},
        {"Unallocated", std::nullopt, 0, 0, "", 0},
        {"UnallocatedKeepsLength", std::nullopt, 0, 7, "", 7},
        {"Empty", Bytes{}, 0, 0, "", 0},
        {"StartPastEnd", ten, 10, 2, "", 2},
        {"NegativeStart", ten, -1, 2, "", 2},
    };
    for (auto& c : cases) {
        std::int32_t start = c.start, length = c.length;
        EXPECT_EQ(BytesToString(c.bytes, start, length), c.expected) << c.name;
        EXPECT_EQ(length, c.lengthAfter) << c.name;
        EXPECT_EQ(start, c.start) << c.name;
    }
}

TEST(MWin32API, CopyBytes)
{
    struct {
        const char* name;
        ByteArray dest;
        ByteArray src;
        std::int32_t destPos, srcStart, length;
        ByteArray expected;
        std::int32_t lengthAfter;
    } cases[] = {
        {"IntoUnallocated", std::nullopt, B("abcde"), 0, 0, 0, B("abcde"), 5},
        {"OneByteIntoUnallocated", std::nullopt, B("abcde"), 0, 2, 1, B("c"), 1},
        {"GrowsDest", B("xy"), B("abc"), 3, 0, 0, Bytes{'x', 'y', 0, 'a', 'b', 'c'}, 3},
        {"NeverShrinks", B("123456"), B("ab"), 1, 0, 0, B("1ab456"), 2},
        {"RangeOfSrc", B("123456"), B("abcdef"), 0, 2, 3, B("cde456"), 3},
        {"SrcRunsOut", B("123456"), B("abc"), 0, 1, 4, B("bc3456"), 4},
        {"UnallocatedSrc", B("12"), std::nullopt, 0, 0, 0, B("12"), 0},
        {"UnallocatedSrcWithLength", B("12"), std::nullopt, 0, 0, 3, B("12"), 3},
        {"NegativeLength", B("12"), B("ab"), 0, 0, -1, B("12"), -1},
        {"EmptySrc", B("12"), Bytes{}, 0, 0, 0, B("12"), 0},
        {"NegativeSrcStartSkipsMissing", B("1234"), B("ab"), 0, -1, 3, B("1ab4"), 3},
    };
    for (auto& c : cases) {
        ByteArray dest = c.dest;
        std::int32_t length = c.length;
        CopyBytes(dest, c.src, c.destPos, c.srcStart, length);
        EXPECT_EQ(dest, c.expected) << c.name;
        EXPECT_EQ(length, c.lengthAfter) << c.name;
        if (c.dest) { // the plain-vector form behaves the same on allocated arrays
            Bytes plain = *c.dest;
            std::int32_t plainLength = c.length;
            CopyBytes(plain, c.src, c.destPos, c.srcStart, plainLength);
            EXPECT_EQ(plain, *c.expected) << c.name;
        }
    }
}

TEST(MWin32API, PutStringBytes)
{
    ByteArray four = B("wxyz");
    // Writing past the end pads with zero bytes, so "abc" at 8 after "wxyz" adds four zeros first.
    // Empty text at 0 leaves an unallocated array unallocated. A negative position writes nothing.
    PutStringBytes(four, "abc", 8);
    EXPECT_EQ(four, (Bytes{'w', 'x', 'y', 'z', 0, 0, 0, 0, 'a', 'b', 'c'}));

    ByteArray none;
    PutStringBytes(none, "", 0);
    EXPECT_FALSE(none.has_value());
    PutStringBytes(none, "ab", 1);
    EXPECT_EQ(none, (Bytes{0, 'a', 'b'}));

    Bytes inside = B("123456");
    PutStringBytes(inside, "ab", 2);
    EXPECT_EQ(inside, B("12ab56"));
    PutStringBytes(inside, "zz", -1);
    EXPECT_EQ(inside, B("12ab56"));
}

TEST(MWin32API, FindBytes)
{
    struct {
        const char* name;
        ByteArray bytes;
        ByteArray pattern;
        std::int32_t expected;
    } cases[] = {
        {"CrLf", Bytes{0x41, 0x0D, 0x0A, 0x0D, 0x0A}, Bytes{0x0D, 0x0A}, 1},
        {"AtStart", B("abc"), B("ab"), 0},
        {"AtEnd", B("abc"), B("bc"), 1},
        {"RunsPastEnd", B("abc"), B("bcd"), -1},
        {"Absent", B("abc"), B("x"), -1},
        {"LongerThanBytes", B("ab"), B("abc"), -1},
        {"UnallocatedBytes", std::nullopt, B("a"), -1},
        {"UnallocatedPattern", B("abc"), std::nullopt, -1},
        {"EmptyPattern", B("abc"), Bytes{}, 0},
        {"EmptyPatternEmptyBytes", Bytes{}, Bytes{}, -1},
        {"NulBytes", Bytes{1, 0, 0, 2}, Bytes{0, 2}, 2},
    };
    for (auto& c : cases)
        EXPECT_EQ(FindBytes(c.bytes, c.pattern), c.expected) << c.name;
}

TEST(MWin32API, FindStringInBytes)
{
    const Bytes data = B("GET / HTTP/1.1\r\n\r\nbody");
    // An empty string gives 0 even for an unallocated array, unlike FindBytes on empty input,
    // which gives -1.
    EXPECT_EQ(FindStringInBytes(data, ""), 0);
    EXPECT_EQ(FindStringInBytes(ByteArray{}, ""), 0);
    EXPECT_EQ(FindStringInBytes(data, "\r\n\r\n"), 14);
    EXPECT_EQ(FindStringInBytes(data, "body"), 18);
    EXPECT_EQ(FindStringInBytes(data, "bodyx"), -1);
    EXPECT_EQ(FindStringInBytes(ByteArray{}, "x"), -1);
}

} // namespace
