// Chat markup: several pieces assigned one after another (so escape codes cut at a piece's end
// are completed by the next), then every writer. The HTML must never carry script, whatever
// the chat text says, and no piece may take more steps than the reader's guard allows.
#include "FuzzSupport.h"
#include "MarkupReader.h"
#include "RichTextParser.h"

#include <cctype>
#include <string>

using namespace lumo;

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void CheckHtml(const std::string& html)
{
    std::string lower = Lower(html);
    FUZZ_CHECK(lower.find("<script") == std::string::npos, "HTML holds a script tag");
    FUZZ_CHECK(lower.find("javascript:") == std::string::npos ||
                   lower.find("href=\"javascript:") == std::string::npos,
               "HTML anchor with a javascript target");
    // Every anchor's target has one of the allowed schemes and stays inside its quotes (text
    // and targets are escaped, so "<a " only starts a real anchor).
    for (std::size_t at = lower.find("<a "); at != std::string::npos; at = lower.find("<a ", at + 1)) {
        const std::size_t tagEnd = lower.find('>', at);
        FUZZ_CHECK(tagEnd != std::string::npos, "anchor tag without its end");
        const std::string tag = lower.substr(at, tagEnd - at);
        const std::string anchor = "href=\"";
        const std::size_t href = tag.find(anchor);
        FUZZ_CHECK(href != std::string::npos, "anchor without a target");
        const std::size_t start = href + anchor.size();
        const std::size_t end = tag.find('"', start);
        FUZZ_CHECK(end != std::string::npos, "anchor target without its closing quote");
        const std::string target = tag.substr(start, end - start);
        const std::string scheme = target.substr(0, target.find(':'));
        FUZZ_CHECK(target.find(':') != std::string::npos &&
                       (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto"),
                   "anchor target with a scheme that is not allowed");
        FUZZ_CHECK(tag.find('<', 1) == std::string::npos && end + 1 == tag.size(),
                   "anchor tag holds more than its target");
    }
    // The host appends fragments to one page: no bold, italic or underline may stay open at the
    // end (the writer switches each on and off in turn, and text cannot hold a tag).
    auto count = [&html](std::string_view tag) {
        std::size_t n = 0;
        for (std::size_t at = html.find(tag); at != std::string::npos; at = html.find(tag, at + 1))
            ++n;
        return n;
    };
    for (const char* style : {"b", "i", "u"}) {
        FUZZ_CHECK(count("<" + std::string(style) + ">") == count("</" + std::string(style) + ">"),
                   "a style left open at the end of the HTML");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint8_t flags = in.Byte();
    std::uint8_t levels = in.Byte();

    RichTextParser parser;
    parser.SetFontSource([] {
        return std::vector<InstalledFace>{{"Arial", 0}, {"Courier New", 0}, {"Symbol", 2}};
    });
    parser.SetSkipColors(flags & 1);
    parser.SetSkipFonts(flags & 2);
    parser.SetEmoticons(flags & 4);
    parser.SetCloseParagraph(flags & 8);
    parser.SetAnsiLevel(static_cast<std::int16_t>(levels & 3));
    parser.SetMaxResultLen(static_cast<std::int16_t>((flags & 16) ? (levels << 4) : 0));
    parser.SetHangingIndent(static_cast<std::int16_t>(levels >> 4));
    if (flags & 32) {
        VariantArray list(2, 3);
        list.At(0, 0) = Variant(":)");
        list.At(1, 0) = Variant("<smile>");
        list.At(0, 1) = Variant(";-)");
        list.At(1, 1) = Variant("\x1b[1mwink");
        list.At(0, 2) = Variant("http");
        list.At(1, 2) = Variant("javascript:alert(1)");
        parser.ExceptionList(Variant(list));
    }

    // Pieces are separated by byte 0x00: the chat window assigns one message at a time.
    while (!in.AtEnd()) {
        std::string_view piece = in.Piece('\0');
        parser.SetAnsiText(piece);
        FUZZ_CHECK(parser.LastParseSteps() <= MarkupReader::kMaxSteps, "a piece took more steps than allowed");
    }

    std::string html = parser.HTMLText();
    CheckHtml(html);
    Bytes bytes = parser.HTMLTextAsBytes();
    FUZZ_CHECK(std::string(bytes.begin(), bytes.end()) == html, "HTML bytes differ from the HTML text");
    (void)parser.RTFText();
    std::string markup = parser.AnsiText();
    std::string plain = parser.PlainText();
    if (parser.Count() == 0)
        FUZZ_CHECK(html.empty() && plain.empty(), "output without blocks");

    // The markup written for the blocks reads into a new control as the same plain text. Text and
    // link texts are written unescaped, so blocks that look like a tag or an escape code are left out.
    bool plainLooksLikeText = true;
    for (const CRichStringBlock& block : parser.Blocks())
        if (block.TextData().find_first_of("<\x1b") != std::string::npos)
            plainLooksLikeText = false;
    if (plainLooksLikeText && !markup.empty() &&
        markup.size() < static_cast<std::size_t>(MarkupReader::kMaxTextLength) &&
        !(flags & (8 | 16 | 32))) { // no paragraph close, length budget or substitutions
        RichTextParser again;
        again.SetFontSource([] { return std::vector<InstalledFace>{}; });
        again.SetAnsiLevel(parser.AnsiLevel());
        again.SetSkipColors(parser.SkipColors());
        again.SetSkipFonts(parser.SkipFonts());
        again.SetAnsiText(markup);
        if (again.LastParseSteps() < MarkupReader::kMaxSteps)
            FUZZ_CHECK(again.PlainText() == plain, "markup does not read back to the same text");
    }
    return 0;
}
