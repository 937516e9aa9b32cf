// The markup reader: blocks made from markup, case by case.
#include "BlockText.h"
#include "RichTextParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

using namespace lumo;

// E is the escape byte, written as a string literal so that it joins the literals next to it, as
// in E "[1m".
#define E "\x1b"

namespace {

// Given to SetFontSource in each case, so that every parse sees the same empty list of installed
// faces whatever the machine has.
std::vector<InstalledFace> NoFonts() { return {}; }

// One table row. Its pieces go to SetAnsiText in order on one fresh parser, then the whole block
// list, in BlockText form, and the pending tail are both compared.
struct ReadCase {
    const char* name;
    std::vector<std::string> pieces; // assigned one after the other
    // Expected blocks in list order, each in the T'…'/L'…'/S'…' form built by BlockText.
    std::vector<std::string> blocks;
    // Runs once on the fresh parser before the first piece; nullptr keeps the parser's defaults.
    std::function<void(RichTextParser&)> setup = nullptr;
    // What PendingTail() must return after the last piece. It defaults to empty, so most rows also
    // check that nothing was left unfinished.
    std::string pendingTail = "";
};

// Builds the array that ExceptionList reads: row 0 holds the codes, row 1 the names, and column i
// one pair. Order is kept, which the "earlier entry wins" row relies on.
Variant Smileys(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // Two rows by pairs.size() columns, matching the At(row, column) calls below.
    VariantArray array(2, pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        array.At(0, i) = Variant(pairs[i].first);
        array.At(1, i) = Variant(pairs[i].second);
    }
    return Variant(std::move(array));
}

// A setup that only sets the ANSI level; the int16 cast matches what SetAnsiLevel is given
// elsewhere in this file.
auto Level(int level) { return [level](RichTextParser& p) { p.SetAnsiLevel(static_cast<std::int16_t>(level)); }; }

// Expected colours follow the palettes checked in Palettes. For example, ESC[1;31m at level 0
// takes entry 1 of the level-0 palette, 0000FF, plus bold; at level 1, bold with 31 takes entry 1
// of the bright palette, FF0000. In the same way, ESC[35m then ESC[39m at level 0 give entries 5
// and 9, FF0080 and E6A462. At level 2, ESC[38m is past the 8 entries and leaves CC0099 in place.
const ReadCase kCases[] = {
    // tags of the pre-pass
    {"bold tags", {"<B>bold</b> plain"}, {"T'bold' b", "T' plain'"}},
    {"italic and underline tags", {"<i>a</I><U>b</u>c"}, {"T'a' i", "T'b' u", "T'c'"}},
    {"colour name", {"<green>x"}, {"T'x' #008000"}},
    {"colour names as listed", {"<cyan>a<WHITE>b<grey>c<lyellow>d"},
     {"T'a' #0000FF", "T'b' #E0E0E0", "T'c' #C0C0C0", "T'd' #FFFF00"}},
    {"unknown tag stays text", {"<teal>x"}, {"T'<teal'", "T'>x'"}},
    {"closing unknown tag", {"a</teal>b"}, {"T'a'", "T'</teal'", "T'>b'"}},
    {"empty tag", {"<>x"}, {"T'<'", "T'>x'"}},
    {"unclosed tag at the end", {"ab<abc"}, {"T'ab'", "T'<abc'"}},
    {"second < emits the first", {"<a<c>d"}, {"T'<a'", "T'<c'", "T'>d'"}},
    {"> without a tag", {"x>y"}, {"T'x>y'"}},
    {"single and longer runs of spaces", {"a b  c   d "}, {"T'a b  c   d '"}},
    {"spaces in a group go with the next character", {"<fade #00ff00>a b  c</fade>"},
     {"T'a' #00FF00 g", "T' b' #00FF00 g", "T'  c' #00FF00 g"}},
    // escape codes
    {"compound bright red, level 1", {E "[1;31mRed"}, {"T'Red' #FF0000 b"}, Level(1)},
    {"compound bright red, level 0", {E "[1;31mRed"}, {"T'Red' #0000FF b"}},
    {"background code", {E "[44mX"}, {"T'X' bg=0000FF"}},
    {"underline code", {E "[4mX"}, {"T'X' u"}},
    {"italic on and off", {E "[2ma" E "[x2mb"}, {"T'a' i", "T'b'"}},
    {"underline off", {E "[4ma" E "[x4mb"}, {"T'a' u", "T'b'"}},
    {"underline off refused before a digit", {E "[4ma" E "[x41mb"}, {"T'a' u", "T'mb' u"}},
    {"bright off", {E "[1ma" E "[x1mb"}, {"T'a' b", "T'b'"}},
    {"palette level 0", {E "[35ma" E "[39mb"}, {"T'a' #FF0080", "T'b' #E6A462"}},
    {"palette level 2", {E "[35ma" E "[38mb"}, {"T'a' #CC0099", "T'b' #CC0099"}, Level(2)},
    {"palette level 1", {E "[32ma" E "[1m" E "[32mb"}, {"T'a' #008000", "T'b' #00AA00 b"}, Level(1)},
    {"palette digit out of range", {E "[31ma" E "[38mb"}, {"T'a' #FF0000", "T'b' #FF0000"}, Level(1)},
    {"colour code", {E "[#FF8000mx"}, {"T'x' #FF8000"}},
    {"short colour code gives black", {E "[#FF8000m" E "[#FF80mx"}, {"T'x'"}},
    {"colour code without m", {"ab" E "[#FF0000"}, {"T'ab'", "T'0000'"}},
    {"font code", {E "[#^Times;12;mx"}, {"T'x' f=Times s=12"}},
    {"font code size rounds to even", {E "[#^Times;12.5;mx"}, {"T'x' f=Times s=12"}},
    {"font code size too large", {E "[#^;40;mx"}, {"T'x'"}},
    {"font code with SkipFonts", {E "[#^Times;12;mx"}, {"T'x'"}, [](RichTextParser& p) { p.SetSkipFonts(true); }},
    {"font code face may hold anything", {E "[#^x\"><b>;12;mx"}, {"T'x' f=x\">\x1b[1m s=12"}},
    {"font code without end", {"a" E "[#^Times"}, {"T'a'", "T'imes'"}},
    {"reset level 0", {E "[1m" E "[2m" E "[4m" E "[44m" E "[35ma" E "[0mb"}, {"T'a' #FF0080 b i u bg=0000FF", "T'b'"}},
    {"reset level 1", {E "[1mA" E "[0mB"}, {"T'A' b", "T'B' #DDDDDD"}, Level(1)},
    {"reset level 2 keeps styles", {E "[1m" E "[35mA" E "[mB"}, {"T'A' #CC0099 b", "T'B' b"}, Level(2)},
    {"reset other levels changes no colour", {E "[1;44mA" E "[mB"}, {"T'A' b bg=0000FF", "T'B' b"}, Level(5)},
    {"colour reset level 1 bright", {E "[1m" E "[31mA" E "[xcmB"}, {"T'A' #FF0000 b", "T'B' #DDDDDD b"}, Level(1)},
    {"colour reset level 0", {E "[31mA" E "[xcmB"}, {"T'A' #0000FF", "T'B'"}},
    {"link", {"a" E "[lmsite" E "[xlmb"}, {"T'a'", "L'site' #0000FF u", "T'b'"}},
    {"link restores colour and underline", {E "[4m" E "[31ma" E "[lms" E "[xlmb"}, {"T'a' #0000FF u", "L's' #0000FF u", "T'b' #0000FF u"}},
    {"reset ends a link without restoring", {E "[31m" E "[lmab" E "[0mc"}, {"L'ab' #0000FF u", "T'c'"}},
    {"stray semicolon", {E "[;1mx"}, {"T'x' b"}},
    {"double escape", {E E "[1mx"}, {"T'x' b"}},
    {"compound reset and background", {E "[1m" E "[0;44mx"}, {"T'x' bg=0000FF"}},
    {"compound palette then bright", {E "[31;1mx"}, {"T'x' #0000FF b"}},
    {"compound background then palette", {E "[44;32mx"}, {"T'x' #008000 bg=0000FF"}, Level(2)},
    {"compound reset and bright", {E "[31m" E "[0;1;32mx"}, {"T'x' #00AA00 b"}, Level(1)},
    {"no split after 4", {E "[1;4;31mx"}, {"T'31mx' b u"}, Level(1)},
    {"unknown code", {"a" E "[zmb"}, {"T'a'", "T'b'"}},
    {"any character after escape", {E "(1mx"}, {"T'x' b"}},
    // pending tail
    {"pending escape alone", {"a" E}, {"T'a'"}, nullptr, E},
    {"pending escape bracket", {"a" E "["}, {"T'a'"}, nullptr, E "["},
    {"pending reset digit", {"a" E "[0"}, {"T'a'"}, nullptr, E "[0"},
    {"pending palette", {"a" E "[3"}, {"T'a'"}, nullptr, E "[3"},
    {"finished code at the end", {"abc" E "[m"}, {"T'abc'"}, nullptr, ""},
    {"underline at the very end leaves nothing pending", {"a" E "[4", "b"}, {"T'a'", "T'b'"}},
    {"italic at the very end leaves nothing pending", {"a" E "[2", "b"}, {"T'a'", "T'b'"}},
    {"link at the very end leaves nothing pending", {"a" E "[l"}, {"T'a'"}},
    {"x at the very end is dropped", {"a" E "[x", "b"}, {"T'a'", "T'b'"}},
    {"pending bright across assignments", {"x" E "[1", "m y"}, {"T'x'", "T' y' b"}},
    {"pending bracket across assignments", {"a" E "[", "1mb"}, {"T'a'", "T'b' b"}},
    {"compound cut after its semicolon", {"a" E "[31;", "1mb"}, {"T'a'", "T'b' b"}}, // colours do not carry over
    {"compound cut after its first semicolon", {"a" E "[1;", "44mb"}, {"T'a'", "T'b' bg=0000FF"}},
    {"pending compound across assignments", {"a" E "[1;3", "1mb"}, {"T'a'", "T'b' #FF0000"}, Level(1)},
    // sound tags
    {"sound tag", {"<snd=ding>hi"}, {"N'ding.wav' bg=000000", "T'<snd=ding>hi'"}},
    {"sound tag with extension", {"a<SND=Bell.mp3>"}, {"T'a'", "N'bell.mp3' bg=000000", "T'<SND=Bell.mp3>'"}},
    {"sound tag with a path ends the call", {"ab<snd=..\\x>hi", "c"}, {"T'ab'", "T'c'"}},
    {"sound tag with a slash ends the call", {"<b>ab<snd=a/b>hi"}, {"T'ab' b"}},
    {"own sound prefix", {"<play=boom>x"}, {"N'boom.wav' bg=000000", "T'<play=boom>x'"}, [](RichTextParser& p) { p.SetSoundTag("play="); }},
    {"empty sound prefix makes every tag a sound", {"<teal>x"}, {"N'teal.wav' bg=000000", "T'<teal>x'"}, [](RichTextParser& p) { p.SetSoundTag(""); }},
    // font tags
    {"font tag face keeps case of nothing", {"<font face=Arial size=40>x"}, {"T'x' f=arial"}},
    {"font tag size", {"<font size=14>x</font>y"}, {"T'x' s=14", "T'y' s=14"}},
    {"font tag size rounds to even", {"<font size=12.5>x"}, {"T'x' s=12"}},
    {"font tag size below 6", {"<font size=5.6>x"}, {"T'x'"}},
    {"font tag colour stays after close", {"<font color=#00ff00>x</font>y"}, {"T'x' #00FF00", "T'y' #00FF00"}},
    {"font tag bad colour", {"<red><font color=red>x"}, {"T'x'"}},
    {"font tag quoted face", {"<font face=\"Times New Roman\">x"}, {"T'x' f=times new roman"}},
    {"font tag with ext", {"<font ext=abc face=x>y"}, {"O'ext=abc face=x' bg=000000", "T'y' f=x"}},
    {"font tag skipped fonts", {"<font face=x size=12 color=#ff0000>y"}, {"T'y' #FF0000"}, [](RichTextParser& p) { p.SetSkipFonts(true); }},
    {"font tag without attributes", {"<font>x"}, {"T'x'"}},
    {"empty default face is never replaced", {"<font face=x>y"}, {"T'y' f= "}, [](RichTextParser& p) { p.SetDefFontName(" "); }},
    {"colour tag", {"<#ff0000>x</#00ff00>y"}, {"T'x' #FF0000", "T'y' #00FF00"}},
    // groups
    {"fade", {"a<fade #ff0000,#0000ff>bcd</fade>"}, {"T'a'", "T'b' #FF0000 g", "T'c' #7F007F g", "T'd' #0100FD g"}},
    {"fade with a length budget", {"a<fade #ff0000,#0000ff>bcd</fade>"}, {"T'a'", "T'b' #FF0000 g", "T'c' #FF0000 g", "T'd' #0100FD g"},
     [](RichTextParser& p) { p.SetMaxResultLen(40); }},
    {"fade of one colour", {"<fade #00ff00>xy</fade>"}, {"T'x' #00FF00 g", "T'y' #00FF00 g"}},
    {"fade keeps spaces with the next character", {"<fade #00ff00>a  b</fade> c"}, {"T'a' #00FF00 g", "T'  b' #00FF00 g", "T' c'"}},
    {"fade without colours", {"<fade red>ab</fade>"}, {"T'a' g", "T'b' g"}},
    {"fade with SkipColors", {"<fade #00ff00>ab</fade>"}, {"T'a' g", "T'b' g"}, [](RichTextParser& p) { p.SetSkipColors(true); }},
    {"fade leaves links alone", {"<fade #00ff00>" E "[lmab" E "[xlmc</fade>"}, {"L'ab' #0000FF u g", "T'c' #00FF00 g"}},
    {"alternating", {"<alt #ff0000,#0000ff>abc</alt>"}, {"T'a' #FF0000 g", "T'b' #0000FF g", "T'c' #FF0000 g"}},
    {"alternating after a block", {"z<alt #ff0000,#0000ff>abc</alt>"}, {"T'z'", "T'a' #0000FF g", "T'b' #FF0000 g", "T'c' #0000FF g"}},
    {"alternating needs two colours", {"<alt #ff0000>ab</alt>"}, {"T'a' g", "T'b' g"}},
    {"group across assignments starts at the list's count", {"ab", "<alt #ff0000,#0000ff>cd</alt>"}, {"T'ab'", "T'c' #0000FF g", "T'd' #FF0000 g"}},
    {"a group closed twice takes in the later blocks", {"<alt #ff0000,#0000ff>ab</alt>c</alt>"}, {"T'a' #FF0000 g", "T'b' #0000FF g", "T'c' #FF0000"}},
    {"fade after alternating keeps the alternating colours of special blocks",
     {"<alt #ff0000,#0000ff>a<snd=t>b</alt>c</fade>"},
     {"T'a' #FF0000 g", "N't.wav' #0000FF g bg=000000", "T'<snd=t>' #7F007F g", "T'b' #4100BD g", "T'c' #0100FD"}},
    {"a font tag moves the group start", {"<alt #ff0000,#0000ff>ab</alt><font size=12>c</alt>"},
     {"T'a' #FF0000 g", "T'b' #0000FF g", "T'c' #FF0000 s=12"}},
    {"a close that changes nothing hides nothing", {"<alt #ff0000>a</fade>b</alt>"}, {"T'a' #FF0000 g", "T'b'"}},
    {"font close ends a group", {"<fade #00ff00>a</font>bc</fade>"}, {"T'a' #00FF00 g", "T'bc' #00FF00"}},
    // substitution
    {"smiley", {"hi :)"}, {"T'hi '", "S'smile'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley off", {"hi :)"}, {"T'hi :)'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); p.SetEmoticons(false); }},
    {"earlier entry wins", {":))"}, {"S'smile'", "T')'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}, {":))", "laugh"}})); }},
    {"at most twenty", {Repeat(":)", 21)}, [] { std::vector<std::string> v(20, "S'smile'"); v.push_back("T':)'"); return v; }(),
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley after a single space", {"a :) b"}, {"T'a '", "S'smile'", "T' b'"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley code starting with a space", {"a :)"}, {"T'a'", "S'smile'"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{" :)", "smile"}})); }},
    // a run of spaces is taken whole, so a code that begins inside it has been passed
    {"smiley code starting inside a run of spaces", {"a  :)"}, {"T'a  '", "T':)'"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{" :)", "smile"}})); }},
    {"smiley code starting with <", {"<3 x"}, {"S'heart'", "T' x'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{"<3", "heart"}})); }},
    {"smiley keeps attributes of its place", {"<fade #00ff00>a:)b</fade>"}, {"T'a' #00FF00 g", "S'smile' g", "T'b' #00FF00 g"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley after a compound code", {E "[1;31m:)x"}, {"S'smile'", "T'x' #FF0000 b"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); p.SetAnsiLevel(1); }},
    {"smiley after a compound palette code", {E "[31;1m:)x"}, {"S'smile'", "T'x' #0000FF b"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley right after a sound tag", {"<snd=x>:)y"}, {"N'x.wav' bg=000000", "T'<snd=x>'", "S'smile'", "T'y'"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley inside a tag is not shown", {"<font face=:)>x"}, {"T'x' f=:)"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"smiley begun inside an escape code: rest stays text", {E "[1m;)x"}, {"T';)x' b"},
     [](RichTextParser& p) { p.ExceptionList(Smileys({{"m;)", "wink"}})); }},
    {"smiley made only of spaces is ignored", {"a  b"}, {"T'a  b'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{"  ", "gap"}})); }},
    {"smileys from the tag pre-pass text", {"<b>:)"}, {"S'smile'"}, [](RichTextParser& p) { p.ExceptionList(Smileys({{":)", "smile"}})); }},
    {"list that is not an array", {"hi :)"}, {"T'hi :)'"}, [](RichTextParser& p) { p.ExceptionList(Variant(":)")); }},
    // SkipColors
    {"SkipColors ignores colours and bright", {"<red>a" E "[1m" E "[44mb"}, {"T'a'", "T'b'"}, [](RichTextParser& p) { p.SetSkipColors(true); }},
    {"SkipColors keeps italic, underline and links", {E "[2m" E "[4ma" E "[x2m" E "[x4mb" E "[lmc" E "[xlmd"}, {"T'a' i u", "T'b'", "L'c' #0000FF u", "T'd'"},
     [](RichTextParser& p) { p.SetSkipColors(true); }},
    {"SkipColors font code ends at ;m", {E "[#^Tim;12;mx"}, {"T'x' f=Tim s=12"}, [](RichTextParser& p) { p.SetSkipColors(true); }},
    {"SkipColors reset clears styles only", {E "[2ma" E "[0mb"}, {"T'a' i", "T'b'"}, [](RichTextParser& p) { p.SetSkipColors(true); }},
    {"SkipColors colour code is skipped", {E "[#FF0000mx"}, {"T'x'"}, [](RichTextParser& p) { p.SetSkipColors(true); }},
};

// Every row gets its own parser, so no state carries from one case to the next. Each failure is
// labelled with the row's name.
TEST(MarkupReader, Cases)
{
    for (const ReadCase& c : kCases) {
        RichTextParser parser;
        parser.SetFontSource(NoFonts);
        if (c.setup)
            c.setup(parser);
        for (const std::string& piece : c.pieces)
            parser.SetAnsiText(piece);
        // Blocks from all the pieces accumulate in one list; comparing the whole list catches
        // extra blocks as well as missing ones.
        EXPECT_EQ(BlockTexts(parser.Blocks()), c.blocks) << c.name;
        EXPECT_EQ(parser.PendingTail(), c.pendingTail) << c.name;
    }
}

// The input yields four blocks: smiley, optional item and sound as blocks 1, 2 and 4, and the
// sound tag's own text as block 3. Blocks are indexed from 1. The special blocks must carry no
// colour, face, size or bold, even though <b>, <red> and ESC[44m are all active.
TEST(MarkupReader, SpecialBlocksCarryNoTextAttributes)
{
    RichTextParser parser;
    parser.ExceptionList(Smileys({{":)", "smile"}}));
    parser.SetAnsiText("<b><red>" E "[44m:)<snd=x><font ext=1>");
    ASSERT_EQ(parser.Count(), 4);
    for (int i : {1, 2, 4}) {
        const CRichStringBlock& block = parser.Blocks().Item(i);
        EXPECT_EQ(block.Color(), 0) << i;
        EXPECT_EQ(block.FontName(), "") << i;
        EXPECT_EQ(block.FontSize(), 0) << i;
        EXPECT_FALSE(block.Bold()) << i;
    }
    // 0xFF0000 is the value that ColorToHex shows as 0000FF, the ESC[44m background seen in
    // "background code", so the smiley alone takes the current background.
    EXPECT_EQ(parser.Blocks().Item(1).BackColor(), 0xFF0000); // smiley: current background
    EXPECT_EQ(parser.Blocks().Item(2).BackColor(), 0);        // sound
    EXPECT_EQ(parser.Blocks().Item(4).BackColor(), 0);        // optional item
}

// Levels 0 to 3 cover all four combinations of saving and restoring bright.
TEST(MarkupReader, SavedBrightCarriesAcrossAssignmentsAtLevels1And2)
{
    // The palette code saves bright at every level but 0 and 2; only levels 1 and 2 start a
    // new piece with the saved state.
    for (int level : {0, 1, 2, 3}) {
        RichTextParser parser;
        parser.SetAnsiLevel(static_cast<std::int16_t>(level));
        parser.SetAnsiText(E "[1m" E "[31ma");
        parser.SetAnsiText("b");
        // Item(1) below is therefore the block of "c", parsed as the first block of a new list.
        parser.Clear(); // Clear keeps the saved bright state
        parser.SetAnsiText("c");
        // SavedBright holds at level 1, which saves bright, and at level 3, which saves but does
        // not restore; it is false at levels 0 and 2, which never save.
        EXPECT_EQ(parser.SavedBright(), level == 1 || level == 3) << level;
        // Only level 1 both saves and restores, so only there does "c" start out bold. Level 2
        // restores, but nothing was saved.
        EXPECT_EQ(parser.Blocks().Item(1).Bold(), level == 1) << level;
    }
}

// Text of 32768 bytes or more is ignored whole; below that, parsing stops after 16383 steps,
// whatever the text length.
TEST(MarkupReader, LengthLimitAndStepGuard)
{
    RichTextParser parser;
    // 32768 bytes is at the limit, so no block at all is made.
    parser.SetAnsiText(std::string(32768, 'a'));
    EXPECT_EQ(parser.Count(), 0);
    // 32767 spaces are one run and so one step, which is why all of them are kept.
    parser.SetAnsiText(std::string(32767, ' '));
    ASSERT_EQ(parser.Count(), 1);
    EXPECT_EQ(parser.Blocks().Item(1).TextData().size(), 32767u); // one run of spaces is one step
    parser.Clear();
    // With one step per letter, 20000 letters stop at 16383.
    parser.SetAnsiText(std::string(20000, 'a'));
    ASSERT_EQ(parser.Count(), 1);
    EXPECT_EQ(parser.Blocks().Item(1).TextData().size(), 16383u);
    EXPECT_EQ(parser.LastParseSteps(), 16383);
    // A single space is a step like a letter, a run of two or more one step in all.
    const std::pair<std::string, std::size_t> kRuns[] = {{"a b ", 16383}, {"a  ", 24574}, {"ab   c ", 22937}};
    for (const auto& [unit, length] : kRuns) {
        parser.Clear();
        // Worked lengths: "a  " is 2 steps and 3 bytes, so 8191 units use 16382 steps and 24573
        // bytes, and the last step's 'a' makes 24574. "ab   c " is 5 steps (a, b, the 3-space run,
        // c, the single space) and 7 bytes; 3276 units make 22932 bytes, and the 3 remaining steps
        // take "ab   " for 22937.
        parser.SetAnsiText(Repeat(unit, 30000 / static_cast<int>(unit.size())));
        ASSERT_EQ(parser.Count(), 1) << unit;
        EXPECT_EQ(parser.Blocks().Item(1).TextData().size(), length) << unit;
        EXPECT_EQ(parser.LastParseSteps(), 16383) << unit;
    }
    // The pending tail counts towards the limit.
    parser.Clear();
    // Leaves "\x1b[" pending, 2 bytes.
    parser.SetAnsiText("a" E "[");
    // 2 pending bytes plus 32766 reach 32768, so this piece is ignored and only the block "a"
    // remains.
    parser.SetAnsiText(std::string(32766, 'b'));
    EXPECT_EQ(parser.Count(), 1);
}

// Count grows across assignments because blocks accumulate. Clear empties the list and drops any
// pending tail.
TEST(MarkupReader, CountAndClear)
{
    RichTextParser parser;
    parser.SetAnsiText("a<b>b");
    EXPECT_EQ(parser.Count(), 2);
    parser.SetAnsiText("c");
    EXPECT_EQ(parser.Count(), 3);
    parser.SetAnsiText("d" E "[");
    parser.Clear();
    EXPECT_EQ(parser.Count(), 0);
    EXPECT_EQ(parser.PendingTail(), "");
    // Had the pending "\x1b[" survived Clear, this would have become bold "x"; instead the whole
    // piece is plain text.
    parser.SetAnsiText("1mx"); // the pending code was forgotten
    EXPECT_EQ(BlockTexts(parser.Blocks()), std::vector<std::string>{"T'1mx'"});
}

// PlainText leaves out link text and smileys but keeps the text block that a sound tag leaves,
// "<snd=x>", and it accumulates across assignments.
TEST(MarkupReader, PlainTextLeavesOutSpecialsAndLinks)
{
    RichTextParser parser;
    parser.ExceptionList(Smileys({{":)", "smile"}}));
    parser.SetAnsiText("ab" E "[lmlink" E "[xlm");
    EXPECT_EQ(parser.PlainText(), "ab");
    parser.SetAnsiText(" c:)<snd=x>d");
    EXPECT_EQ(parser.PlainText(), "ab c<snd=x>d");
}

TEST(MarkupReader, TagPrePass)
{
    // Tags match whatever the letter case. In "<<b>>" only the inner tag is replaced and the outer
    // brackets stay. "<bold>" is no fixed tag and is left alone.
    EXPECT_EQ(MarkupReader::ReplaceFixedTags("<B><Red></u>x<<b>><bold>"),
              E "[1m" E "[#FF0000m" E "[x4mx<" E "[1m><bold>");
    // A tag must match whole up to its ">", so "<lyellowx>" is not taken as <lyellow> followed by
    // text.
    EXPECT_EQ(MarkupReader::ReplaceFixedTags("<lyellow><lyellowx>"), E "[#FFFF00m<lyellowx>");
}

TEST(MarkupReader, EveryFixedTag)
{
    const std::pair<const char*, const char*> tags[] = {
        {"<b>", E "[1m"},            {"</b>", E "[x1m"},          {"<i>", E "[2m"},
        {"</i>", E "[x2m"},          {"<u>", E "[4m"},            {"</u>", E "[x4m"},
        {"<black>", E "[#000000m"},  {"<blue>", E "[#0000FFm"},   {"<green>", E "[#008000m"},
        {"<aqua>", E "[#00FFFFm"},   {"<red>", E "[#FF0000m"},    {"<pink>", E "[#FF0080m"},
        {"<purple>", E "[#FF00FFm"}, {"<yellow>", E "[#FFCC66m"}, {"<gray>", E "[#C0C0C0m"},
        {"<grey>", E "[#C0C0C0m"},   {"<lblack>", E "[#808080m"}, {"<cyan>", E "[#0000FFm"},
        {"<lgreen>", E "[#00FF00m"}, {"<laqua>", E "[#00FFFFm"},  {"<orange>", E "[#FF8000m"},
        {"<lpink>", E "[#FF00FFm"},  {"<lyellow>", E "[#FFFF00m"}, {"<white>", E "[#E0E0E0m"},
    };
    // Each tag is checked in lower and upper case within one string; the "x" and "y" around it
    // show that nothing else is touched.
    for (const auto& [tag, code] : tags) {
        std::string upper = tag;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(MarkupReader::ReplaceFixedTags(std::string("x") + tag + "y" + upper), std::string("x") + code + "y" + code) << tag;
    }
    // No closing colour tags.
    EXPECT_EQ(MarkupReader::ReplaceFixedTags("</red></white>"), "</red></white>");
}

// The level-0 palette has 10 entries; the ANSI and bright palettes have 8 each, and both entry 0s
// are black.
TEST(MarkupReader, Palettes)
{
    MarkupReader reader;
    const char* const level0[] = {"000000", "0000FF", "00FFFF", "808080", "008000",
                                  "FF0080", "800080", "FF8000", "FF0000", "E6A462"};
    const char* const ansi[] = {"000000", "FF0000", "008000", "FFCC66", "0000FF", "CC0099", "00BBBB", "DDDDDD"};
    const char* const bright[] = {"000000", "FF0000", "00AA00", "FFCC66", "0000FF", "CC0099", "00BBBB", "DDDDDD"};
    for (std::size_t n = 0; n < 10; ++n)
        EXPECT_EQ(CGraphics::ColorToHex(reader.Level0Palette()[n]), level0[n]) << n;
    for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(CGraphics::ColorToHex(reader.AnsiPalette()[n]), ansi[n]) << n;
        EXPECT_EQ(CGraphics::ColorToHex(reader.AnsiBrightPalette()[n]), bright[n]) << n;
    }
    // The palettes as markup uses them: ESC[3n at each level, ESC[4n for backgrounds.
    for (int level : {0, 1, 2}) {
        for (int n = 0; n < (level == 0 ? 10 : 8); ++n) {
            for (bool bold : {false, true}) {
                RichTextParser parser;
                parser.SetAnsiLevel(static_cast<std::int16_t>(level));
                parser.SetAnsiText(std::string(bold ? E "[1m" : "") + E "[3" + std::to_string(n) + "m" E "[4" +
                                   std::to_string(n % 8) + "mx");
                ASSERT_EQ(parser.Count(), 1);
                const CRichStringBlock& block = parser.Blocks().Item(1);
                // Level 0 ignores bold and always uses its own palette. The bright palette is used
                // only at level 1 with bold; every other case uses the ANSI palette. For example,
                // level 1, n = 2, bold gives 00AA00, and without bold 008000.
                const char* expected = level == 0 ? level0[n] : (level == 1 && bold) ? bright[n] : ansi[n];
                EXPECT_EQ(CGraphics::ColorToHex(block.Color()), expected) << level << n << bold;
                // Backgrounds always come from the ANSI palette, at every level and whether or not
                // bold is set.
                EXPECT_EQ(CGraphics::ColorToHex(block.BackColor()), ansi[n % 8]) << level << n << bold;
            }
        }
    }
}

} // namespace
