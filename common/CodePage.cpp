#include "CodePage.h"

#include <array>
#include <cerrno>
#include <iconv.h>

namespace lumo {

namespace {

constexpr std::array<unsigned char, 256> makeUpper()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        int u = c;
        if (c >= 'a' && c <= 'z')
            u = c - 0x20;
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            u = c - 0x20;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) // š œ ž
            u = c - 0x10;
        else if (c == 0xFF) // ÿ
            u = 0x9F;
        table[c] = static_cast<unsigned char>(u);
    }
    return table;
}

constexpr std::array<unsigned char, 256> makeLower()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c);
    const auto upper = makeUpper();
    for (int c = 0; c < 256; ++c)
        if (upper[c] != c)
            table[upper[c]] = static_cast<unsigned char>(c);
    return table;
}

constexpr auto kUpper = makeUpper();
constexpr auto kLower = makeLower();

// One conversion through iconv; `onInvalid` supplies the replacement for a byte that cannot be
// converted and tells how many input bytes to skip.
template <typename OnInvalid>
std::string convert(const char* to, const char* from, std::string_view input, OnInvalid onInvalid)
{
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(input);
    out.reserve(input.size() * 2);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        if (rc == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: replace what cannot be converted and go on after it.
            std::size_t skip = onInvalid(std::string_view(in, inLeft), out);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

} // namespace

char UpperCase1252(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }
char LowerCase1252(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }

// The loops here read the tables themselves: the exported one-character routines may be
// interposed, so the compiler does not inline them, and a call per character was most of the
// cost.
std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
    return out;
}

void LowerCaseInPlace(std::string& text)
{
    for (char& c : text)
        c = static_cast<char>(kLower[static_cast<unsigned char>(c)]);
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    LowerCaseInPlace(out);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (kUpper[static_cast<unsigned char>(a[i])] != kUpper[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    return convert("WINDOWS-1252", "UTF-8", utf8, [](std::string_view rest, std::string& out) {
        // The C1 controls that stand for the unassigned bytes go back to those bytes.
        if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xC2) {
            unsigned char c = static_cast<unsigned char>(rest[1]);
            if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
                out.push_back(static_cast<char>(c));
                return std::size_t{2};
            }
        }
        out.push_back('?');
        std::size_t n = utf8SequenceLength(static_cast<unsigned char>(rest.front()));
        std::size_t valid = 1;
        while (valid < n && valid < rest.size() && (static_cast<unsigned char>(rest[valid]) & 0xC0) == 0x80)
            ++valid;
        return valid == n ? n : std::size_t{1};
    });
}

std::string AnsiToUtf8(std::string_view ansi)
{
    return convert("UTF-8", "WINDOWS-1252", ansi, [](std::string_view rest, std::string& out) {
        // 81 8D 8F 90 9D: unassigned in the code page; keep them as the C1 control of that number.
        unsigned char c = static_cast<unsigned char>(rest.front());
        out.push_back(static_cast<char>(0xC2));
        out.push_back(static_cast<char>(c));
        return std::size_t{1};
    });
}

} // namespace lumo
