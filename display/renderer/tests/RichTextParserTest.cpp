// The control as a whole: defaults, installed fonts (fontconfig and a replaced source), and
// random markup that must neither crash nor take more steps than the guard allows.
#include "BlockText.h"
#include "RichTextParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace lumo;

namespace {

TEST(RichTextParser, Defaults)
{
    RichTextParser parser;
    // Defaults of a fresh parser.
    EXPECT_EQ(parser.MaxFontSize(), 18);
    EXPECT_EQ(parser.MaxResultLen(), 0);
    EXPECT_EQ(parser.HangingIndent(), 0);
    EXPECT_EQ(parser.AnsiLevel(), 0);
    EXPECT_TRUE(parser.CloseParagraph());
    EXPECT_TRUE(parser.Emoticons());
    EXPECT_FALSE(parser.SkipFonts());
    EXPECT_FALSE(parser.SkipColors());
    EXPECT_EQ(parser.DefFontName(), "Arial");
    EXPECT_EQ(parser.SoundTag(), "snd=");
    EXPECT_EQ(parser.AdditionalInfo1(), "");
    EXPECT_EQ(parser.DefFontSize(), 11.0f);
    EXPECT_EQ(parser.Count(), 0);
    parser.SetHangingIndent(7);
    EXPECT_EQ(parser.HangingIndent(), 7);
    parser.SetAdditionalInfo1("x");
    // Clear leaves AdditionalInfo1 as it was.
    parser.Clear();
    EXPECT_EQ(parser.AdditionalInfo1(), "x");
}

TEST(RichTextParser, GetColorArray)
{
    RichTextParser parser;
    // The parser's GetColorArray wraps the same list in a 0-based Variant array, and returns an
    // empty Variant when no piece qualifies.
    const Variant two = parser.GetColorArray("#FF0000, #00ff00");
    ASSERT_TRUE(two.IsArray());
    ASSERT_EQ(two.Array().Size(), 2u);
    EXPECT_EQ(two.Array().At(0).Text(), "#FF0000");
    EXPECT_EQ(two.Array().At(1).Text(), "#00ff00");
    EXPECT_TRUE(parser.GetColorArray("red,blue").IsEmpty());
}

TEST(RichTextParser, ExceptionListIsCopied)
{
    RichTextParser parser;
    // In each column, row 0 holds the code and row 1 its replacement.
    VariantArray list(2, 1);
    list.At(0, 0) = Variant(":)");
    list.At(1, 0) = Variant("smile");
    Variant value(list);
    parser.ExceptionList(value);
    // Changing the caller's array after handing it over must not reach the parser. The smiley
    // still reads "smile", and ExceptionListValue returns the stored copy.
    value.Array().At(1, 0) = Variant("changed");
    parser.SetAnsiText(":)");
    EXPECT_EQ(BlockTexts(parser.Blocks()), std::vector<std::string>{"S'smile'"});
    EXPECT_EQ(parser.ExceptionListValue().Array().At(1, 0).Text(), "smile");
}

TEST(RichTextParser, FontSourceIsAskedOnceAndCanBeReplaced)
{
    RichTextParser parser;
    int calls = 0;
    parser.SetFontSource([&] {
        ++calls;
        return std::vector<InstalledFace>{{"Arial", 0}, {"arial", 204}, {"Wingdings", 2}};
    });
    parser.SetAnsiText("x");
    parser.HTMLText();
    parser.RTFText();
    parser.AnsiText();
    // The source is asked once across the input and all three outputs, and its answer is kept.
    EXPECT_EQ(calls, 1);
    HashTable& fonts = parser.InstalledFonts();
    EXPECT_TRUE(fonts.IgnoreCase());
    // The table ignores case and keeps the first entry for each name. So "arial" with charset 204
    // is dropped, and "ARIAL" finds charset 0.
    EXPECT_EQ(fonts.Count(), 2); // the second "arial" was already there
    EXPECT_EQ(fonts.Item("ARIAL").Array().At(0).Integer(), 0);
    EXPECT_EQ(fonts.Item("wingdings").Array().At(0).Integer(), 2);

    // An empty source is asked once too.
    RichTextParser empty;
    int emptyCalls = 0;
    empty.SetFontSource([&] {
        ++emptyCalls;
        return std::vector<InstalledFace>{};
    });
    empty.SetAnsiText("x");
    empty.HTMLText();
    empty.HTMLText();
    // An empty answer is kept too and does not count as never asked.
    EXPECT_EQ(emptyCalls, 1);
}

TEST(FontEnumeration, FontconfigFaces)
{
    const std::vector<InstalledFace> faces = EnumerateFontconfigFaces();
    if (faces.empty())
        GTEST_SKIP() << "fontconfig lists no TrueType or OpenType face on this machine";
    bool westernSeen = false;
    for (const InstalledFace& face : faces) {
        EXPECT_FALSE(face.Name.empty());
        // DejaVu Sans must report the western charset 0, and at least one face must.
        if (face.Name == "DejaVu Sans") {
            EXPECT_EQ(face.CharSet, 0);
        }
        westernSeen = westernSeen || face.CharSet == 0;
    }
    EXPECT_TRUE(westernSeen);
    RichTextParser parser;
    // A parser with no source set is expected to list at least one installed font.
    EXPECT_GT(parser.InstalledFonts().Count(), 0);
}

// Random markup made of the pieces that matter most, glued without any care.
std::string RandomMarkup(std::mt19937& random, std::size_t length)
{
    // The pieces mix unfinished escape codes, lone angle brackets, open and close tags, quotes, a
    // tab, a byte above 0x7F and the smiley codes.
    static const char* const kPieces[] = {
        "\x1b", "\x1b[", "\x1b[1m", "\x1b[0;", "\x1b[1;", "\x1b[3", "\x1b[31;", "\x1b[44;", "\x1b[#",
        "\x1b[#^", ";m", "m", ";", "\x1b[x", "\x1b[xl", "\x1b[lm", "\x1b[xlm", "\x1b[xc", "\x1b[;", "<",
        ">", "</", "<b>", "</i>", "<fade #ff0000,#00ff00>", "</fade>", "<alt #123456,#abcdef>",
        "</alt>", "<font face=x size=12 color=#00ff00 ext=1>", "</font>", "<snd=a>", "<snd=a/b>",
        "<#ff00ff>", ":)", ":))", "<3", " ", "   ", "a", "xyz", "\xe9", "\"", "'", "=", "\t",
    };
    std::string out;
    // Whole pieces are appended until the length is reached, so the result can overshoot by one
    // piece; a length of 0 gives "".
    while (out.size() < length)
        out += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
    return out;
}

TEST(RichTextParser, RandomMarkupStaysWithinTheStepGuard)
{
    VariantArray smileys(2, 3);
    smileys.At(0, 0) = Variant(":)");
    smileys.At(1, 0) = Variant("smile");
    smileys.At(0, 1) = Variant("<3");
    smileys.At(1, 1) = Variant("heart");
    // "m;" overlaps the "m" and ";" pieces that end escape codes.
    smileys.At(0, 2) = Variant("m;");
    smileys.At(1, 2) = Variant("odd");
    // The options vary with the seed: the ANSI level cycles 0 to 3, every 5th seed skips colours,
    // every 7th skips fonts, every 3rd caps the length at 100, and every 11th has an empty sound
    // tag.
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        RichTextParser parser;
        parser.SetFontSource([] { return std::vector<InstalledFace>{{"Arial", 0}}; });
        parser.ExceptionList(Variant(smileys));
        parser.SetAnsiLevel(static_cast<std::int16_t>(seed % 4));
        parser.SetSkipColors(seed % 5 == 0);
        parser.SetSkipFonts(seed % 7 == 0);
        parser.SetMaxResultLen(seed % 3 == 0 ? 100 : 0);
        parser.SetSoundTag(seed % 11 == 0 ? "" : "snd=");
        for (int piece = 0; piece < 8; ++piece) {
            // Seven messages under 400 characters are followed by one of 32000. All go to one
            // parser, so its block list grows from message to message.
            const std::size_t length = piece == 7 ? 32000 : random() % 400;
            const std::string markup = RandomMarkup(random, length);
            const std::int32_t before = parser.Count();
            parser.SetAnsiText(markup);
            ASSERT_LE(parser.LastParseSteps(), MarkupReader::kMaxSteps) << "seed " << seed;
            // SetAnsiText adds blocks; the count never falls.
            ASSERT_GE(parser.Count(), before) << "seed " << seed;
            // Step 0 work is bounded too: never more blocks than characters read.
            ASSERT_LE(parser.Count() - before,
                      static_cast<std::int32_t>(markup.size() + parser.PendingTail().size()) + 1)
                << "seed " << seed;
        }
        // Whatever the markup, the HTML holds only the writer's own tags.
        const std::string html = parser.HTMLText();
        static const char* const kOwnTags[] = {"font color=#", "font face=\"", "font style=\"",
                                               "span style='", "/span>", "b>", "/b>", "i>", "/i>",
                                               "u>", "/u>", "a target=_blank href=\"", "/a>", "br>"};
        // Every "<" in the HTML must open one of the writer's own tags. Any other "<" would be
        // markup from the input that escaped the escaping.
        for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
            bool own = false;
            for (const char* tag : kOwnTags)
                own = own || html.compare(at + 1, std::strlen(tag), tag) == 0;
            ASSERT_TRUE(own) << "seed " << seed << ": " << html.substr(at, 40);
        }
        parser.RTFText();
        const std::string markup = parser.AnsiText();
        parser.PlainText();
        RichTextParser again;
        // The written markup, read back by a fresh parser with default options and cut to 30000
        // characters, must also stay within the guard.
        again.SetAnsiText(markup.substr(0, 30000));
        EXPECT_LE(again.LastParseSteps(), MarkupReader::kMaxSteps) << "seed " << seed;
    }
}

TEST(RichTextParser, LazyGroupClosesGiveTheColoursOfEagerOnes)
{
    static const char* const kPieces[] = {
        "<fade #ff0000,#00ff00>", "<fade #123456>", "<alt #ff0000,#0000ff,#00ff00>", "<alt #abcdef>",
        "</fade>", "</alt>", "<font size=12>", "</font>", "<snd=s>", ":)", "\x1b[lm", "\x1b[xlm",
        "<red>", "a", "bc", " ", "<snd=x/y>", "\x1b[1",
    };
    VariantArray smileys(2, 1);
    smileys.At(0, 0) = Variant(":)");
    smileys.At(1, 0) = Variant("smile");
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        RichTextParser lazy;
        RichTextParser eager;
        // Eager group closes are the only difference between the two parsers.
        eager.Reader().SetEagerGroupCloses(true);
        for (RichTextParser* parser : {&lazy, &eager}) {
            parser->ExceptionList(Variant(smileys));
            parser->SetSkipColors(seed % 9 == 0);
            // The length cap runs from 21 to 220 on every third seed, stored as int16.
            parser->SetMaxResultLen(seed % 3 == 0 ? static_cast<std::int16_t>(20 + seed) : 0);
        }
        // Four messages go through the same parsers, so groups left open in one message carry into
        // the next.
        for (int message = 0; message < 4; ++message) {
            std::string markup;
            const int count = 1 + static_cast<int>(random() % 60);
            for (int i = 0; i < count; ++i)
                markup += kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
            lazy.SetAnsiText(markup);
            eager.SetAnsiText(markup);
        }
        ASSERT_EQ(BlockTexts(lazy.Blocks()), BlockTexts(eager.Blocks())) << "seed " << seed;
    }
}

} // namespace
