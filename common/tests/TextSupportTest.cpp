/*
 * Table-driven checks of the text helpers: Base64 with its padding, control-byte detection, strict
 * decimal parsing, two trimming rules, the cut at the first NUL, and percent-encoding of the bytes
 * that a caller-given test does not keep.
 */
#include "TextSupport.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

TEST(TextSupport, Base64)
{
    // Padding follows the input length: one byte gives two characters plus "==", two bytes give
    // three plus "=", and three bytes give four with no padding.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"user:pass", "dXNlcjpwYXNz"}, {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(TextSupport, ControlBytes)
{
    EXPECT_TRUE(HasControlByte("a\tb"));
    EXPECT_TRUE(HasControlByte("a\x7f"));
    EXPECT_TRUE(HasControlByte(std::string("a\0b", 3)));
    // The byte 0xE9 and '~' are expected to pass, while tab, DEL and NUL count as control bytes.
    EXPECT_FALSE(HasControlByte("caf\xe9 ~"));
    EXPECT_FALSE(HasControlByte(""));
}

TEST(TextSupport, DecimalValue)
{
    // The 19-digit case is below the int64_t maximum yet expected to fail, so the parser's limit
    // is lower than that maximum. Surrounding spaces are accepted, but an inner space, an exponent
    // or a lone sign is not.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0}, {" 42 ", 42}, {"+7", 7}, {"-5", -5}, {"999999999999999999", 999999999999999999},
        {"", std::nullopt}, {"-", std::nullopt}, {"1e3", std::nullopt}, {"12 3", std::nullopt},
        {"1234567890123456789", std::nullopt},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(DecimalValue(text), value) << text;
}

TEST(TextSupport, TrimmingAndTheNulCut)
{
    struct Case {
        std::string_view text, blanks, spaces, beforeNul;
    };
    using namespace std::string_view_literals;
    // TrimBlanks strips both spaces and tabs, while TrimSpaces strips only spaces, so "\t a \t"
    // stays whole under TrimSpaces. Neither trims at a NUL.
    const Case cases[] = {
        {"", "", "", ""},
        {"  a b  ", "a b", "a b", "  a b  "},
        {"\t a \t", "a", "\t a \t", "\t a \t"},
        {" \ta\t ", "a", "\ta\t", " \ta\t "},
        {"   ", "", "", "   "},
        {"ab\0cd"sv, "ab\0cd"sv, "ab\0cd"sv, "ab"},
        {"\0x"sv, "\0x"sv, "\0x"sv, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(TrimSpaces(c.text), c.spaces) << c.text;
        EXPECT_EQ(BeforeNul(c.text), c.beforeNul) << c.text;
    }
}

TEST(TextSupport, PercentEncodeWritesUpperCaseHexForTheBytesNotKept)
{
    const auto letters = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Each byte outside `letters` becomes %XX in upper-case hex, including '%' itself and NUL.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"abcXYZ", "abcXYZ"},
        {"a b", "a%20b"},
        {"%", "%25"},
        {"\xe9\xff\x01", "%E9%FF%01"},
        {std::string_view("a\0b", 3), "a%00b"},
    };
    for (auto [text, encoded] : cases)
        EXPECT_EQ(PercentEncode(text, letters), encoded) << text;
}

} // namespace
