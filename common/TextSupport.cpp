/*
 * Holds the text helpers that are not inline: a bounded decimal parser, a Base64 encoder and a
 * control-byte test.
 */
#include "TextSupport.h"

#include <cstdint>

namespace lumo {

std::optional<std::int64_t> DecimalValue(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // At most 18 digits keeps the magnitude below 10^18, inside int64, so value * 10 never
    // overflows and negating is safe. Leading zeros count toward the 18, and a lone sign gives no
    // value.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string Base64Encode(std::string_view text)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The output is exactly 4 characters per started group of 3 bytes: 4 bytes give 8.
    out.reserve((text.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])); };
    // Each full group of 3 bytes forms 24 bits, read as four 6-bit indexes: "Man" becomes "TWFu".
    for (; i + 3 <= text.size(); i += 3) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives 2 characters and "=="; two give 3 characters and "=". "M" becomes
    // "TQ==".
    std::size_t rest = text.size() - i;
    if (rest == 1) {
        std::uint32_t v = byte(i) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

bool HasControlByte(std::string_view text)
{
    // Tab counts as a control byte. Bytes from 0x80 up pass.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace lumo
