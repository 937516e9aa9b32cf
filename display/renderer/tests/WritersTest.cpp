// The HTML, RTF and markup writers: exact bytes for block lists built by hand or read from markup,
// the events, and the HTML safety rule.
#include "BlockText.h"
#include "RichTextParser.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace lumo;

// E is the escape byte that begins the markup codes in the strings below.
#define E "\x1b"

namespace {

// Colours hold red in the low byte, so 0x0000FF is red.
constexpr std::int32_t kRed = 0x0000FF;    // #FF0000
constexpr std::int32_t kYellow = 0x00FFFF; // #FFFF00

// The RTF cases rely on both faces: Arial with charset 0 and Symbolic with charset 2.
std::vector<InstalledFace> ArialOnly() { return {{"Arial", 0}, {"Symbolic", 2}}; }

// The defaults describe a plain black Arial 11pt text block with no background.
struct Block {
    std::string text;
    std::int32_t color = 0;
    std::string face = "Arial";
    float size = 11;
    std::int32_t back = kNoBackColor;
    bool bold = false, italic = false, underline = false;
    BlockTypeFlags type = btText;
};

// The font source is set first. The blocks go straight into the list, bypassing the reader, so the
// writers see exactly these blocks; the further flag is always false.
void Fill(RichTextParser& parser, const std::vector<Block>& blocks)
{
    parser.SetFontSource(ArialOnly);
    for (const Block& b : blocks)
        parser.Blocks().Add(b.text, b.color, b.face, b.size, b.back, b.bold, b.italic, b.underline,
                            false, b.type);
}

struct WriteCase {
    const char* name;
    std::vector<Block> blocks;
    std::string expected;
    // When given, setup runs after Fill and before the output is taken.
    std::function<void(RichTextParser&)> setup = nullptr;
};

// The HTML writer puts these tags before the first text in default black Arial 11pt.
const char* const kHead = "<font color=#000000><font face=\"Arial\"><font style=\"font-size: 11pt\">";

TEST(HTMLWriter, Cases)
{
    // Spaces become &nbsp; unless a length cap is set. Colour, face and size tags are written only
    // when they change, and faces are compared ignoring case, so "ARIAL" adds no face tag. An
    // empty face keeps the previous one, and a size of 10.5 is written as "10.5pt". A background
    // span opens ahead of the font tags, and a smiley with no handler writes nothing.
    const WriteCase cases[] = {
        {"defaults", {{"a b"}}, std::string(kHead) + "a&nbsp;b<br>"},
        {"length budget keeps spaces", {{"a b"}}, std::string(kHead) + "a b<br>", [](RichTextParser& p) { p.SetMaxResultLen(100); }},
        {"no paragraph end", {{"a b"}}, std::string(kHead) + "a&nbsp;b", [](RichTextParser& p) { p.SetCloseParagraph(false); }},
        {"bold change only", {{"x"}, {"y", 0, "Arial", 11, kNoBackColor, true}}, std::string(kHead) + "x<b>y</b><br>"},
        // Styles still open at the end are closed before the paragraph end, so that they do not
        // run on into the next fragment the host appends; with no paragraph end they close last.
        {"open styles closed at the end", {{"x", 0, "Arial", 11, kNoBackColor, false, true, true}},
         std::string(kHead) + "<i><u>x</i></u><br>"},
        {"open styles closed without paragraph end", {{"x"}, {"y", 0, "Arial", 11, kNoBackColor, true, false, true}},
         std::string(kHead) + "x<b><u>y</b></u>", [](RichTextParser& p) { p.SetCloseParagraph(false); }},
        {"styles on and off", {{"x", 0, "Arial", 11, kNoBackColor, true, true, true}, {"y"}},
         std::string(kHead) + "<b><i><u>x</b></i></u>y<br>"},
        {"background", {{"x", 0, "Arial", 11, kYellow}},
         "<span style='background-color:#FFFF00'>" + std::string(kHead) + "x</span><br>"},
        {"colour, face (case ignored) and size changes",
         {{"a"}, {"b", kRed, "ARIAL", 10.5f}, {"c", kRed, "Times", 10.5f}, {"d", kRed, "", 12}},
         std::string(kHead) + "a<font color=#FF0000><font style=\"font-size: 10.5pt\">b<font face=\"Times\">c<font style=\"font-size: 12pt\">d<br>"},
        {"markup characters", {{"x<y>"}}, std::string(kHead) + "x&lt;y&gt;<br>"},
        {"ampersand and quotes", {{"a&b\"c'd&nbsp;"}}, std::string(kHead) + "a&amp;b&quot;c&#39;d&amp;nbsp;<br>"},
        {"attribute break-out attempt", {{"\"><script>alert('x')</script>"}},
         std::string(kHead) + "&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;<br>"},
        {"hyphens", {{"a-b"}}, std::string(kHead) + "a&#45;b<br>"},
        {"face name from the chat is escaped", {{"x", 0, "a\"><script>'"}},
         "<font color=#000000><font face=\"a&quot;&gt;&lt;script&gt;&#39;\"><font style=\"font-size: 11pt\">x<br>"},
        {"link without scheme", {{"abc", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "<a target=_blank href=\"http://abc\">abc</a><br>"},
        {"link with http", {{"http://a-b.c/?q=1&r=2", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "<a target=_blank href=\"http://a&#45;b.c/?q=1&amp;r=2\">http://a&#45;b.c/?q=1&amp;r=2</a><br>"},
        {"link schemes in any case", {{"HTTPS://x", 0, "Arial", 11, kNoBackColor, false, false, false, btLink},
                                      {" mailto:a@b", 0, "Arial", 11, kNoBackColor, false, false, false, btLink},
                                      {"Ftp:y", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "<a target=_blank href=\"HTTPS://x\">HTTPS://x</a>&nbsp;mailto:a@b<a target=_blank href=\"Ftp:y\">Ftp:y</a><br>"},
        {"link with another scheme is text", {{"x:a-b", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "x:a&#45;b<br>"},
        {"script link is text", {{"JavaScript:alert(\"1\")", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "JavaScript:alert(&quot;1&quot;)<br>"},
        {"data link is text", {{"data:text/html,<b>", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}},
         std::string(kHead) + "data:text/html,&lt;b&gt;<br>"},
        {"smiley without handler", {{"a"}, {"smile", 0, "", 0, 0, false, false, false, btSmiley}, {"b"}},
         std::string(kHead) + "ab<br>"},
        {"system colour from a host block", {{"a", static_cast<std::int32_t>(0x80000008u)}},
         "<font color=#080000><font face=\"Arial\"><font style=\"font-size: 11pt\">a<br>"},
    };
    for (const WriteCase& c : cases) {
        RichTextParser parser;
        Fill(parser, c.blocks);
        if (c.setup)
            c.setup(parser);
        EXPECT_EQ(parser.HTMLText(), c.expected) << c.name;
        const Bytes bytes = parser.HTMLTextAsBytes();
        // The byte output must match the text output exactly.
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.name;
    }
}

TEST(HTMLWriter, EmptyListRaisesNothing)
{
    RichTextParser parser;
    int events = 0;
    parser.OnCustomTag = [&](std::string&, BlockTypeFlags&, std::string&, bool&) { ++events; };
    parser.OnCustomRTF = [&](std::string&, BlockTypeFlags&, std::string&) { ++events; };
    // With no blocks all three outputs are empty and neither event fires.
    EXPECT_EQ(parser.HTMLText(), "");
    EXPECT_TRUE(parser.HTMLTextAsBytes().empty());
    EXPECT_EQ(parser.RTFText(), "");
    EXPECT_EQ(parser.AnsiText(), "");
    EXPECT_EQ(events, 0);
}

TEST(HTMLWriter, CustomTagHandler)
{
    RichTextParser parser;
    Fill(parser, {{"a"},
                  {"smile", 0, "", 0, 0, false, false, false, btSmiley},
                  {"ding.wav", 0, "", 0, 0, false, false, false, btSound},
                  {"x-y", 0, "Arial", 11, kNoBackColor, false, false, false, btLink},
                  {"evil", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}});
    std::vector<std::string> seen;
    parser.OnCustomTag = [&](std::string& sText, BlockTypeFlags& type, std::string& sData, bool& append) {
        seen.push_back(std::to_string(type) + ":" + sText + ":" + sData + ":" + (append ? "T" : "F"));
        if (type == btSmiley)
            sData = "<img alt=\"" + sText + "\">";
        else if (type == btSound) {
            sData = "play " + sText;
            append = false;
        } else if (sText == "evil")
            sData = "javascript:alert(1)";
        else
            sData = "example.org/" + sData;
    };
    EXPECT_EQ(parser.HTMLText(),
              std::string(kHead) + "a<img alt=\"smile\">"
                                   "<a target=_blank href=\"http://example.org/x&#45;y\">example.org/x&#45;y</a>evil<br>");
    EXPECT_EQ(parser.AdditionalInfo1(), "play ding.wav");
    // The type numbers here are link 1, smiley 2 and sound 3; the plain text block never reaches
    // the handler.
    EXPECT_EQ(seen, (std::vector<std::string>{"2:smile::T", "3:ding.wav::T", "1:x-y:x&#45;y:T", "1:evil:evil:T"}));
    // A new assignment empties AdditionalInfo1; an empty one does not.
    parser.SetAnsiText("");
    EXPECT_EQ(parser.AdditionalInfo1(), "play ding.wav");
    parser.SetAnsiText("z");
    EXPECT_EQ(parser.AdditionalInfo1(), "");
}

TEST(HTMLWriter, FromMarkup)
{
    RichTextParser parser;
    parser.SetFontSource(ArialOnly);
    // The fade runs over two characters: "a" takes the first colour and "b" comes out as #0100FD,
    // just short of blue.
    parser.SetAnsiText("<B>bold</b> <red>red " E "[44mon blue" E "[0m <fade #ff0000,#0000ff>ab</fade>");
    EXPECT_EQ(parser.HTMLText(),
              std::string(kHead) + "<b>bold</b>&nbsp;<font color=#FF0000>red&nbsp;"
                                   "<span style='background-color:#0000FF'>on&nbsp;blue</span>"
                                   "<font color=#000000>&nbsp;" // the reset
                                   "<font color=#FF0000>a<font color=#0100FD>b<br>");
    // Setting the outputs changes nothing.
    parser.SetHTMLText("x");
    parser.SetRTFText("x");
    // The 7 blocks are "bold", " ", "red ", "on blue", " ", "a" and "b".
    EXPECT_EQ(parser.Count(), 7);
}

// Lines a chat partner could type to run script or leave an attribute; each result was also loaded
// in a browser by browser-check.sh. Read through the whole reader, so no path around the escaping hides.
TEST(HTMLWriter, HostileMarkup)
{
    // Link blocks read from markup come out blue and underlined, so their output starts with these
    // tags and <u>.
    const char* const kLink = "<font color=#0000FF><font face=\"Arial\"><font style=\"font-size: 11pt\"><u>";
    // A quote in a link target is escaped inside href. A script scheme, even with a tab and mixed
    // case, stays text. A character reference has its "&" escaped, so it cannot spell a scheme. A
    // tag inside a link ends the link at "java". A face from an escape code or a single-quoted
    // attribute is escaped inside double quotes. A colour that is not hex is dropped, and an
    // unknown element is written as text.
    const struct {
        const char* name;
        const char* markup;
        std::string expected;
    } cases[] = {
        {"quote in a link target", E "[lmhttp://x\" onmouseover=\"pwn()" E "[xlm",
         std::string(kLink) + "<a target=_blank href=\"http://x&quot;&nbsp;onmouseover=&quot;pwn()\">"
                              "http://x&quot;&nbsp;onmouseover=&quot;pwn()</a></u>"},
        {"script scheme with a tab and mixed case", E "[lmJaVa\tScRiPt:pwn()" E "[xlm",
         std::string(kLink) + "JaVa\tScRiPt:pwn()</u>"},
        {"character reference for the scheme", E "[lm&#106;avascript:pwn()" E "[xlm",
         std::string(kLink) + "&amp;#106;avascript:pwn()</u>"},
        {"tag inside a link splits it", E "[lmjava<b>script:pwn()</b>" E "[xlm",
         std::string(kLink) + "<a target=_blank href=\"http://java\">java</a><b>script:pwn()</b></u>"},
        {"face code closing the tag", E "[#^x\"><img src=x onerror=pwn()>;12;mt",
         "<font color=#000000><font face=\"x&quot;&gt;&lt;img src=x onerror=pwn()&gt;\">"
         "<font style=\"font-size: 12pt\">t"},
        {"face attribute with the other quote", "<font face='x\" onmouseover=\"pwn()'>t",
         "<font color=#000000><font face=\"x&quot; onmouseover=&quot;pwn()\"><font style=\"font-size: 11pt\">t"},
        {"colour that is not a colour", "<font color=\"expression(pwn())\">t", std::string(kHead) + "t"},
        {"element typed as text", "<svg onload=pwn()>", std::string(kHead) + "&lt;svg&nbsp;onload=pwn()&gt;"},
    };
    for (const auto& c : cases) {
        RichTextParser parser;
        parser.SetFontSource(ArialOnly);
        // With no paragraph end the expected output stops at the last text.
        parser.SetCloseParagraph(false);
        parser.SetAnsiText(c.markup);
        EXPECT_EQ(parser.HTMLText(), c.expected) << c.name;
    }
}

// The font table lists Arial as font 0 with charset 0; the line ends in CRLF.
const char* const kRtfHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";

TEST(WriterSupport, HtmlEscaping)
{
    struct Case {
        std::string text;
        std::string withNbsp;
        std::string withSpaces;
        std::string attribute;
    };
    // All three forms escape & < > " and '. The first also turns spaces into &nbsp; and hyphens
    // into &#45;, the second only hyphens, and the attribute form neither. Bytes above 0x7F and
    // control bytes pass unchanged, and each call appends after "kept|" rather than replacing it.
    const Case cases[] = {
        {"", "", "", ""},
        {"plain", "plain", "plain", "plain"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f", "a&amp;b&lt;c&gt;d&quot;e&#39;f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
        {" a-b  ", "&nbsp;a&#45;b&nbsp;&nbsp;", " a&#45;b  ", " a-b  "},
        {"\xe9\x80\xff\x01\t", "\xe9\x80\xff\x01\t", "\xe9\x80\xff\x01\t", "\xe9\x80\xff\x01\t"},
        {std::string(1000, ' '), Repeat("&nbsp;", 1000), std::string(1000, ' '), std::string(1000, ' ')},
    };
    for (const Case& c : cases) {
        std::string out = "kept|";
        WriterSupport::AppendHtmlEscaped(out, c.text, true);
        EXPECT_EQ(out, "kept|" + c.withNbsp) << c.text;
        out = "kept|";
        WriterSupport::AppendHtmlEscaped(out, c.text, false);
        EXPECT_EQ(out, "kept|" + c.withSpaces) << c.text;
        out = "kept|";
        WriterSupport::AppendHtmlAttribute(out, c.text);
        EXPECT_EQ(out, "kept|" + c.attribute) << c.text;
    }
}

TEST(WriterSupport, ShortestDecimalIsTheFloatConversion)
{
    // Whole numbers take a shorter way than the float conversion: both must give the same text.
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 10.5f, 8.25f, 0.1f, 1e7f, -1e7f, 1e7f + 1.0f,
                                 16777216.0f, 3e9f, -2147483648.0f, 3.4e38f, 1e-45f};
    for (int i = -40; i <= 80; ++i)
        values.push_back(static_cast<float>(i) / 2);
    for (const float value : values) {
        char expected[64];
        // to_chars in fixed format with no precision gives the shortest digits that read back to
        // the same float, e.g. 10.5 gives "10.5" and 1e7 gives "10000000".
        const auto end = std::to_chars(expected, expected + sizeof expected, value, std::chars_format::fixed);
        ASSERT_EQ(end.ec, std::errc()) << value;
        EXPECT_EQ(WriterSupport::ShortestDecimal(value), std::string(expected, end.ptr)) << value;
    }
}

TEST(RTFWriter, Cases)
{
    // Each colour enters the table once and is chosen with 1-based \cf. Sizes are half points: 11
    // gives \fs22, 10.5 gives \fs21, and 10.25 comes out as \fs20. An installed face carries its
    // charset, matched ignoring case ("symbolic" gets 2), while "Times" gets none. A face
    // differing only in case writes no new \f. An empty face puts the default name in the table
    // and writes no \f code. A sound with no handler is dropped, and a link is plain underlined
    // text.
    const WriteCase cases[] = {
        {"one block", {{"Hi", kRed}},
         std::string(kRtfHead) + "{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 Hi \\par \\f0}"},
        {"second block bold", {{"Hi", kRed}, {"Yo", kRed, "Arial", 11, kNoBackColor, true}},
         std::string(kRtfHead) + "{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 Hi\\b Yo \\par \\f0}"},
        {"escaping", {{"a{b}\\c"}},
         std::string(kRtfHead) + "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 a\\{b\\}\\\\c \\par \\f0}"},
        {"no face used", {{"x", 0, ""}},
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Verdana;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\fs22 x \\par \\f0}",
         [](RichTextParser& p) { p.SetDefFontName("Verdana"); }},
        {"faces, installed or not, and colours reused; a face differing only in case is no change",
         {{"a", kRed, "Times"}, {"b", kYellow, "arial", 10.5f}, {"c", kRed, "Times", 10.25f}, {"d", kRed, "times", 10.25f, kNoBackColor, false, true, true}},
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Times;}{\\f1\\fswiss\\fcharset0 arial;}}\r\n"
         "{\\colortbl ;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
         "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 a\\cf2\\f1\\fs21 b\\cf1\\f0\\fs20 c\\i\\ul d \\par \\f0}"},
        {"face name from the chat is escaped", {{"x", 0, "a;}{\\b}"}},
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss a;\\}\\{\\\\b\\};}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 x \\par \\f0}"},
        {"symbol face", {{"x", 0, "symbolic"}},
         "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset2 symbolic;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 x \\par \\f0}"},
        {"no paragraph end", {{"x"}},
         std::string(kRtfHead) + "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 x\r\n}",
         [](RichTextParser& p) { p.SetCloseParagraph(false); }},
        {"sound without handler, link text", {{"a"}, {"ding.wav", 0, "", 0, 0, false, false, false, btSound}, {"l", 0, "Arial", 11, kNoBackColor, false, false, true, btLink}},
         std::string(kRtfHead) + "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 a\\ul l \\par \\f0}"},
    };
    for (const WriteCase& c : cases) {
        RichTextParser parser;
        Fill(parser, c.blocks);
        if (c.setup)
            c.setup(parser);
        EXPECT_EQ(parser.RTFText(), c.expected) << c.name;
    }
}

TEST(RTFWriter, CustomRTFHandler)
{
    RichTextParser parser;
    Fill(parser, {{"a"},
                  {"ding.wav", 0, "", 0, 0, false, false, false, btSound},
                  {"site", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}});
    std::vector<std::string> seen;
    // The RTF handler has no append flag and gets empty data for both the sound and the link. The
    // sound block is replaced by the data, while the link's text is written and the data follows
    // it, unescaped.
    parser.OnCustomRTF = [&](std::string& sText, BlockTypeFlags& type, std::string& sData) {
        seen.push_back(std::to_string(type) + ":" + sText + ":" + sData);
        sData = "{\\v " + sText + "}";
    };
    EXPECT_EQ(parser.RTFText(), std::string(kRtfHead) +
                                    "{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs22 "
                                    "a{\\v ding.wav}site{\\v site} \\par \\f0}");
    EXPECT_EQ(seen, (std::vector<std::string>{"3:ding.wav:", "1:site:"}));
}

TEST(MarkupWriter, Cases)
{
    // A colour code comes first, then face and size tags, with styles as tags. Text is not escaped
    // and backgrounds are not written. A size change is written before the styles it closes. A
    // link sits between E[lm and E[xlm with its own colour and <u> before it, and the colour is
    // restored after it.
    const WriteCase cases[] = {
        {"one block", {{"Hi", kRed, "Arial", 11, kNoBackColor, true}},
         E "[#FF0000m<font face=\"Arial\"><font size=11><b>Hi\r\n"},
        {"following block", {{"Hi", kRed, "Arial", 11, kNoBackColor, true}, {"there", kRed}},
         E "[#FF0000m<font face=\"Arial\"><font size=11><b>Hi</b>there\r\n"},
        {"text is not escaped", {{"<i>"}}, E "[#000000m<font face=\"Arial\"><font size=11><i>\r\n"},
        {"no paragraph end, sizes and backgrounds",
         {{"a", 0, "Arial", 10.5f, kYellow, false, true, true}, {"b", 0, "", 11}},
         E "[#000000m<font face=\"Arial\"><font size=10.5><i><u>a<font size=11></i></u>b",
         [](RichTextParser& p) { p.SetCloseParagraph(false); }},
        {"link", {{"a"}, {"site", kRed, "Arial", 11, kNoBackColor, false, false, true, btLink}, {"b"}},
         E "[#000000m<font face=\"Arial\"><font size=11>a" E "[#FF0000m<u>" E "[lmsite" E "[xlm" E "[#000000m</u>b\r\n"},
        {"special blocks without handler", {{"a"}, {"s", 0, "", 0, 0, false, false, false, btSmiley}},
         E "[#000000m<font face=\"Arial\"><font size=11>a\r\n"},
    };
    for (const WriteCase& c : cases) {
        RichTextParser parser;
        Fill(parser, c.blocks);
        if (c.setup)
            c.setup(parser);
        EXPECT_EQ(parser.AnsiText(), c.expected) << c.name;
    }
}

TEST(MarkupWriter, TextThatLooksLikeMarkupIsMarkupWhenReadBack)
{
    RichTextParser writer;
    Fill(writer, {{"<i>"}, {"x"}});
    writer.SetCloseParagraph(false);
    RichTextParser reader;
    reader.SetAnsiText(writer.AnsiText());
    // The written "<i>" is read back as an italic tag, leaving one italic block "x" whose face
    // comes back lower case.
    EXPECT_EQ(BlockTexts(reader.Blocks()), std::vector<std::string>{"T'x' i f=arial"});
}

TEST(MarkupWriter, CustomTagHandler)
{
    RichTextParser parser;
    Fill(parser, {{"smile", 0, "", 0, 0, false, false, false, btSmiley},
                  {"opt", 0, "", 0, 0, false, false, false, btOpt},
                  {"site", 0, "Arial", 11, kNoBackColor, false, false, false, btLink}});
    std::vector<std::string> seen;
    // The smiley's data ":)" appears ahead of the colour and font codes. The option's data goes to
    // AdditionalInfo1 because append is cleared. The link's data starts as its raw text "site",
    // unescaped here, and replaces it between the link codes.
    parser.OnCustomTag = [&](std::string& sText, BlockTypeFlags& type, std::string& sData, bool& append) {
        seen.push_back(std::to_string(type) + ":" + sText + ":" + sData);
        if (type == btSmiley)
            sData = ":)";
        else if (type == btOpt) {
            sData = "kept";
            append = false;
        } else
            sData = "other";
    };
    EXPECT_EQ(parser.AnsiText(), ":)" E "[#000000m<font face=\"Arial\"><font size=11>" E "[lmother" E "[xlm\r\n");
    EXPECT_EQ(parser.AdditionalInfo1(), "kept");
    EXPECT_EQ(seen, (std::vector<std::string>{"2:smile:", "5:opt:", "1:site:site"}));
}

TEST(MarkupWriter, FacesThatNoTagCanCarryAreLeftOut)
{
    // Font codes can name a face holding "<", ">", a quote or an escape; written into a font tag
    // it would turn the tag into text when read back.
    const struct {
        const char* input;
        const char* plain;
    } cases[] = {
        {E "[#^<;12;m'quote", "'quote"},
        {E "[#^a>b;10;mnext <b>bold", "next bold"},
        {E "[#^Times;12;mx" E "[#^<x>;12;my", "xy"},
        {E "[#^" E ";mf", "f"},
        {E "[#^a\"b;12;mq", "q"},
    };
    // Each input names a face holding "<", ">", a quote or the escape byte; in the third, only the
    // second face is bad. The face must stay out of the written markup, and both parses must give
    // the same plain text.
    for (const auto& c : cases) {
        RichTextParser first;
        first.SetCloseParagraph(false);
        first.SetAnsiText(c.input);
        ASSERT_EQ(first.PlainText(), c.plain) << c.input;
        const std::string markup = first.AnsiText();
        EXPECT_EQ(markup.find("face=\"<"), std::string::npos) << markup;
        EXPECT_EQ(markup.find(">\">"), std::string::npos) << markup;
        RichTextParser second;
        second.SetCloseParagraph(false);
        second.SetAnsiText(markup);
        EXPECT_EQ(second.PlainText(), c.plain) << markup;
    }
}

TEST(MarkupWriter, ReadsBackToTheSameText)
{
    const std::string inputs[] = {
        "<b>bold</b> <i>it</i> <u>under</u> <red>red <font face=Times size=14>times</font>",
        E "[1;31mbright " E "[lmexample.org" E "[xlm after <fade #ff0000,#00ff00>fade</fade>",
        "<#123456>x<font size=12.5>y<blue>z",
    };
    for (const std::string& input : inputs) {
        RichTextParser first;
        first.SetCloseParagraph(false);
        first.SetAnsiText(input);
        RichTextParser second;
        second.SetCloseParagraph(false);
        second.SetAnsiText(first.AnsiText());
        // Faces come back lower-cased and equal neighbours merge; text, colours and styles stay.
        EXPECT_EQ(second.PlainText(), first.PlainText()) << input;
        std::string firstLinks, secondLinks;
        // Each character records its colour and a mask: 1 for a non-NUL character, plus 2 for
        // bold, 4 for italic, 8 for underline and 16 for a link. Comparing per character ignores
        // where blocks split or merge. Faces and sizes are not compared.
        std::vector<std::pair<std::int32_t, int>> firstRuns, secondRuns;
        for (const CRichStringBlock& b : first.Blocks())
            for (char c : b.TextData())
                firstRuns.emplace_back(b.Color(), (c != 0) + b.Bold() * 2 + b.Italic() * 4 + b.Underline() * 8 + (b.BlockType() == btLink) * 16);
        for (const CRichStringBlock& b : second.Blocks())
            for (char c : b.TextData())
                secondRuns.emplace_back(b.Color(), (c != 0) + b.Bold() * 2 + b.Italic() * 4 + b.Underline() * 8 + (b.BlockType() == btLink) * 16);
        EXPECT_EQ(secondRuns, firstRuns) << input;
        // Once faces are lower case, writing and reading again changes nothing.
        RichTextParser third;
        third.SetCloseParagraph(false);
        third.SetAnsiText(second.AnsiText());
        // A third round must write exactly what the second wrote.
        EXPECT_EQ(third.AnsiText(), second.AnsiText()) << input;
    }
}

} // namespace
