/*
 * Checks the single-byte code page helpers: case mapping and case-blind comparison that also cover
 * bytes above 0x7F, and conversion to and from UTF-8 in which characters outside the code page
 * become '?'.
 */
#include "CodePage.h"

#include <gtest/gtest.h>

using namespace lumo;

TEST(CodePage, CaseFoldingFollowsWindows1252)
{
    EXPECT_EQ(UpperCase("abc\xE9\xFF\x9A\xF7"), "ABC\xC9\x9F\x8A\xF7");
    EXPECT_EQ(LowerCase("ABC\xC9\x9F\x8A\xD7"), "abc\xE9\xFF\x9A\xD7");
    EXPECT_TRUE(EqualsNoCase("Caf\xE9", "CAF\xC9"));
    EXPECT_FALSE(EqualsNoCase("abc", "abd"));
    EXPECT_FALSE(EqualsNoCase("abc", "ab"));
    EXPECT_TRUE(StartsWithNoCase("Version=1", "VERSION="));
}

TEST(CodePage, Utf8RoundTrip)
{
    std::string all;
    // Every byte value except 0 goes to UTF-8 and back and must come out unchanged.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
    EXPECT_EQ(AnsiToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9"); // euro sign, e acute
    EXPECT_EQ(Utf8ToAnsi("\xE2\x82\xAC \xE4\xB8\xAD"), "\x80 ?");  // CJK has no place in the code page
    EXPECT_EQ(Utf8ToAnsi("a\xFF" "b"), "a?b");                      // invalid UTF-8
}
