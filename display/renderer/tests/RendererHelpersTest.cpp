// The small modules under the reader and the writers: tag parser, string helpers, colours, sort,
// colour lists, the exception scan and the block list.
#include "CGraphics.h"
#include "CQuickSort.h"
#include "CStringSupport.h"
#include "CTagParser.h"
#include "ColorGroups.h"
#include "LumoError.h"
#include "RichstringColl.h"
#include "SmileySubstitution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

using namespace lumo;

namespace {

// Each case pairs a raw tag with the name both parsers must return and the attributes in order.
// Quotes are removed from values and "=value" stays joined to its name.
struct TagCase {
    std::string tag;
    std::string name;
    std::vector<std::string> attributes;
};

TEST(CTagParser, SplitsNameAndAttributes)
{
    // The cases trace the splitting rules. A trailing space after "b=\"x y\"" adds an empty
    // attribute. A space before "=" ends the attribute, so "size =12" gives "size" and "=12",
    // while spaces after "=" are dropped ("face=  arial" gives "face=arial"). Tab and CR separate,
    // but LF is removed, so "b\nc" becomes "bc". A leading "<" is stripped unless it is all there
    // is, and "<>" leaves ">".
    const TagCase cases[] = {
        {"<font color=#ff0000>", "font", {"color=#ff0000"}},
        {"fade", "fade", {}},
        {"", "", {}},
        {"a b=\"x y\"", "a", {"b=x y"}},
        {"a b=\"x y\" ", "a", {"b=x y", ""}},
        {"font face='Times New Roman' size=12", "font", {"face=Times New Roman", "size=12"}},
        {"font size =12", "font", {"size", "=12"}},
        {"font face=  arial", "font", {"face=arial"}},
        {"a\tb\rc", "a", {"b", "c"}},
        {"a b\nc", "a", {"bc"}},
        {"a b='say \"hi\"'", "a", {"b=say \"hi\""}},
        {"<", "<", {}},
        {"<>", ">", {}},
    };
    CTagParser::TagItems items; // reused from tag to tag, as the reader does
    // Each case goes through both the static ParseTag and the reusable TagItems, so the two must
    // agree. Reusing one TagItems also shows that attributes from a longer earlier tag do not
    // carry into the next one.
    for (const TagCase& c : cases) {
        std::vector<std::string> attributes;
        EXPECT_EQ(CTagParser::ParseTag(c.tag, attributes), c.name) << c.tag;
        EXPECT_EQ(attributes, c.attributes) << c.tag;
        items.Parse(c.tag);
        EXPECT_EQ(items.Name(), c.name) << c.tag;
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < items.AttributeCount(); ++i)
            kept.emplace_back(items.Attribute(i));
        EXPECT_EQ(kept, c.attributes) << c.tag;
    }
}

TEST(CTagParser, FindsAttributesByName)
{
    // "ext" has no "=" and is expected to be found with an empty value. "face=a=b" splits at the
    // first "=" only.
    const std::vector<std::string> attributes = {"size=12", "color=#000000", "ext", "face=a=b"};
    std::string value = "unchanged";
    // Names are compared ignoring case, so "SIZE" finds "size=12". The whole name must match, so
    // "col" does not find "color".
    EXPECT_TRUE(CTagParser::GetTagAttribute("SIZE", attributes, value));
    EXPECT_EQ(value, "12");
    value = "unchanged";
    EXPECT_FALSE(CTagParser::GetTagAttribute("col", attributes, value));
    // On a miss the output argument keeps whatever it held before.
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(CTagParser::GetTagAttribute("ext", attributes, value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(CTagParser::GetTagAttribute("face", attributes, value));
    EXPECT_EQ(value, "a=b");

    CTagParser::TagItems items;
    // The tag carries "size" twice in different case, so the check below shows which one Find
    // returns.
    items.Parse("font size=12 color=#000000 ext face=a=b SIZE=9");
    std::string_view found = "unchanged";
    EXPECT_TRUE(items.Find("size", found));
    EXPECT_EQ(found, "12"); // the first match wins
    found = "unchanged";
    EXPECT_FALSE(items.Find("col", found));
    EXPECT_EQ(found, "unchanged");
    EXPECT_TRUE(items.Find("EXT", found));
    EXPECT_EQ(found, "");
    EXPECT_TRUE(items.Find("face", found));
    EXPECT_EQ(found, "a=b");
}

TEST(CStringSupport, Routines)
{
    // GetRange takes 1-based first and last positions: positions 2 to 4 of "abcdef" are "bcd". An
    // end past the text is clipped ("bc"), and a last position before the first gives "".
    EXPECT_EQ(CStringSupport::GetRange("abcdef", 2, 4), "bcd");
    EXPECT_EQ(CStringSupport::GetRange("abc", 2, 10), "bc");
    EXPECT_EQ(CStringSupport::GetRange("abc", 3, 2), "");
    // The prefix match ignores case, fails when the prefix is longer than the text, and succeeds
    // for an empty prefix. The last check shows the case folding covers bytes above 0x7F too.
    EXPECT_TRUE(CStringSupport::StartsWithText("FADE #fff", "fade"));
    EXPECT_FALSE(CStringSupport::StartsWithText("al", "alt"));
    EXPECT_TRUE(CStringSupport::StartsWithText("alt", "ALT"));
    EXPECT_TRUE(CStringSupport::StartsWithText("x", ""));
    EXPECT_TRUE(CStringSupport::StartsWithText("\xC9t\xE9", "\xE9T"));

    struct DeleteCase {
        std::string text;
        int pos, count;
        std::string result;
    } deletes[] = {{"abcdef", 2, 3, "aef"}, {"abc", 1, 5, ""}, {"abc", 0, 1, "abc"},
                   {"abc", 4, 1, "abc"},    {"", 1, 1, ""}};
    // DeleteChars uses a 1-based start: ("abcdef", 2, 3) removes "bcd" and leaves "aef". A count
    // past the end removes to the end, while position 0, a position past the text or an empty text
    // leave it unchanged.
    for (auto& c : deletes) {
        CStringSupport::DeleteChars(c.text, c.pos, c.count);
        EXPECT_EQ(c.text, c.result);
    }
    struct InsertCase {
        std::string insert, target;
        int pos;
        std::string result;
    } inserts[] = {{"XY", "abc", 2, "aXYbc"}, {"XY", "abc", 4, "abc"}, {"XY", "abc", 0, "abc"},
                   {"", "abc", 1, "abc"},     {"XY", "abc", 1, "XYabc"}};
    // InsertText puts the text before the 1-based position: ("XY", "abc", 2) gives "aXYbc".
    // Position 0 and position 4 on a 3-character target change nothing, so it cannot append at the
    // end.
    for (auto& c : inserts) {
        CStringSupport::InsertText(c.insert, c.target, c.pos);
        EXPECT_EQ(c.target, c.result);
    }
}

TEST(CGraphics, ColorTexts)
{
    // Colours hold red in the low byte and are written as RRGGBB, so 0x66CCFF reads as red FF,
    // green CC, blue 66, giving "FFCC66". The top byte is ignored: 0x80000005 gives "050000".
    EXPECT_EQ(CGraphics::ColorToHex(0), "000000");
    EXPECT_EQ(CGraphics::ColorToHex(0xFFFFFF), "FFFFFF");
    EXPECT_EQ(CGraphics::ColorToHex(0x66CCFF), "FFCC66");
    EXPECT_EQ(CGraphics::ColorToHex(0x0000FF), "FF0000");
    EXPECT_EQ(CGraphics::ColorToHex(0x80FF00), "00FF80");
    EXPECT_EQ(CGraphics::ColorToHex(static_cast<std::int32_t>(0x80000005u)), "050000");

    // HexToColor reverses the byte order ("#ff8000" gives 0x0080FF). Any length other than seven
    // characters gives 0, and the first character is not checked ("xFF0000" still parses). A bad
    // digit does not zero the whole value: "#1G0000" yields 1.
    const std::pair<std::string, std::int32_t> hex[] = {
        {"#ff8000", 0x0080FF}, {"#FF80", 0},        {"red", 0},          {"xFF0000", 0x0000FF},
        {"#G00000", 0},        {"#1G0000", 1},      {"#00000g", 0},      {"#FFFFFF", 0xFFFFFF},
        {"#ff80000", 0},       {"", 0},
    };
    for (const auto& [text, value] : hex)
        EXPECT_EQ(CGraphics::HexToColor(text), value) << text;
    // The channel getters read the same layout: red from the low byte (255), green from the middle
    // (128), blue from the high byte (0).
    EXPECT_EQ(CGraphics::GetRed(0x0080FF), 255);
    EXPECT_EQ(CGraphics::GetGreen(0x0080FF), 128);
    EXPECT_EQ(CGraphics::GetBlue(0x0080FF), 0);
}

TEST(CQuickSort, SortsAscending)
{
    std::vector<std::int32_t> three = {9, 3, 7};
    // Both bounds are inclusive indices, so 0..2 covers all three values.
    CQuickSort::SortLongs(three, 0, 2);
    EXPECT_EQ(three, (std::vector<std::int32_t>{3, 7, 9}));
    std::vector<std::int32_t> one = {5};
    CQuickSort::SortLongs(one, 0, 0);
    EXPECT_EQ(one, std::vector<std::int32_t>{5});
    std::vector<std::int32_t> part = {5, 4, 3, 2, 1};
    // Only indices 1 to 3 are sorted; the 5 and the 1 outside that range stay where they are.
    CQuickSort::SortLongs(part, 1, 3);
    EXPECT_EQ(part, (std::vector<std::int32_t>{5, 2, 3, 4, 1}));

    std::mt19937 random(42);
    for (int round = 0; round < 50; ++round) {
        // Sizes run from 0 to 299, and a size of 0 passes a last index of -1, which must leave the
        // vector alone. Values are drawn from only 50 numbers (-25 to 24), so duplicates are
        // common.
        std::vector<std::int32_t> values(random() % 300);
        for (auto& v : values)
            v = static_cast<std::int32_t>(random() % 50) - 25;
        std::vector<std::int32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        CQuickSort::SortLongs(values, 0, static_cast<std::int32_t>(values.size()) - 1);
        EXPECT_EQ(values, expected);
    }
}

TEST(ColorGroups, ColorLists)
{
    // Pieces are split on commas, trimmed of spaces and kept only when they have the #RRGGBB form.
    // Case inside the hex digits is kept as written.
    EXPECT_EQ(GetColorArray("#FF0000, #00ff00"), (std::vector<std::string>{"#FF0000", "#00ff00"}));
    EXPECT_TRUE(GetColorArray("red,blue").empty());
    // Pieces that are not #RRGGBB take up no place.
    EXPECT_EQ(GetColorArray("#F00,#00ff00, #abc ,#0000ff"),
              (std::vector<std::string>{"#00ff00", "#0000ff"}));
    EXPECT_TRUE(GetColorArray("").empty());
    // Trimming takes spaces only.
    EXPECT_EQ(GetColorArray("\t#FF0000,  #00ff00  ,#0000ff\t"), std::vector<std::string>{"#00ff00"});
}

TEST(ColorGroups, FadeGradient)
{
    FadeGradient gradient;
    const std::vector<std::string> two = {"#ff0000", "#0000ff"};
    // GetFadeColor takes the colour list, an index and a count. Index 0 is the first colour in the
    // stored byte order (red gives 0x0000FF). Index 1 of 3 blends both ends at 0x7F. The last
    // index stops at 0xFD0001, just short of pure blue, and an index past the end gives that same
    // last value.
    EXPECT_EQ(gradient.GetFadeColor(two, 0, 3), 0x0000FF);
    EXPECT_EQ(gradient.GetFadeColor(two, 1, 3), 0x7F007F);
    EXPECT_EQ(gradient.GetFadeColor(two, 2, 3), 0xFD0001);
    EXPECT_EQ(gradient.GetFadeColor(two, 9, 3), 0xFD0001);
    // A count of 1 yields the first colour, and a single-colour list yields that colour at any
    // index.
    EXPECT_EQ(gradient.GetFadeColor(two, 0, 1), 0x0000FF);
    EXPECT_EQ(gradient.GetFadeColor({"#00ff00"}, 5, 9), 0x00FF00);
    // Three colours: the middle of the gradient is the middle colour.
    const std::vector<std::string> three = {"#000000", "#ffffff", "#000000"};
    EXPECT_EQ(gradient.GetFadeColor(three, 64, 128), 0xFFFFFF); // entry round(64*127/127) = 64
    EXPECT_EQ(gradient.GetFadeColor(two, 1, 3), 0x7F007F);      // rebuilt for the other list
}

// The exception list's rule, as written: entry by entry, search the text from its start, record
// the occurrence, blank it out with spaces and search again; then order by position, ties in the
// order found.
std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> FoundByBlanking(std::string text,
                                                                               const std::vector<ExceptionEntry>& entries)
{
    std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> found;
    for (const ExceptionEntry& entry : entries) {
        // Codes made only of spaces, the empty code included, are skipped. An empty code would be
        // found at offset 0 forever, and an all-space code would keep matching the blanks left
        // behind.
        if (entry.Code.find_first_not_of(' ') == std::string::npos)
            continue;
        // The search restarts from the text's start each time. The loop ends because blanking
        // removes at least one non-space character of the code per round.
        for (std::size_t at = text.find(entry.Code); at != std::string::npos; at = text.find(entry.Code)) {
            // Positions are 1-based (a match at offset 0 is recorded as 1), and the length is the
            // code's own length.
            found.emplace_back(static_cast<std::int32_t>(at + 1), static_cast<std::int32_t>(entry.Code.size()),
                               entry.Replacement);
            text.replace(at, entry.Code.size(), entry.Code.size(), ' ');
        }
    }
    // The sort compares positions only. Equal positions, such as a spaced code matching where an
    // earlier entry's blanks begin, keep their entry order because the sort is stable.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    return found;
}

TEST(SmileySubstitution, FindsWhatBlankingFinds)
{
    // Codes from a few characters overlap each other and themselves all the time; codes with a
    // space can match across a blanked occurrence.
    std::mt19937 random(20261213);
    // The alphabet has four characters, one of them a space, so overlapping codes and codes that
    // span blanks come up often.
    const std::string alphabet = ":)a ";
    auto pick = [&](std::size_t length) {
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += alphabet[random() % alphabet.size()];
        return out;
    };
    ExceptionScratch scratch; // reused, as the reader does
    for (int round = 0; round < 3000; ++round) {
        std::vector<ExceptionEntry> entries;
        const std::size_t count = 1 + random() % 4;
        for (std::size_t i = 0; i < count; ++i)
            entries.push_back({pick(random() % 4), "r" + std::to_string(i)});
        const std::string text = pick(random() % 24);
        // The code set is rebuilt from each round's entries, while the scratch object carries over
        // from round to round.
        const ExceptionCodes codes(entries);
        std::vector<ExceptionMatch> matches;
        const bool any = FindExceptions(text, codes, matches, scratch);
        std::vector<std::tuple<std::int32_t, std::int32_t, std::string>> got;
        for (const ExceptionMatch& match : matches)
            got.emplace_back(match.Position, match.Length, *match.Replacement);
        const auto expected = FoundByBlanking(text, entries);
        std::string listed;
        for (const ExceptionEntry& entry : entries)
            listed += "[" + entry.Code + "]";
        ASSERT_EQ(got, expected) << "text [" << text << "] codes " << listed;
        // FindExceptions must return true exactly when at least one match exists.
        ASSERT_EQ(any, !expected.empty());
    }
}

TEST(RichstringColl, CountsAndKeys)
{
    RichstringColl list;
    list.Clear();
    EXPECT_EQ(list.CharCount(), 0);
    // The arguments are text, colour, face, size, background, bold, italic, underline, one further
    // flag, block type and an optional key.
    list.Add("abc", 1, "Arial", 11, kNoBackColor, true, false, false, false, btText);
    list.Add("smile", 0, "", 0, 0, false, false, false, false, btSmiley, "S1");
    list.Add("", 0, "", 0, 0, false, false, false, false, btText);
    list.Add("ding.wav", 0, "", 0, 0, false, false, false, false, btSound);
    list.Add("opt", 0, "", 0, 0, false, false, false, false, btOpt);
    list.Add("link", 0, "", 0, 0, false, false, false, false, btLink, "L");
    EXPECT_EQ(list.Count(), 6);
    // CharCount is expected to count only text and link blocks: "abc" (3) plus "link" (4) makes 7.
    // The smiley, sound, option and empty text blocks add nothing.
    EXPECT_EQ(list.CharCount(), 7);
    // Item takes a 1-based index or a key compared ignoring case. A Variant holding text is used
    // as a key, and one holding a number as an index.
    EXPECT_EQ(list.Item(1).TextData(), "abc");
    EXPECT_TRUE(list.Item(1).Bold());
    EXPECT_EQ(list.Item("s1").TextData(), "smile");
    EXPECT_EQ(list.Item(Variant("L")).TextData(), "link");
    EXPECT_EQ(list.Item(Variant(2)).TextData(), "smile");

    try {
        list.Add("dup", 0, "", 0, 0, false, false, false, false, btText, "s1");
        FAIL() << "duplicate key accepted";
    } catch (const LumoError& error) {
        // A key already in the list, in any case, raises LumoError 457 and the block is not kept.
        EXPECT_EQ(error.Number(), 457);
    }
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.CharCount(), 10); // grew before the key was refused

    // ItemRef gives a handle to the first block that the test holds outside the list.
    auto kept = list.ItemRef(1);
    list.Remove("S1");
    EXPECT_EQ(list.Count(), 5);
    // Removing a block does not lower CharCount.
    EXPECT_EQ(list.CharCount(), 10);
    EXPECT_THROW(list.Item("S1"), LumoError);
    list.Remove(1);
    // After "abc" at index 1 is removed, the empty text block moves up to index 1.
    EXPECT_EQ(list.Item(1).TextData(), "");
    // Index 0, an index past the count, and removing a missing index all raise LumoError.
    EXPECT_THROW(list.Item(0), LumoError);
    EXPECT_THROW(list.Item(99), LumoError);
    EXPECT_THROW(list.Remove(99), LumoError);

    int seen = 0;
    for (const CRichStringBlock& block : list) {
        (void)block;
        ++seen;
    }
    // The range-for visits the four blocks left: "", "ding.wav", "opt" and "link".
    EXPECT_EQ(seen, 4);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.CharCount(), 0);
    EXPECT_EQ(kept->TextData(), "abc"); // a block the host holds outlives the list's reference
    // Clear also drops the keys, so "s1" can be used again.
    list.Add("again", 0, "", 0, 0, false, false, false, false, btText, "s1");
    EXPECT_EQ(list.Item("S1").TextData(), "again");

    // Cleared blocks are reused for the next ones, except those a host still holds.
    list.Add("second", 0, "", 0, 0, false, false, false, false, btText);
    // Item 2 is "second"; the handle keeps it alive across the Clear below.
    auto held = list.ItemRef(2);
    list.Clear();
    for (const char* text : {"x", "y", "z"})
        list.Add(text, 0, "Arial", 11, kNoBackColor, false, false, false, false, btText);
    EXPECT_EQ(held->TextData(), "second");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(2).TextData(), "y");
    // The held block keeps its text, and the list's new second item is a different object from it.
    EXPECT_NE(&list.Item(2), held.get());
}

} // namespace
