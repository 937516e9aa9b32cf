/*
 * Turns bytes into text of 64 symbols and back: every three bytes become four symbols, "-" pads a
 * short last group, and each 76 symbols end with CR LF. Every public function goes through
 * encodeInto or decodeInto, which append to a string or a byte container. Both use lookup tables
 * that are built once, on first use. The decoder skips any byte that is not a symbol, so line
 * breaks inside the text do no harm.
 */
#include "m_Mac64.h"

#include <array>

namespace lumo::m_Mac64 {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
constexpr std::size_t kLineLength = 76;

// encode maps a value 0 to 63 to its symbol. decode maps any byte to its value, to kPadSymbol for
// '-', or to kNotSymbol. right and left hold b shifted by 0 to 7 bits, cut to eight bits.
struct Tables {
    std::array<char, 64> encode{};
    std::array<std::uint8_t, 256> decode{};
    std::uint8_t right[8][256]{};
    std::uint8_t left[8][256]{};

    Tables()
    {
        for (std::size_t v = 0; v < kAlphabet.size(); ++v)
            encode[v] = kAlphabet[v];
        decode.fill(kNotSymbol);
        for (std::size_t v = 0; v < kAlphabet.size(); ++v)
            decode[static_cast<unsigned char>(kAlphabet[v])] = static_cast<std::uint8_t>(v);
        decode['-'] = kPadSymbol;
        for (int count = 0; count < 8; ++count)
            for (int b = 0; b < 256; ++b) {
                right[count][b] = static_cast<std::uint8_t>(b >> count);
                left[count][b] = static_cast<std::uint8_t>((b << count) & 0xFF);
            }
    }
};

// A function-local static, so the tables are built once, on the first call, even across threads.
// InitEncodingTables only forces that call early.
const Tables& tables()
{
    static const Tables instance;
    return instance;
}

// A negative count shifts left instead. A count beyond 7 in either direction gives 0.
inline std::uint8_t shr(const Tables& t, std::uint8_t b, int count)
{
    if (count < 0)
        return count < -7 ? 0 : t.left[-count][b];
    return count > 7 ? 0 : t.right[count][b];
}

// A count outside 0 to 7 gives 0, so shl(b, 8) is 0 rather than an undefined shift.
inline std::uint8_t shl(const Tables& t, std::uint8_t b, int count)
{
    return (count > 7 || count < 0) ? 0 : t.left[count][b];
}

template <typename Out> void encodeInto(const std::uint8_t* data, std::size_t n, Out& out)
{
    if (n == 0)
        return;
    const Tables& t = tables();
    // For n = 4 there are 2 groups and 8 symbols. The reserve adds a CR LF pair for each full line
    // and one more for the last line.
    const std::size_t groups = (n + 2) / 3;
    const std::size_t symbols = groups * 4;
    const std::size_t fullLines = symbols / kLineLength;
    const std::size_t start = out.size();
    out.reserve(start + symbols + 2 * (fullLines + 1));

    std::size_t lineFill = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t i = g * 3;
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = i + 1 < n ? data[i + 1] : 0;
        const std::uint8_t b2 = i + 2 < n ? data[i + 2] : 0;
        out.push_back(static_cast<typename Out::value_type>(t.encode[shr(t, b0, 2)]));
        out.push_back(static_cast<typename Out::value_type>(
            t.encode[(shl(t, b0, 4) & 0x30) | shr(t, b1, 4)]));
        out.push_back(static_cast<typename Out::value_type>(
            t.encode[(shl(t, b1, 2) & 0x3C) | shr(t, b2, 6)]));
        out.push_back(static_cast<typename Out::value_type>(t.encode[b2 & 0x3F]));
        lineFill += 4;
        // The break follows every 19th group, but not the last group, so a trailing break is added
        // at most once, below.
        if (lineFill == kLineLength && g + 1 < groups) {
            out.push_back('\r');
            out.push_back('\n');
            lineFill = 0;
        }
    }
    // The padding replaces symbols of the last group, which no line break follows.
    const std::size_t rest = n % 3;
    // For n = 1, "A" becomes b0 = 0x41 with two zero bytes. The last two of its four symbols turn
    // into '-'.
    if (rest == 1) {
        out[out.size() - 1] = '-';
        out[out.size() - 2] = '-';
    } else if (rest == 2) {
        out[out.size() - 1] = '-';
    }
    // lineFill is 76 here only when the last group filled its line exactly. In that case the text
    // ends without CR LF.
    if (lineFill < kLineLength) {
        out.push_back('\r');
        out.push_back('\n');
    }
}

template <typename Out> void decodeInto(const std::uint8_t* data, std::size_t n, Out& out)
{
    using Unit = typename Out::value_type;
    const Tables& t = tables();
    // Every group of up to four symbols gives at most three bytes; the rest is cut at the end.
    const std::size_t start = out.size();
    // This covers every whole group plus one partial group. For n = 6, that is 3 + 3 bytes.
    out.resize(start + n / 4 * 3 + 3);
    Unit* const first = out.data() + start;
    Unit* w = first;
    std::uint8_t s[4];
    std::size_t pos = 0;
    for (;;) {
        // Groups of four symbols in a row, the bulk of any line, without the shift tables (the
        // shifts of values below 64 are plain shifts).
        while (n - pos >= 4) {
            const std::uint32_t a = t.decode[data[pos]], b = t.decode[data[pos + 1]],
                                c = t.decode[data[pos + 2]], d = t.decode[data[pos + 3]];
            // This test works because kPadSymbol and kNotSymbol are both 64 or more.
            if ((a | b | c | d) >= 64) // a pad or no symbol: the careful way below
                break;
            const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
            w[0] = static_cast<Unit>(v >> 16);
            w[1] = static_cast<Unit>((v >> 8) & 0xFF);
            w[2] = static_cast<Unit>(v & 0xFF);
            w += 3;
            pos += 4;
        }
        // Gathers up to four symbols, passing over CR, LF and any other byte that is not a symbol.
        int have = 0;
        while (have < 4 && pos < n) {
            const std::uint8_t v = t.decode[data[pos++]];
            if (v != kNotSymbol)
                s[have++] = v;
        }
        if (have == 0)
            break;
        for (int k = have; k < 4; ++k)
            s[k] = kPadSymbol;
        // A pad in the first or second place yields no byte. A pad in the third place yields one
        // byte, and a pad in the fourth place yields two.
        if (s[0] == kPadSymbol || s[1] == kPadSymbol)
            break;
        *w++ = static_cast<Unit>(shl(t, s[0], 2) | shr(t, s[1], 4));
        if (s[2] == kPadSymbol)
            break;
        *w++ = static_cast<Unit>(shl(t, s[1], 4) | shr(t, s[2], 2));
        if (s[3] == kPadSymbol)
            break;
        *w++ = static_cast<Unit>(shl(t, s[2], 6) | s[3]);
        // Fewer than four symbols means the input has run out.
        if (have < 4)
            break;
    }
    // Cuts the container back to the bytes actually written, dropping the spare room.
    out.resize(start + static_cast<std::size_t>(w - first));
}

// Reading the bytes as unsigned keeps bytes above 0x7F inside the 0 to 255 range of the tables.
inline const std::uint8_t* bytesOf(std::string_view text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

} // namespace

void InitEncodingTables() { tables(); }

std::string EncodeText(std::string_view sText)
{
    std::string out;
    encodeInto(bytesOf(sText), sText.size(), out);
    return out;
}

void EncodeAppend(std::string_view sText, std::string& sOut)
{
    encodeInto(bytesOf(sText), sText.size(), sOut);
}

void DecodeAppend(std::string_view sText, std::string& sOut)
{
    decodeInto(bytesOf(sText), sText.size(), sOut);
}

std::string DecodeText(std::string_view sText)
{
    std::string out;
    decodeInto(bytesOf(sText), sText.size(), out);
    return out;
}

Bytes EncodeBytes(std::span<const std::uint8_t> bData)
{
    Bytes out;
    encodeInto(bData.data(), bData.size(), out);
    return out;
}

Bytes DecodeBytes(std::span<const std::uint8_t> bData)
{
    Bytes out;
    decodeInto(bData.data(), bData.size(), out);
    return out;
}

char EncodeSymbol(int iValue)
{
    // A value outside 0 to 63 gives '\0'.
    return (iValue >= 0 && iValue < 64) ? tables().encode[static_cast<std::size_t>(iValue)] : '\0';
}

std::uint8_t DecodeSymbol(std::uint8_t c) { return tables().decode[c]; }

std::uint8_t ShiftRight(std::uint8_t bValue, int iCount) { return shr(tables(), bValue, iCount); }

std::uint8_t ShiftLeft(std::uint8_t bValue, int iCount) { return shl(tables(), bValue, iCount); }

} // namespace lumo::m_Mac64
