// The text encoding (m_Mac64) and the byte cipher (CCiphers).
#include "CCiphers.h"
#include "m_Mac64.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace lumo;

namespace {

// Each byte is drawn uniformly from low..high inclusive, so the default range covers all 256
// values. The cipher test narrows it to 1..255 because zero bytes are not restored by a second
// pass.
std::string randomBytes(std::mt19937& random, std::size_t length, int low = 0, int high = 255)
{
    std::uniform_int_distribution<int> byte(low, high);
    std::string out(length, '\0');
    for (char& c : out)
        c = static_cast<char>(byte(random));
    return out;
}

// Base64 with a bit accumulator, our alphabet, "-" padding and the CR LF line rule.
std::string referenceEncode(const std::string& data)
{
    // The 64 symbols in value order: 0..25 are upper case, 26..51 are lower case, 52..61 are
    // digits, then "." is 62 and "_" is 63.
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    std::string symbols;
    std::uint32_t bits = 0;
    int held = 0;
    // Each input byte adds 8 bits, and every complete 6-bit group becomes one symbol. For example,
    // "a" (0x61, 01100001) gives 011000 = 24 = 'Y', leaving 2 bits held. At most 13 bits are ever
    // held, so only the low bits of the 32-bit accumulator matter and the high bits may overflow.
    for (unsigned char c : data) {
        bits = (bits << 8) | c;
        held += 8;
        while (held >= 6) {
            symbols.push_back(alphabet[(bits >> (held - 6)) & 63]);
            held -= 6;
        }
    }
    // The 0, 2 or 4 leftover bits are padded with zeros to a full symbol. For "a", the held bits
    // 01 become 010000 = 16 = 'Q', and the padding loop then makes "YQ--".
    if (held > 0)
        symbols.push_back(alphabet[(bits << (6 - held)) & 63]);
    while (symbols.size() % 4 != 0)
        symbols.push_back('-');
    std::string out;
    for (std::size_t i = 0; i < symbols.size(); i += 76) {
        out += symbols.substr(i, 76);
        // A CR LF follows a 76-symbol line only when more symbols come after it. A shorter last
        // line always gets one. So 57 bytes (76 symbols) end with no CR LF, and 58 bytes (80
        // symbols) give a full line plus "eA--\r\n".
        if (i + 76 < symbols.size() || symbols.size() - i < 76)
            out += "\r\n";
    }
    return out;
}

} // namespace

TEST(Mac64, EncodingExamples)
{
    struct Case {
        std::string plain, encoded;
    };
    // 57 bytes make exactly 19 three-byte groups, which is 76 symbols, one full line. The 58th
    // byte starts a second line.
    const std::string bytes57(57, 'x'), bytes58(58, 'x');
    const std::vector<Case> cases = {
        {"", ""},
        {"abc", "YWJj\r\n"},
        {"a", "YQ--\r\n"},
        {"ab", "YWI-\r\n"},
        {"\xFB\xFF", "._8-\r\n"},
        {"1", "MQ--\r\n"},
        {"b", "Yg--\r\n"},
        {"x", "eA--\r\n"},
        {bytes57, std::string(76, '?')},
        {bytes58, std::string(76, '?') + "\r\n" + "eA--\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain.size());
        const std::string encoded = m_Mac64::EncodeText(c.plain);
        // Cases whose expected text holds '?' are long ones. Their first 76 characters are rebuilt
        // from 19 copies of "eHh4", the encoding of "xxx" (0x787878 splits into 30, 7, 33, 56 =
        // 'e', 'H', 'h', '4').
        if (c.encoded.find('?') == std::string::npos) {
            EXPECT_EQ(encoded, c.encoded);
        } else {
            // 57 bytes of "x": 19 groups "eHh4", no line end at all after exactly 76 characters.
            std::string line;
            for (int i = 0; i < 19; ++i)
                line += "eHh4";
            std::string expected = c.encoded;
            expected.replace(0, 76, line);
            EXPECT_EQ(encoded, expected);
        }
        // Every example must also decode back to its plain text, including the empty string.
        EXPECT_EQ(m_Mac64::DecodeText(encoded), c.plain);
    }
}

TEST(Mac64, EncodingMatchesABitwiseReferenceAndRoundTrips)
{
    std::mt19937 random(11);
    // Lengths 0 through 400 cover every remainder mod 3, which means every padding case. They also
    // cover the 57-byte line boundaries up to several lines.
    for (std::size_t length = 0; length <= 400; ++length) {
        const std::string data = randomBytes(random, length);
        const std::string encoded = m_Mac64::EncodeText(data);
        ASSERT_EQ(encoded, referenceEncode(data)) << "length " << length;
        ASSERT_EQ(m_Mac64::DecodeText(encoded), data) << "length " << length;
        // DecodeAppend must keep what sOut already holds and append only the decoded bytes.
        std::string appended = "kept";
        m_Mac64::DecodeAppend(encoded, appended);
        ASSERT_EQ(appended, "kept" + data) << "length " << length;
        // The byte-span forms must agree with the text forms for the same data, in both
        // directions.
        const Bytes asBytes = m_Mac64::EncodeBytes(ToBytes(data));
        ASSERT_EQ(ToText(asBytes), encoded);
        ASSERT_EQ(ToText(m_Mac64::DecodeBytes(asBytes)), data);
    }
    // A 100000-byte input checks the round trip over many lines, beyond the lengths compared with
    // the reference.
    const std::string big = randomBytes(random, 100000);
    EXPECT_EQ(m_Mac64::DecodeText(m_Mac64::EncodeText(big)), big);
}

TEST(Mac64, DecodingRules)
{
    struct Case {
        std::string encoded, plain;
    };
    // The decoder reads 6 bits per alphabet symbol and skips any other character. It stops at the
    // first "-" or at the end. A lone trailing symbol (6 bits) yields no byte, two symbols yield
    // one byte and three yield two. So "-YWJj" and "Y-Jj" give nothing beyond the bytes completed
    // before the pad.
    const std::vector<Case> cases = {
        {"", ""},
        {"\r\n", ""},
        {"YWJj", "abc"},
        {"Y W\r\nJ\tj", "abc"},          // characters outside the alphabet are skipped
        {"YW+J/j=", "abc"},              // so are the standard Base64 extras
        {"+/8=", ""},                    // standard Base64 of FB FF does not decode to it
        {"._8-", "\xFB\xFF"},
        {"YQ--YWJj", "a"},               // text after a pad is ignored
        {"YWJ", "ab"},                   // missing symbols count as pads
        {"YW", "a"},
        {"Y", ""},
        {"-YWJj", ""},
        {"Y-Jj", ""},
        {"YWJjYQ", "abca"},
        {std::string("YW\0Jj", 5), "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Mac64::DecodeText(c.encoded), c.plain) << c.encoded;
}

TEST(Mac64, TablesAndShifts)
{
    EXPECT_EQ(m_Mac64::EncodeSymbol(0), 'A');
    EXPECT_EQ(m_Mac64::EncodeSymbol(26), 'a');
    EXPECT_EQ(m_Mac64::EncodeSymbol(52), '0');
    EXPECT_EQ(m_Mac64::EncodeSymbol(62), '.');
    EXPECT_EQ(m_Mac64::EncodeSymbol(63), '_');
    // Every symbol value must decode back to itself through the character EncodeSymbol gives it.
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(m_Mac64::DecodeSymbol(static_cast<std::uint8_t>(m_Mac64::EncodeSymbol(v))), v);
    EXPECT_EQ(m_Mac64::DecodeSymbol('-'), 254);
    // Line ends, the standard Base64 extras, NUL, 0xFF and space all map to the "not a symbol"
    // value 127.
    for (std::uint8_t c : {'\r', '\n', '+', '/', '=', '\0', '\xFF', ' '})
        EXPECT_EQ(m_Mac64::DecodeSymbol(c), 127) << int(c);

    struct Shift {
        bool right;
        int value, count, result;
    };
    // Negative counts reverse the direction: right by -3 turns 0x01 into 0x08. Counts of 8 or more
    // in either direction give 0. Results keep only 8 bits, so 0x43 shifted left by 2 (0x10C)
    // gives 0x0C.
    for (const Shift& s : std::vector<Shift>{{true, 0x80, 7, 1},
                                             {true, 0xFF, 8, 0},
                                             {true, 0x81, 0, 0x81},
                                             {true, 0x01, -3, 0x08},
                                             {true, 0xFF, -4, 0xF0},
                                             {true, 0xFF, -9, 0},
                                             {false, 0xFF, 1, 0xFE},
                                             {false, 0x01, 7, 0x80},
                                             {false, 0x01, 8, 0},
                                             {false, 0x43, 2, 0x0C}}) {
        const auto value = static_cast<std::uint8_t>(s.value);
        EXPECT_EQ(s.right ? m_Mac64::ShiftRight(value, s.count) : m_Mac64::ShiftLeft(value, s.count),
                  s.result)
            << (s.right ? "right " : "left ") << s.value << " by " << s.count;
    }
}

namespace {

// The cipher once more, step by step, with every quantity an optional 16-bit value: a step whose
// operation fails (overflow, division by zero, a position outside the key or the stream) leaves its
// variable as it was.
class ReferenceCipher {
public:
    using Q = std::optional<int>;

    // n is the modulus of every mod step and the length of the stream text built by streamText.
    // The key bytes are read 1-based through K.
    ReferenceCipher(const std::string& key, int n) : m_key(key), m_n(n) {}

    std::vector<int> streamText()
    {
        // T gets at most n entries: one per step i = 1..n, and only when b mod n + 1 lands in
        // 0..255.
        std::vector<int> T;
        const int a = static_cast<int>(m_key.size());
        int b = 0, k1 = 0, k2 = 0;
        for (int i = 1; i <= m_n; ++i) {
            if (i <= a)
                set(k1, K(i));
            // k2 is read at position k1 + (i mod key length). With an empty key the mod fails, so
            // k1 and k2 stay 0 throughout.
            if (Q p = add(k1, mod(i, a)); p && *p <= a)
                set(k2, K(*p));
            // The square is taken in 64 bits before mod 2b. A 16-bit product would fail for |b|
            // above 181 and leave b unchanged instead.
            if (b != 0)
                set(b, mod32(static_cast<long long>(b) * b, mul(2, b)));
            set(b, add(b, mod(sub(mul(2, k1), k2), m_n)));
            set(b, add(b, mod(add(mul(2, k1), mul(2, k2)), mul(2, k1))));
            if (k2 != 0)
                set(b, add(b, mod(add(mul(2, k1), mul(2, k2)), mul(2, k2))));
            set(b, xr(b, mod(i, m_n)));
            // C++ % keeps the dividend's sign, so a negative b gives an entry below 1. Values
            // below 0 or above 255 are not appended.
            if (Q x = add(mod(b, m_n), 1); x && *x >= 0 && *x <= 255)
                T.push_back(*x);
        }
        return T;
    }

    std::string cipher(const std::string& data)
    {
        // m_T must be rebuilt before the loop because T() reads it. The stream depends only on key
        // and n, not on the data.
        m_T = streamText();
        const int a = static_cast<int>(m_key.size());
        int s = 0, s2 = 0, d = 0, z = 0, k3 = 0, W = 0;
        std::string out(data.size(), '\0');
        for (int j = 1; j <= static_cast<int>(data.size()); ++j) {
            const int x = static_cast<unsigned char>(data[static_cast<std::size_t>(j - 1)]);
            // Each data byte is shifted down by one before the XOR and up by one after. This is
            // why a second pass restores bytes 1..255.
            int b = x - 1;
            // k3 is read only when j mod key length is positive. At multiples of the key length it
            // keeps its previous value, and with an empty key it stays 0.
            if (Q r = mod(j, a); r && *r > 0)
                set(k3, K(*r));
            // W restarts from k3 at every byte, while s, s2, d and z carry over from byte to byte.
            W = k3;
            set(s2, mod(add(s2, j), m_n));
            set(s, mod(add(s, s2), m_n));
            // T(s) and T(s2) return nothing when their position is beyond the stream, and then d
            // is left unchanged.
            if (1 <= s && s <= m_n)
                set(d, mod(add(add(d, T(s)), T(s2)), m_n));
            {
                Q ds = add(d, s), ds2 = add(d, s2), dj = add(d, j);
                // The three positions d+s, d+s2 and d+j must fit the stream. T() itself rejects
                // positions below 1 for the last two.
                if (ds && ds2 && dj && 1 <= *ds && *ds <= m_n && *ds2 <= m_n && *dj <= m_n)
                    set(z, mod(add(add(add(z, T(*ds)), T(*dj)), T(*ds2)), m_n));
            }
            set(W, mod(xr(xr(xr(xr(xr(W, j), s2), s), d), z), 255));
            set(W, mod(xr(xr(xr(xr(W, s2), s), d), z), m_n));
            set(W, mod(xr(xr(xr(W, s), d), z), 255));
            set(W, mod(xr(xr(W, d), z), m_n));
            set(W, mod(xr(W, z), 255));
            // Each partial sum is formed in 16-bit steps, but W + partial + z is added in 32 bits.
            // The result is kept only if it fits 16 bits.
            sumStep(W, add(add(add(j, s2), s), d), z);
            sumStep(W, add(add(s2, s), d), z);
            sumStep(W, add(s, d), z);
            set(W, add(add(W, d), z));
            set(W, add(W, z));
            set(W, mod(W, m_n));
            set(b, xr(b, W));
            set(b, add(mod(b, m_n), 1));
            // For example, with W = 130 and 'a' (97): 96 XOR 130 = 226, and 226 mod 256 + 1 = 227.
            // For a zero byte, -1 XOR W is negative unless W is 255, and a negative result is
            // written as 0. Results of 256 keep the input byte.
            out[static_cast<std::size_t>(j - 1)] = static_cast<char>(b >= 256 ? x : (b < 0 ? 0 : b));
        }
        return out;
    }

private:
    // Every result outside the signed 16-bit range counts as a failed step, so the variable it was
    // meant for keeps its old value.
    static Q v16(long long v) { return (v >= -32768 && v <= 32767) ? Q(static_cast<int>(v)) : Q(); }
    static Q add(Q a, Q b) { return a && b ? v16(static_cast<long long>(*a) + *b) : Q(); }
    static Q sub(Q a, Q b) { return a && b ? v16(static_cast<long long>(*a) - *b) : Q(); }
    static Q mul(Q a, Q b) { return a && b ? v16(static_cast<long long>(*a) * *b) : Q(); }
    // Division by zero fails, and that covers the empty-key mod. Otherwise the C++ remainder is
    // used, with the dividend's sign.
    static Q mod(Q a, Q b) { return a && b && *b != 0 ? v16(*a % *b) : Q(); }
    // This takes an already 64-bit dividend, so only the divisor has to be a valid 16-bit
    // quantity.
    static Q mod32(long long a, Q b) { return b && *b != 0 ? v16(a % *b) : Q(); }
    // Both operands are narrowed to int16 before the XOR, so the XOR is taken on 16-bit
    // two's-complement patterns.
    static Q xr(Q a, Q b)
    {
        return a && b ? v16(static_cast<std::int16_t>(static_cast<std::int16_t>(*a) ^
                                                      static_cast<std::int16_t>(*b)))
                      : Q();
    }
    static void set(int& variable, Q value)
    {
        if (value)
            variable = *value;
    }
    // W + (partial sum in 16 bits) + z, the whole in 32 bits, assigned when it fits 16 bits.
    static void sumStep(int& W, Q partial, int z)
    {
        if (partial)
            set(W, v16(static_cast<long long>(W) + *partial + z));
    }
    // Positions are 1-based. Key bytes are returned unsigned, 0..255, and any position outside
    // 1..key length fails.
    Q K(int p) const
    {
        if (p < 1 || p > static_cast<int>(m_key.size()))
            return {};
        return static_cast<unsigned char>(m_key[static_cast<std::size_t>(p - 1)]);
    }
    // Positions are 1-based into m_T, which is the stream made by the last cipher call.
    Q T(int p) const
    {
        if (p < 1 || p > static_cast<int>(m_T.size()))
            return {};
        return m_T[static_cast<std::size_t>(p - 1)];
    }

    std::string m_key;
    int m_n;
    std::vector<int> m_T;
};

} // namespace

TEST(CCiphers, HandWorkedValuesOfTheEmptyKey)
{
    // With the empty key and N = 256, the first eight stream entries are fixed by hand.
    const std::vector<std::uint8_t> T = CCiphers::StreamText("", 256);
    ASSERT_GE(T.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(T.begin(), T.begin() + 8),
              (std::vector<std::uint8_t>{2, 4, 1, 5, 6, 4, 5, 9}));
    // KeyStream gives the per-byte W values. For the empty key the first one is 130.
    EXPECT_EQ(CCiphers::KeyStream("", 256, 1), std::vector<std::int16_t>{130});
    // 'a' is 97: ((97 - 1) XOR 130) + 1 = 227.
    EXPECT_EQ(CCiphers::CipherText("a", "", 256), "\xE3");
    // Ciphering 0xE3 again gives 226 XOR 130 = 96, and 96 mod 256 + 1 = 97, so 'a' comes back.
    EXPECT_EQ(CCiphers::CipherText("\xE3", "", 256), "a");
    // A zero byte stays zero: -1 XOR 130 = -131, and -131 mod 256 + 1 = -130, which is written as
    // 0.
    EXPECT_EQ(CCiphers::CipherText(std::string(1, '\0'), "", 256), std::string(1, '\0'));
}

TEST(CCiphers, MatchesTheStepByStepReference)
{
    std::mt19937 random(23);
    struct Case {
        std::string key;
        int n;
        std::size_t length;
    };
    // The cases cover an empty key, one-byte keys of 0xFF and NUL, a 300-byte key and moduli 1, 7,
    // 255 and 1000. The longest data is 32767 bytes.
    std::vector<Case> cases = {
        {"Qm4kTr9w", 256, 32767}, {"", 256, 3000},         {"Q", 256, 3000},
        {"\xFF", 256, 500},        {std::string(1, '\0'), 256, 500},
        {"Qm4kTr9w", 255, 500},    {"Qm4kTr9w", 7, 500},   {"key", 1, 100},
        {"key", 1000, 2000},       {std::string(300, '\xFE'), 256, 2000},
    };
    // Forty more cases use random keys of 0..39 bytes, N = 256 and data of 1..1500 bytes.
    for (int round = 0; round < 40; ++round)
        cases.push_back({randomBytes(random, random() % 40), 256, 1 + random() % 1500});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key length ") + std::to_string(c.key.size()) + std::string(" N ") + std::to_string(c.n));
        ReferenceCipher reference(c.key, c.n);
        const std::vector<int> refT = reference.streamText();
        const std::vector<std::uint8_t> T = CCiphers::StreamText(c.key, static_cast<std::int16_t>(c.n));
        // The uint8 stream is widened to int so that it can be compared with the reference's int
        // entries.
        ASSERT_EQ(std::vector<int>(T.begin(), T.end()), refT);
        const std::string data = randomBytes(random, c.length);
        ASSERT_EQ(CCiphers::CipherText(data, c.key, static_cast<std::int16_t>(c.n)), reference.cipher(data));
    }
}

TEST(CCiphers, IsItsOwnInverseForBytesOneTo255)
{
    std::mt19937 random(5);
    const std::vector<std::string> keys = {"", "Q", "Qm4kTr9w", "\x80\x81\xFE\xFF", randomBytes(random, 64),
                                           randomBytes(random, 1000)};
    // The lengths reach 32766..32768 and 65534..65535 around the block length and twice it. They
    // also include one length over three blocks.
    const std::vector<std::size_t> lengths = {1, 2, 3, 255, 256, 257, 4096, 32766, 32767, 32768, 65534,
                                              65535, 100001};
    for (const std::string& key : keys)
        for (std::size_t length : lengths) {
            SCOPED_TRACE(std::string("key length ") + std::to_string(key.size()) + std::string(", data ") + std::to_string(length));
            // Zero bytes are left out because they do not round-trip; the next test covers them.
            const std::string data = randomBytes(random, length, 1, 255);
            const std::string once = CCiphers::CipherText(data, key, 256);
            ASSERT_EQ(once.size(), data.size());
            ASSERT_EQ(CCiphers::CipherText(once, key, 256), data);
            // For data longer than 100 bytes, the once-ciphered text must differ from the plain
            // data.
            if (length > 100) {
                EXPECT_NE(once, data);
            }
        }
}

TEST(CCiphers, ZeroBytesBecomeOneOnlyWhereTheStreamIs255)
{
    std::mt19937 random(9);
    std::size_t seen255 = 0;
    for (const std::string& key : {std::string("Qm4kTr9w"), std::string(), std::string("Q"),
                                   randomBytes(random, 17), randomBytes(random, 5)}) {
        const std::vector<std::int16_t> W = CCiphers::KeyStream(key, 256, CCiphers::kBlockLength);
        const std::string zeros(CCiphers::kBlockLength, '\0');
        // Zero bytes give 0 except where W is 255. There (0-1) XOR 255 = -256, and -256 mod 256 +
        // 1 = 1.
        const std::string once = CCiphers::CipherText(zeros, key, 256);
        // A second pass keeps both results. A 1 under W = 255 becomes 0 XOR 255 + 1 = 256, which
        // keeps the input byte 1. A 0 under any other W stays 0.
        const std::string twice = CCiphers::CipherText(once, key, 256);
        for (std::size_t j = 0; j < W.size(); ++j) {
            ASSERT_TRUE(W[j] >= 0 && W[j] <= 255) << j;
            const char expected = W[j] == 255 ? '\1' : '\0';
            ASSERT_EQ(once[j], expected) << "position " << j + 1;
            ASSERT_EQ(twice[j], expected) << "position " << j + 1;
            seen255 += W[j] == 255;
        }
    }
    // At least one position with W = 255 must occur across the keys, or the 1-byte case would go
    // unchecked.
    EXPECT_GT(seen255, 0u);
}

TEST(CCiphers, LongDataIsCipheredInBlocksThatMatchShortData)
{
    std::mt19937 random(13);
    // The data is three full blocks plus a 100-byte tail, so the last block is a short one.
    const std::string data = randomBytes(random, 3 * CCiphers::kBlockLength + 100);
    const std::string whole = CCiphers::CipherText(data, "Qm4kTr9w", 256);
    // Each block of the long text must equal a separate cipher of that block alone, so the cipher
    // state restarts at every block.
    for (std::size_t start = 0; start < data.size(); start += CCiphers::kBlockLength) {
        const std::string block = data.substr(start, CCiphers::kBlockLength);
        ASSERT_EQ(whole.substr(start, CCiphers::kBlockLength), CCiphers::CipherText(block, "Qm4kTr9w", 256))
            << "block at " << start;
    }
    // The first 32,767 bytes are those of the step-by-step cipher.
    ReferenceCipher reference("Qm4kTr9w", 256);
    EXPECT_EQ(whole.substr(0, CCiphers::kBlockLength),
              reference.cipher(data.substr(0, CCiphers::kBlockLength)));
}

TEST(CCiphers, DifferentKeysGiveDifferentText)
{
    const std::string data(2000, 'a');
    // Keys differing only in their last byte must still give different ciphertext.
    EXPECT_NE(CCiphers::CipherText(data, "Qm4kTr9w", 256), CCiphers::CipherText(data, "Qm4kTr9x", 256));
    EXPECT_NE(CCiphers::CipherText(data, "", 256), CCiphers::CipherText(data, "Q", 256));
}

TEST(CCiphers, CipherBytesEmptiesItsInputAndTheVariantFormHoldsText)
{
    Bytes input = ToBytes("hello, table");
    // CipherBytes leaves its input empty, and an empty input yields an empty result.
    const Bytes out = CCiphers::CipherBytes(input, "Qm4kTr9w", 256);
    EXPECT_TRUE(input.empty());
    EXPECT_EQ(ToText(out), CCiphers::CipherText("hello, table", "Qm4kTr9w", 256));
    Bytes empty;
    EXPECT_TRUE(CCiphers::CipherBytes(empty, "k", 256).empty());
    const Variant v = CCiphers::CipherTextVariant("hello, table", "Qm4kTr9w", 256);
    ASSERT_TRUE(v.IsText());
    EXPECT_EQ(v.Text(), ToText(out));
}
