#include "CCiphers.h"

#include <algorithm>

namespace lumo {

namespace {

// Every working quantity is a 16-bit signed integer; a result outside that range means the step
// that produced it does not happen.
constexpr bool fits(std::int64_t v) { return v >= -32768 && v <= 32767; }

// The key's length as the cipher counts it: a key too long for a 16-bit count leaves the count at
// its initial 0, so such a key acts like the empty one.
std::int32_t keyLength(std::string_view key)
{
    return fits(static_cast<std::int64_t>(key.size())) ? static_cast<std::int32_t>(key.size()) : 0;
}

// Character p (1-based) of the key as its single-byte code.
inline std::int32_t keyAt(std::string_view key, std::int32_t p)
{
    return static_cast<unsigned char>(key[static_cast<std::size_t>(p - 1)]);
}

} // namespace

std::vector<std::uint8_t> CCiphers::StreamText(std::string_view sKey, std::int16_t N)
{
    const std::int32_t a = keyLength(sKey);
    std::vector<std::uint8_t> T;
    T.reserve(N > 0 ? static_cast<std::size_t>(N) : 0);
    std::int32_t b = 0, k1 = 0, k2 = 0;
    for (std::int32_t i = 1; i <= N; ++i) {
        if (i <= a)
            k1 = keyAt(sKey, i);
        if (a != 0) {
            const std::int32_t p = k1 + i % a;
            if (fits(p) && p <= a && p >= 1)
                k2 = keyAt(sKey, p);
        }
        if (b != 0) {
            const std::int32_t twice = 2 * b;
            if (fits(twice)) {
                const std::int32_t r = (b * b) % twice; // the square in 32 bits
                if (fits(r))
                    b = r;
            }
        }
        {
            const std::int32_t v = b + (2 * k1 - k2) % N;
            if (fits(v))
                b = v;
        }
        if (k1 != 0) {
            const std::int32_t v = b + (2 * k1 + 2 * k2) % (2 * k1);
            if (fits(v))
                b = v;
        }
        if (k2 != 0) {
            const std::int32_t v = b + (2 * k1 + 2 * k2) % (2 * k2);
            if (fits(v))
                b = v;
        }
        b = b ^ (i % N);
        const std::int32_t x = b % N + 1;
        if (x >= 0 && x <= 255)
            T.push_back(static_cast<std::uint8_t>(x));
    }
    return T;
}

std::vector<std::int16_t> CCiphers::KeyStream(std::string_view sKey, std::int16_t N,
                                              std::int32_t lCount)
{
    lCount = std::clamp(lCount, 0, kBlockLength);
    const std::int32_t a = keyLength(sKey);
    const std::vector<std::uint8_t> T = StreamText(sKey, N);
    const std::int32_t m = static_cast<std::int32_t>(T.size());
    auto inT = [m](std::int32_t p) { return p >= 1 && p <= m; };
    auto at = [&T](std::int32_t p) { return static_cast<std::int32_t>(T[static_cast<std::size_t>(p - 1)]); };

    std::vector<std::int16_t> stream(static_cast<std::size_t>(lCount));
    std::int32_t s = 0, s2 = 0, d = 0, z = 0, k3 = 0, W = 0;
    for (std::int32_t j = 1; j <= lCount; ++j) {
        if (a != 0 && j % a > 0)
            k3 = keyAt(sKey, j % a);
        W = k3;
        if (N != 0) {
            if (fits(s2 + j))
                s2 = (s2 + j) % N;
            if (fits(s + s2))
                s = (s + s2) % N;
            if (s >= 1 && s <= N && inT(s) && inT(s2)) {
                const std::int32_t v = d + at(s) + at(s2);
                if (fits(v))
                    d = v % N;
            }
            {
                const std::int32_t ds = d + s, ds2 = d + s2, dj = d + j;
                if (fits(ds) && fits(ds2) && fits(dj) && ds >= 1 && ds <= N && ds2 <= N &&
                    dj <= N && inT(ds) && inT(dj) && inT(ds2)) {
                    const std::int32_t v = z + at(ds) + at(dj) + at(ds2);
                    if (fits(v))
                        z = v % N;
                }
            }
        }
        W = (W ^ j ^ s2 ^ s ^ d ^ z) % 255;
        if (N != 0)
            W = (W ^ s2 ^ s ^ d ^ z) % N;
        W = (W ^ s ^ d ^ z) % 255;
        if (N != 0)
            W = (W ^ d ^ z) % N;
        W = (W ^ z) % 255;
        // The bracketed partial sums are 16-bit values, the whole sums 32-bit ones; every
        // operand is 0 or more, so a sum fits exactly when its last partial result does.
        {
            const std::int32_t part = j + s2 + s + d;
            const std::int32_t whole = W + part + z;
            if (fits(part) && fits(whole))
                W = whole;
        }
        {
            const std::int32_t part = s2 + s + d;
            const std::int32_t whole = W + part + z;
            if (fits(part) && fits(whole))
                W = whole;
        }
        {
            const std::int32_t part = s + d;
            const std::int32_t whole = W + part + z;
            if (fits(part) && fits(whole))
                W = whole;
        }
        if (fits(W + d + z))
            W = W + d + z;
        if (fits(W + z))
            W = W + z;
        if (N != 0)
            W = W % N;
        stream[static_cast<std::size_t>(j - 1)] = static_cast<std::int16_t>(W);
    }
    return stream;
}

namespace {

// Modulus 256 with every stream value a byte, as every table file has it: the byte rule reduces
// to byte arithmetic, ((x - 1) ^ w) + 1 for x of 1 or more (x itself where that reaches 256), and
// for x = 0 the value 1 where w is 255, else 0. Branch-free, so that the loop is vectorised.
void cipherBytes256(std::uint8_t* pData, std::size_t lCount, const std::uint8_t* stream)
{
    for (std::size_t j = 0; j < lCount; ++j) {
        const std::uint8_t x = pData[j];
        const std::uint8_t w = stream[j];
        const std::uint8_t t = static_cast<std::uint8_t>((x - 1) ^ w);
        const std::uint8_t nonZero = x == 0 ? std::uint8_t{0} : std::uint8_t{0xFF};
        const std::uint8_t kept = t == 0xFF ? x : static_cast<std::uint8_t>(t + 1);
        const std::uint8_t zero = w == 0xFF ? std::uint8_t{1} : std::uint8_t{0};
        pData[j] = static_cast<std::uint8_t>((kept & nonZero) | (zero & ~nonZero));
    }
}

} // namespace

void CCiphers::CipherInPlace(std::uint8_t* pData, std::size_t lCount, std::string_view sKey,
                             std::int16_t N)
{
    if (lCount == 0)
        return;
    const std::int32_t streamLength =
        static_cast<std::int32_t>(std::min<std::size_t>(lCount, kBlockLength));
    const std::vector<std::int16_t> stream = KeyStream(sKey, N, streamLength);
    const std::size_t block = static_cast<std::size_t>(streamLength);

    if (N == 256 && std::all_of(stream.begin(), stream.end(), [](std::int16_t w) { return w >= 0 && w <= 255; })) {
        const std::vector<std::uint8_t> narrow(stream.begin(), stream.end());
        for (std::size_t start = 0; start < lCount; start += block)
            cipherBytes256(pData + start, std::min(block, lCount - start), narrow.data());
        return;
    }

    std::size_t pos = 0;
    for (std::size_t j = 0; j < lCount; ++j) {
        const std::int32_t x = pData[j];
        std::int32_t b = (x - 1) ^ stream[pos];
        if (N != 0)
            b = b % N + 1;
        if (b < 256)
            pData[j] = static_cast<std::uint8_t>(b < 0 ? 0 : b);
        // b of 256 or more leaves the byte as it was.
        if (++pos == block)
            pos = 0;
    }
}

Bytes CCiphers::CipherBytes(Bytes& bData, std::string_view sKey, std::int16_t N)
{
    Bytes out = std::move(bData);
    bData.clear();
    CipherInPlace(out.data(), out.size(), sKey, N);
    return out;
}

std::string CCiphers::CipherText(std::string_view sText, std::string_view sKey, std::int16_t N)
{
    std::string out(sText);
    CipherInPlace(reinterpret_cast<std::uint8_t*>(out.data()), out.size(), sKey, N);
    return out;
}

Variant CCiphers::CipherTextVariant(std::string_view sText, std::string_view sKey, std::int16_t N)
{
    return Variant(CipherText(sText, sKey, N));
}

} // namespace lumo
