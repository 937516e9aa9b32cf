// lmarkup: reads chat markup (each input line is one assignment to AnsiText) and writes it as
// HTML, RTF, chat markup or plain text through RichTextParser.
#include "CGraphics.h"
#include "CodePage.h"
#include "RichTextParser.h"
#include "WriterSupport.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns chat markup into HTML, RTF, markup or plain text by feeding input lines to one
// RichTextParser and writing what it renders. main first applies the parser settings while it
// reads the command line and keeps the rest in Options. It then converts names for --utf8, loads
// the smiley exception list and installs custom-tag handlers. Only after that does it read the
// files. By default every line goes into the same parser and Render runs once after the last file;
// with --each, each line is rendered, followed by a line feed and cleared. All output passes
// through Writer, which owns stdout buffering and the optional UTF-8 conversion.
constexpr int kExitOk = 0;
constexpr int kExitUnreadable = 1;
// Same value as EX_USAGE in sysexits.h; it is returned for every bad command line, before any
// output is written.
constexpr int kExitUsage = 64;

const char* const kUsage =
    "lmarkup [options] [FILE...]\n"
    "  reads chat markup from the files or standard input; each line, without its line end (LF or CR LF),\n"
    "  is one assignment to AnsiText\n"
    "  --to html|rtf|markup|plain   output (default html); plain is PlainText\n"
    "  --each                       render and Clear after every line, writing each result followed by a line feed;\n"
    "                               by default all lines go into one block list, rendered once at the end\n"
    "  --ansi-level N  --max-font-size N  --max-result-len N  --font NAME  --font-size X  --sound-tag TEXT\n"
    "  --no-close-paragraph  --skip-fonts  --skip-colors  --no-emoticons\n"
    "  --smileys FILE               the exception list: one CODE<TAB>REPLACEMENT per line, in order\n"
    "  --specials                   write smileys, sounds and optional items through a handler (e.g. HTML <img alt=...>);\n"
    "                               without it they write nothing, as with no handler\n"
    "  --utf8                       input and output are UTF-8, converted to and from Windows-1252;\n"
    "                               by default bytes pass as they are\n"
    "exit status 0; 1 when a file cannot be read; 64 usage\n";

enum class Output { Html, Rtf, Markup, Plain };

// Holds only what main acts on after parsing; settings the parser takes directly are applied to it
// as soon as the option is read, so a repeated option overrides the earlier one.
struct Options {
    Output output = Output::Html;
    bool each = false;
    bool specials = false;
    bool utf8 = false;
    std::string smileysFile;
    std::vector<std::string> files;
};

// Writes the problem and the whole usage text to stderr and nothing to stdout, so a bad command
// line leaves standard output empty; the return value lets callers write `return Usage(...)`.
int Usage(const char* problem)
{
    std::fprintf(stderr, "lmarkup: %s\n%s", problem, kUsage);
    return kExitUsage;
}

// Parses into an int first so out-of-range text is caught: "99999" parses but exceeds 32767 and
// fails, "12x" fails because the whole text must be consumed, and "" or "+5" fail because
// from_chars rejects an empty text and a leading plus.
bool ParseInt16(std::string_view text, std::int16_t& value)
{
    int parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || parsed < -32768 ||
        parsed > 32767)
        return false;
    value = static_cast<std::int16_t>(parsed);
    return true;
}

// Requires the whole text to be a number: "10.5" succeeds, while "big" and "10.5pt" fail.
bool ParseFloat(std::string_view text, float& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads lines (without LF or CR LF) and hands each to `line`. False when the file cannot be read.
template <typename LineFn> bool ForEachLine(std::FILE* file, LineFn&& line)
{
    // getline allocates and grows this buffer as needed; it is freed once, after the last line.
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    // getline returns -1 both at end of file and on a read error, so the two cases are told apart
    // afterwards with ferror.
    while ((length = getline(&buffer, &capacity, file)) >= 0) {
        // Only one CR directly before the LF is removed: "a\r\r\n" becomes "a\r", and a final
        // "b\r" with no LF stays "b\r".
        std::size_t size = static_cast<std::size_t>(length);
        // A line ends in LF or CR LF; a CR without LF after it (last line) is text.
        if (size > 0 && buffer[size - 1] == '\n') {
            --size;
            if (size > 0 && buffer[size - 1] == '\r')
                --size;
        }
        // The view points into the buffer that the next getline call may reallocate, so `line`
        // must not keep it past the call.
        line(std::string_view(buffer, size));
    }
    // ferror is checked before the buffer is freed; errno is left untouched for the caller's error
    // message.
    const bool ok = !std::ferror(file);
    std::free(buffer);
    return ok;
}

// Builds `<img class=KIND alt="TEXT">` with the text escaped for an attribute; any type other than
// smiley, sound or opt is given the class "alt".
std::string HtmlSpecial(lumo::BlockTypeFlags type, const std::string& text)
{
    const char* kind = type == lumo::btSmiley ? "smiley" : type == lumo::btSound ? "sound" : type == lumo::btOpt ? "opt" : "alt";
    std::string out;
    out.reserve(24 + lumo::WriterSupport::HtmlEscapedRoom(text.size())); // one allocation for the whole tag
    out.append("<img class=").append(kind).append(" alt=\"");
    lumo::WriterSupport::AppendHtmlAttribute(out, text);
    out.append("\">");
    return out;
}

// Turns a special item back into markup. A sound name loses a trailing ".wav" only when something
// precedes it, so "ding.wav" gives "<snd=ding>" but ".wav" gives "<snd=.wav>". An opt item is
// wrapped as `<font TEXT>`, and every other type returns its text unchanged.
std::string MarkupSpecial(lumo::BlockTypeFlags type, const std::string& text)
{
    switch (type) {
    case lumo::btSound: {
        std::string name = text;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
            name.resize(name.size() - 4);
        return "<snd=" + name + ">";
    }
    case lumo::btOpt: return "<font " + text + ">";
    default: return text;
    }
}

// Every byte of output goes through here. setvbuf only works before the first output on the
// stream, so Writer is constructed after option parsing, whose only stdout output (--help) ends
// the program.
class Writer {
public:
    explicit Writer(bool utf8) : m_utf8(utf8) { std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20); }
    // Uses the unlocked stdio calls to skip stream locking on each write. With --utf8, every write
    // is converted separately from Windows-1252 to UTF-8.
    void Write(std::string_view bytes)
    {
        if (m_utf8) {
            const std::string converted = lumo::AnsiToUtf8(bytes);
            fwrite_unlocked(converted.data(), 1, converted.size(), stdout);
        } else {
            fwrite_unlocked(bytes.data(), 1, bytes.size(), stdout);
        }
    }
    void NewLine() { fputc_unlocked('\n', stdout); }

private:
    bool m_utf8;
};

// Chooses the parser's rendering for the requested output; Markup writes AnsiText back out, and
// Plain writes PlainText.
void Render(lumo::RichTextParser& parser, Output output, Writer& writer)
{
    switch (output) {
    case Output::Html: writer.Write(parser.HTMLText()); break;
    case Output::Rtf: {
        const lumo::CAnsiString rtf = parser.WriteRTFBuffer();
        writer.Write(rtf.View());
        break;
    }
    case Output::Markup: writer.Write(parser.AnsiText()); break;
    case Output::Plain: writer.Write(parser.PlainText()); break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    lumo::RichTextParser parser;
    Options options;
    bool endOfOptions = false;
    // An argument counts as a file when it comes after "--", is empty, does not start with '-', or
    // is exactly "-", which later means standard input.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        // --help is only honoured if it appears before a bad option; it prints to stdout and exits
        // 0 without reading any input.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        // Consumes the next argv entry as the option's value by advancing i, so that value is
        // never treated as a file; it is taken even when it starts with '-', e.g. "--font -x".
        // Returns false when the option is the last argument.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string_view text;
        std::int16_t number = 0;
        float size = 0;
        if (arg == "--to") {
            if (!value(text))
                return Usage("--to needs a value");
            if (text == "html")
                options.output = Output::Html;
            else if (text == "rtf")
                options.output = Output::Rtf;
            else if (text == "markup")
                options.output = Output::Markup;
            else if (text == "plain")
                options.output = Output::Plain;
            else
                return Usage("--to takes html, rtf, markup or plain");
        } else if (arg == "--each") {
            options.each = true;
        } else if (arg == "--ansi-level" || arg == "--max-font-size" || arg == "--max-result-len") {
            // A missing value, a non-number and an out-of-range number all give the same usage
            // error, e.g. "--max-font-size 99999" exits 64.
            if (!value(text) || !ParseInt16(text, number))
                return Usage("a whole number from -32768 to 32767 is needed");
            if (arg == "--ansi-level")
                parser.SetAnsiLevel(number);
            else if (arg == "--max-font-size")
                parser.SetMaxFontSize(number);
            else
                parser.SetMaxResultLen(number);
        } else if (arg == "--font") {
            if (!value(text))
                return Usage("--font needs a name");
            // Stored as raw bytes here; the --utf8 conversion runs only after all arguments are
            // read, so the order of --font and --utf8 does not matter.
            parser.SetDefFontName(std::string(text));
        } else if (arg == "--font-size") {
            if (!value(text) || !ParseFloat(text, size))
                return Usage("--font-size needs a number");
            parser.SetDefFontSize(size);
        } else if (arg == "--sound-tag") {
            if (!value(text))
                return Usage("--sound-tag needs a text");
            parser.SetSoundTag(std::string(text));
        } else if (arg == "--no-close-paragraph") {
            parser.SetCloseParagraph(false);
        } else if (arg == "--skip-fonts") {
            parser.SetSkipFonts(true);
        } else if (arg == "--skip-colors") {
            parser.SetSkipColors(true);
        } else if (arg == "--no-emoticons") {
            parser.SetEmoticons(false);
        } else if (arg == "--smileys") {
            if (!value(text))
                return Usage("--smileys needs a file");
            // Only the file name is kept; the file is read after parsing so that --utf8 applies to
            // it wherever it appears on the command line.
            options.smileysFile = std::string(text);
        } else if (arg == "--specials") {
            options.specials = true;
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else {
            // The temporary string lives until the end of the full expression, so its c_str stays
            // valid for the whole Usage call.
            return Usage(("unknown option " + std::string(arg)).c_str());
        }
    }

    // Names given on the command line (--font, --sound-tag) are converted like the input.
    if (options.utf8) {
        parser.SetDefFontName(lumo::Utf8ToAnsi(parser.DefFontName()));
        parser.SetSoundTag(lumo::Utf8ToAnsi(parser.SoundTag()));
    }

    if (!options.smileysFile.empty()) {
        // Opened in binary so CR bytes reach ForEachLine, which removes a CR LF itself.
        std::FILE* file = std::fopen(options.smileysFile.c_str(), "rb");
        std::vector<std::pair<std::string, std::string>> pairs;
        const bool ok = file && ForEachLine(file, [&](std::string_view line) {
            const std::size_t tab = line.find('\t');
            // A line with no tab, or with an empty code, is skipped; the replacement is everything
            // after the first tab and may itself be empty or contain tabs.
            if (tab == std::string_view::npos || tab == 0)
                return;
            std::string code(line.substr(0, tab));
            std::string replacement(line.substr(tab + 1));
            if (options.utf8) {
                code = lumo::Utf8ToAnsi(code);
                replacement = lumo::Utf8ToAnsi(replacement);
            }
            pairs.emplace_back(std::move(code), std::move(replacement));
        });
        // errno is saved before fclose can change it; when fopen failed, it still holds fopen's
        // error.
        const int error = errno;
        if (file)
            std::fclose(file);
        if (!ok) {
            std::fprintf(stderr, "lmarkup: cannot read %s: %s\n", options.smileysFile.c_str(), std::strerror(error));
            return kExitUnreadable;
        }
        // The first index selects the column, 0 for codes and 1 for replacements; the second index
        // is the pair's position in the file, so the list keeps the file's order.
        lumo::VariantArray list(2, pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            list.At(0, i) = lumo::Variant(pairs[i].first);
            list.At(1, i) = lumo::Variant(pairs[i].second);
        }
        // A file with no usable lines sets an empty Variant instead of a 2 by 0 array.
        parser.ExceptionList(pairs.empty() ? lumo::Variant() : lumo::Variant(std::move(list)));
    }

    // Plain output gets no handler, so its smileys, sounds and opt items write nothing.
    if (options.specials) {
        if (options.output == Output::Html || options.output == Output::Markup) {
            const bool html = options.output == Output::Html;
            // Links are left exactly as the parser built them; every other special has its output
            // replaced. For example, with a smiley ":)" mapped to "smile", the HTML output becomes
            // `<img class=smiley alt="smile">`.
            parser.OnCustomTag = [html](std::string& sText, lumo::BlockTypeFlags& type, std::string& sData, bool&) {
                if (type == lumo::btLink)
                    return;
                sData = html ? HtmlSpecial(type, sText) : MarkupSpecial(type, sText);
            };
        } else if (options.output == Output::Rtf) {
            // RTF specials become their RTF-escaped text in square brackets, e.g. the "<3" smiley
            // gives "[" + replacement + "]"; links are again left to the parser.
            parser.OnCustomRTF = [](std::string& sText, lumo::BlockTypeFlags& type, std::string& sData) {
                if (type == lumo::btLink)
                    return;
                sData = "[";
                lumo::WriterSupport::AppendRtfEscaped(sData, sText);
                sData += "]";
            };
        }
    }

    Writer writer(options.utf8);
    std::string converted;
    // `converted` lives outside the lambda so the view handed to SetAnsiText stays valid and its
    // storage is reused from line to line. Without --each, the lines are successive assignments
    // into one block list, so "<b>Hi</b>" then "there" renders as plain "Hithere", and a code
    // split across a line end continues on the next line.
    auto assign = [&](std::string_view line) {
        if (options.utf8) {
            converted = lumo::Utf8ToAnsi(line);
            line = converted;
        }
        parser.SetAnsiText(line);
        if (options.each) {
            Render(parser, options.output, writer);
            writer.NewLine();
            // Clear runs after rendering so that the next line starts from an empty block list
            // instead of adding to this one.
            parser.Clear();
        }
    };

    int status = kExitOk;
    // With no file arguments, input is read from standard input.
    if (options.files.empty())
        options.files.emplace_back("-");
    for (const std::string& name : options.files) {
        const bool standardInput = name == "-";
        std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
        // An unopenable file sets status 1 but the remaining files are still read, so "one,
        // missing, two" still prints both files' text.
        if (!file) {
            std::fprintf(stderr, "lmarkup: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
            status = kExitUnreadable;
            continue;
        }
        // After a read error, the lines already passed to the parser stay in it and are still
        // rendered.
        if (!ForEachLine(file, assign)) {
            std::fprintf(stderr, "lmarkup: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
            status = kExitUnreadable;
        }
        // Standard input is never closed, even when "-" is given.
        if (!standardInput)
            std::fclose(file);
    }
    // Rendering happens even when every file failed, so output is still written.
    if (!options.each)
        Render(parser, options.output, writer);
    // A failure to flush buffered output also gives status 1.
    if (std::fflush(stdout) != 0)
        return kExitUnreadable;
    return status;
}
