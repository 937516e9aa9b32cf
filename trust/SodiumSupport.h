#pragma once
// libsodium's start-up and the text codecs the signature formats use.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

// Starts libsodium (once; later calls are cheap). Throws std::runtime_error when it cannot start.
void InitSodium();

// Base64 with the standard alphabet and padding, as minisign writes it.
std::string Base64Encode(std::span<const std::uint8_t> bytes);
// Strict decoding: the whole text must be base64 of exactly out.size() bytes (no blanks, no line
// ends, padding as written by Base64Encode). False otherwise; `out` is then unspecified.
bool Base64DecodeExact(std::string_view text, std::span<std::uint8_t> out);

// Lower-case hexadecimal digits.
std::string HexEncode(std::span<const std::uint8_t> bytes);

} // namespace lumo
