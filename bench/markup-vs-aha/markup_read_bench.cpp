// How long the reader takes for one message of 32,767 characters of each hard kind, and how long
// the writers take for the blocks it makes. The goal for reading is under 5 ms a message.
#include "RichTextParser.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

constexpr std::size_t kLength = 32767;

lumo::Variant Smileys()
{
    static const char* const kCodes[] = {":)", ":(", ";)", ":D", ":P", "<3", ":-)", ":-(", "8)", ":o",
                                         ":'(", ":|", ":*", "B)", ":@", ":$", ":S", "(y)", "(n)", "^_^"};
    lumo::VariantArray list(2, 20);
    for (std::size_t i = 0; i < 20; ++i) {
        list.At(0, i) = lumo::Variant(kCodes[i]);
        list.At(1, i) = lumo::Variant(std::string("smiley") + std::to_string(i));
    }
    return lumo::Variant(std::move(list));
}

std::string Fill(const std::vector<std::string>& pieces, std::uint32_t seed, std::size_t length = kLength)
{
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < length) {
        const std::string& piece = pieces[random() % pieces.size()];
        out += piece;
    }
    out.resize(length);
    return out;
}

// A text of exactly kLength characters: head, random pieces, tail.
std::string Framed(const std::string& head, const std::vector<std::string>& pieces, const std::string& tail,
                   std::uint32_t seed)
{
    return head + Fill(pieces, seed, kLength - head.size() - tail.size()) + tail;
}

std::string Message(int kind)
{
    const std::string E = "\x1b";
    switch (kind) {
    case 0: // every escape code
        return Fill({E + "[1m", E + "[0m", E + "[m", E + "[2m", E + "[4m", E + "[31m", E + "[37m", E + "[44m",
                     E + "[#FF8000m", E + "[#^Times;12;m", E + "[x1m", E + "[x2m", E + "[x4m", E + "[xcm",
                     E + "[lm", E + "[xlm", E + "[;1m", E + E + "[1m", E + "[zm", "ab", " "},
                    1);
    case 1: // compound codes
        return Fill({E + "[1;31m", E + "[0;44m", E + "[31;1m", E + "[44;32m", E + "[0;1;33m", "x"}, 2);
    case 2: // every tag
        return Fill({"<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "<red>", "<lyellow>", "<WHITE>", "<grey>",
                     "<fade #ff0000,#0000ff>", "</fade>", "<alt #ff0000,#00ff00,#0000ff>", "</alt>",
                     "<font face=\"Times New Roman\" size=12 color=#00ff00>", "</font>", "<snd=ding>",
                     "<#123456>", "<teal>", "<>", "txt", " "},
                    3);
    case 3: // one fade over the whole message: a block for every character
        return Framed("<fade #ff0000,#00ff00,#0000ff>", {"a", "b", " c", "d"}, "</fade>", 4);
    case 4: // listed smileys in plain text (only 20 are substituted, the scan finds them all)
        return Fill({":)", " ", ":-)", "<3", "(y)", "text", "^_^", ":'("}, 5);
    case 5: // one group closed again and again, so that every close recolours all of it
        return Framed("<fade #ff0000,#0000ff,#00ff00>", {"x</fade>", "y</alt>", "z"}, "", 6);
    case 7: // colour and font codes that never end: no "m" or ";m" anywhere after them
        return Fill({E + "[#", E + "[#^", "ab", ";", " "}, 8);
    default: // a mix of all
        return Fill({E + "[1;31m", E + "[0m", "<b>", "</b>", "<red>", "<fade #ff0000,#0000ff>", "fade",
                     "</fade>", ":)", "<3", " hello ", E + "[lm", "www.example.org", E + "[xlm",
                     E + "[#^Arial;10;m", "<font size=14>", "<snd=x>", "<alt #ff0000,#00ff00>", "alt", "</alt>"},
                    7);
    }
}

const char* const kNames[] = {"escape codes", "compound codes", "tags", "fade characters", "smileys",
                              "repeated group closes", "mix", "codes without end"};

void BM_Read(benchmark::State& state)
{
    const std::string message = Message(static_cast<int>(state.range(0)));
    lumo::RichTextParser parser;
    parser.SetFontSource([] { return std::vector<lumo::InstalledFace>{{"Arial", 0}}; });
    parser.ExceptionList(Smileys());
    std::int64_t blocks = 0;
    for (auto _ : state) {
        parser.Clear();
        parser.SetAnsiText(message);
        blocks = parser.Count();
    }
    state.SetLabel(std::string(kNames[state.range(0)]) + ", " + std::to_string(blocks) + " blocks, " +
                   std::to_string(parser.LastParseSteps()) + " steps");
}
BENCHMARK(BM_Read)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state)
{
    lumo::RichTextParser parser;
    parser.SetFontSource([] { return std::vector<lumo::InstalledFace>{{"Arial", 0}}; });
    parser.ExceptionList(Smileys());
    parser.SetAnsiText(Message(6));
    const int writer = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (writer == 0)
            bytes = parser.WriteHTMLBuffer().View().size();
        else if (writer == 1)
            bytes = parser.WriteRTFBuffer().View().size();
        else
            bytes = parser.WriteMarkupBuffer().View().size();
        benchmark::DoNotOptimize(bytes);
    }
    static const char* const kWriters[] = {"HTML", "RTF", "markup"};
    state.SetLabel(std::string(kWriters[writer]) + ", " + std::to_string(parser.Count()) + " blocks, " +
                   std::to_string(bytes) + " bytes");
}
BENCHMARK(BM_Write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
