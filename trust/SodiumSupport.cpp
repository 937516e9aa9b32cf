/*
 * Thin wrappers over libsodium for start-up, standard padded base64 and lower-case hex. Decoding
 * starts libsodium itself before it calls it.
 */
#include "SodiumSupport.h"

#include <sodium.h>

#include <stdexcept>

namespace lumo {

void InitSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

std::string Base64Encode(std::span<const std::uint8_t> bytes)
{
    // The length libsodium reports includes the terminating NUL; 32 bytes need 44 characters plus
    // 1.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL
    return text;
}

bool Base64DecodeExact(std::string_view text, std::span<std::uint8_t> out)
{
    InitSodium();
    std::size_t length = 0;
    const char* end = nullptr;
    // Nonzero when the text cannot be decoded, including when it needs more than out.size() bytes.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // A shorter result, or parsing that stops before the text's end, is refused as well.
    return length == out.size() && end == text.data() + text.size();
}

std::string HexEncode(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first, so 0xAF gives "af".
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

} // namespace lumo
