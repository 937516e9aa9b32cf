// lhashtool: makes a hash table file from lines of text, and lists the entries of one.
#include "CodePage.h"
#include "HashTable.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace lumo;

namespace {

// Exit statuses; 64 is the conventional sysexits code for a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 64;

constexpr const char* kUsage =
    "usage: lhashtool make FILE [--format cdf|bin] [--key KEY] [--hash-values] [--ignore-case]\n"
    "                      [--size N] [--utf8]\n"
    "       lhashtool dump FILE [--format cdf|bin] [--key KEY] [--ignore-case] [--json] [--utf8]\n"
    "\n"
    "make reads standard input: KEY<TAB>VALUE adds a text, KEY<TAB>V1<TAB>V2... an array of texts,\n"
    "KEY alone the key with an empty text (empty lines are skipped). Entries are added in input\n"
    "order, then the table is saved; an empty input deletes FILE.\n"
    "dump loads FILE and prints KEY<TAB>VALUE per entry in table order (array elements joined by\n"
    "TAB), or with --json a JSON array of [key, value] pairs in UTF-8.\n"
    "--format defaults to bin. Without --utf8, keys and values pass as bytes (Windows-1252).\n"
    "The default key is LUMO_HASHTABLE_CRYPT_KEY when set, else the built-in one.\n"
    "exit status: 0 done; 1 FILE or the input cannot be read or written; 64 usage\n";

// An unset key or size leaves the HashTable's own default in place.
struct Options {
    std::string command;
    std::string file;
    EHTFileFormats format = hffBIN;
    std::optional<std::string> key;
    bool hashValues = false;
    bool ignoreCase = false;
    std::optional<std::int32_t> size;
    bool utf8 = false;
    bool json = false;
};

int usage(const std::string& problem)
{
    std::cerr << "lhashtool: " << problem << "\n" << kUsage;
    return kExitUsage;
}

// Parses the command line; returns an exit status when the program should stop.
std::optional<int> parse(int argc, char** argv, Options& options)
{
    // Skips the program's name. The views point into argv, which outlives parsing.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return usage("missing command");
    // --help and -h are recognised only as the first argument.
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return kExitOk;
    }
    options.command = args[0];
    const bool make = options.command == "make";
    if (!make && options.command != "dump")
        return usage("unknown command \"" + options.command + "\"");

    bool haveFile = false;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Anything not starting with "--" is FILE, including "-" and single-dash words. So is
        // everything after "--": "dump -- --odd" loads the file "--odd".
        if (optionsEnded || arg.size() < 2 || arg.substr(0, 2) != "--") {
            if (haveFile)
                return usage("more than one FILE");
            options.file = arg;
            haveFile = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        // "--name=value" splits at the first '='. For example, "--format=cdf" gives name
        // "--format" and value "cdf".
        if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        // An inline value wins. Otherwise the next argument is consumed even if it starts with
        // "--", so "--key --json" takes "--json" as the key.
        auto takeValue = [&]() -> std::optional<std::string_view> {
            if (value)
                return value;
            if (i + 1 < args.size())
                return args[++i];
            return std::nullopt;
        };
        // Flags refuse an inline value: "--utf8=yes" is a usage error.
        auto flag = [&](bool& target) {
            if (value)
                return false;
            target = true;
            return true;
        };
        if (name == "--format") {
            const auto v = takeValue();
            if (!v)
                return usage("--format needs cdf or bin");
            if (*v == "cdf")
                options.format = hffCDF;
            else if (*v == "bin")
                options.format = hffBIN;
            else
                return usage("--format needs cdf or bin, not \"" + std::string(*v) + "\"");
        } else if (name == "--key") {
            const auto v = takeValue();
            if (!v)
                return usage("--key needs a value");
            options.key = std::string(*v);
        } else if (name == "--size" && make) {
            const auto v = takeValue();
            std::int32_t n = 0;
            // The whole text must parse and give at least 1. "12x", "", "0", "-5" and "+5" are
            // refused. An out-of-range "99999999999" consumes the text but leaves n at 0, so it is
            // refused too.
            if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ptr != v->data() + v->size() ||
                v->empty() || n < 1)
                return usage("--size needs a whole number of 1 or more");
            options.size = n;
        } else if (name == "--hash-values" && make) {
            if (!flag(options.hashValues))
                return usage("--hash-values takes no value");
        } else if (name == "--ignore-case") {
            if (!flag(options.ignoreCase))
                return usage("--ignore-case takes no value");
        } else if (name == "--utf8") {
            if (!flag(options.utf8))
                return usage("--utf8 takes no value");
        } else if (name == "--json" && !make) {
            if (!flag(options.json))
                return usage("--json takes no value");
        } else {
            return usage("unknown option " + std::string(name) + " for " + options.command);
        }
    }
    // Catches an empty string given as FILE, not only a missing one.
    if (!haveFile || options.file.empty())
        return usage("missing FILE");
    return std::nullopt;
}

// With --utf8 the text is converted from UTF-8 to Windows-1252; otherwise its bytes pass
// unchanged.
std::string toAnsi(std::string_view text, bool utf8) { return utf8 ? Utf8ToAnsi(text) : std::string(text); }

int make(const Options& options)
{
    HashTable table;
    // Applied before any entry is added, as are the case and hashing settings.
    if (options.size)
        table.SetSize(*options.size);
    table.SetIgnoreCase(options.ignoreCase);
    table.SetHashValues(options.hashValues);
    if (options.key)
        table.CryptKey(toAnsi(*options.key, options.utf8));

    // Reads all of standard input at once. bad() signals a read error, while end of input alone is
    // not one.
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
        std::cerr << "lhashtool: cannot read standard input\n";
        return kExitFile;
    }
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // Splits on '\n', so a last line without a newline is still taken.
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string_view raw(input.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        // Empty lines are skipped but still counted, so reported line numbers match the input.
        if (raw.empty())
            continue;
        std::string line = toAnsi(raw, options.utf8);
        // Converting back must give the original bytes. A line with text Windows-1252 cannot hold
        // comes back different and stops the run with status 1, before anything is saved.
        if (options.utf8 && AnsiToUtf8(line) != raw) {
            std::cerr << "lhashtool: line " << lineNumber
                      << ": not UTF-8 text that Windows-1252 can hold\n";
            return kExitFile;
        }
        std::vector<std::string> fields;
        // Splits at every tab and keeps empty fields. "k<TAB><TAB>v" gives {"k", "", "v"}.
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        Variant value;
        // One field gives an empty text, and two give a text. Three or more give an array of the
        // fields after the key: "k<TAB>a<TAB>b" stores {"a", "b"}.
        if (fields.size() <= 2) {
            value = Variant(fields.size() == 2 ? fields[1] : std::string());
        } else {
            std::vector<Variant> elements(fields.begin() + 1, fields.end());
            value = Variant(VariantArray(std::move(elements)));
        }
        try {
            // A duplicate key is reported as error 457. Any LumoError ends the run with status 1
            // and the table unsaved.
            table.Add(fields[0], value);
        } catch (const LumoError& error) {
            std::cerr << "lhashtool: line " << lineNumber << ": "
                      << (error.Number() == 457 ? "the key is already present" : error.Description())
                      << "\n";
            return kExitFile;
        }
    }
    const Variant result = table.SaveToDisk(options.file, options.format);
    // An empty result means the save succeeded; anything else is reported with the table's last
    // file error.
    if (!result.IsEmpty()) {
        std::cerr << "lhashtool: cannot write " << options.file << ": " << table.LastFileError() << "\n";
        return kExitFile;
    }
    return kExitOk;
}

void jsonString(std::string& out, std::string_view ansi)
{
    out.push_back('"');
    for (const char c : AnsiToUtf8(ansi)) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

int dump(const Options& options)
{
    HashTable table;
    table.SetIgnoreCase(options.ignoreCase);
    if (options.key)
        table.CryptKey(toAnsi(*options.key, options.utf8));
    if (!table.LoadFromDisk(options.file, options.format)) {
        std::cerr << "lhashtool: cannot read " << options.file << ": " << table.LastFileError() << "\n";
        return kExitFile;
    }
    std::string out;
    const std::int32_t count = table.Count();
    // Keys and values are fetched only for a non-empty table, and are paired by index.
    const VariantArray keys = count > 0 ? table.Keys() : VariantArray();
    const VariantArray values = count > 0 ? table.Values() : VariantArray();
    // A text is taken as it is; another value uses its text form if it has one, otherwise it gives
    // an empty string.
    auto textOf = [](const Variant& v) { return v.IsText() ? v.Text() : v.HasTextForm() ? v.ToText() : std::string(); };
    if (options.json) {
        // An empty table prints "[]" on one line.
        out += count == 0 ? "[" : "[\n";
        for (std::int32_t i = 0; i < count; ++i) {
            const Variant& value = values.At(static_cast<std::size_t>(i));
            out += "  [";
            jsonString(out, keys.At(static_cast<std::size_t>(i)).Text());
            out += ", ";
            if (value.IsArray()) {
                out += "[";
                const auto& elements = value.Array().Elements();
                for (std::size_t e = 0; e < elements.size(); ++e) {
                    if (e > 0)
                        out += ", ";
                    jsonString(out, textOf(elements[e]));
                }
                out += "]";
            } else {
                jsonString(out, textOf(value));
            }
            // Every pair but the last is followed by a comma.
            out += i + 1 < count ? "],\n" : "]\n";
        }
        out += "]\n";
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const Variant& value = values.At(static_cast<std::size_t>(i));
            std::string line = keys.At(static_cast<std::size_t>(i)).Text();
            line.push_back('\t');
            if (value.IsArray()) {
                const auto& elements = value.Array().Elements();
                for (std::size_t e = 0; e < elements.size(); ++e) {
                    if (e > 0)
                        line.push_back('\t');
                    line += textOf(elements[e]);
                }
            } else {
                line += textOf(value);
            }
            // Only --utf8 converts the tab-separated output; the JSON form is always UTF-8.
            out += options.utf8 ? AnsiToUtf8(line) : line;
            out.push_back('\n');
        }
    }
    std::cout << out;
    std::cout.flush();
    // Checked after the flush, so a write that failed while emptying the buffer is also reported.
    if (!std::cout) {
        std::cerr << "lhashtool: cannot write standard output\n";
        return kExitFile;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // Unsynchronised iostreams are faster; only iostreams write to the standard streams in this
    // program.
    std::ios::sync_with_stdio(false);
    Options options;
    if (const auto stop = parse(argc, argv, options))
        return *stop;
    // parse has already limited the command to make or dump.
    return options.command == "make" ? make(options) : dump(options);
}
