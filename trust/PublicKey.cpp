/*
 * Reads, writes and uses minisign public keys. Parse takes the base64 line through KeyFileLine,
 * decodes exactly 42 bytes and splits them into "Ed", the 8-byte key id at offset 2 and the
 * 32-byte key at offset 10. Base64 packs the same layout back, and Verify checks a detached
 * Ed25519 signature with libsodium.
 */
#include "PublicKey.h"

#include "KeyText.h"
#include "SodiumSupport.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#ifndef LUMO_UPDATE_PUBLIC_KEY
#define LUMO_UPDATE_PUBLIC_KEY ""
#endif

namespace lumo {

std::string KeyIdText(const KeyId& id)
{
    KeyId bigEndian = id;
    std::reverse(bigEndian.begin(), bigEndian.end());
    std::string hex = HexEncode(bigEndian);
    std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
    // Leading zeros are dropped, but the clamp keeps at least one digit. Id bytes 01 00 00 00 00
    // 00 00 00 reverse to "0000000000000001" and give "1".
    hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
    return hex;
}

std::optional<PublicKey> PublicKey::Parse(std::string_view text, std::string* error)
{
    auto fail = [error](const char* why) -> std::optional<PublicKey> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::optional<std::string_view> line = KeyFileLine(text);
    if (!line)
        return fail("a public key is one base64 line, optionally after its untrusted comment line");
    std::array<std::uint8_t, EncodedSize> bytes{};
    if (!Base64DecodeExact(*line, bytes))
        return fail("the public key is not base64 of 42 bytes");
    if (bytes[0] != 'E' || bytes[1] != 'd')
        return fail("the public key is not an Ed25519 key (algorithm \"Ed\")");
    KeyId id;
    std::array<std::uint8_t, 32> key;
    std::memcpy(id.data(), bytes.data() + 2, id.size());
    std::memcpy(key.data(), bytes.data() + 10, key.size());
    return PublicKey(id, key);
}

std::string PublicKey::Base64() const
{
    std::array<std::uint8_t, EncodedSize> bytes{'E', 'd'};
    std::memcpy(bytes.data() + 2, m_id.data(), m_id.size());
    std::memcpy(bytes.data() + 10, m_key.data(), m_key.size());
    return Base64Encode(bytes);
}

std::string PublicKey::FileText() const
{
    return KeyFileText("minisign public key " + KeyIdText(m_id), Base64());
}

bool PublicKey::Verify(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& signature) const
{
    InitSodium();
    // Only the 32-byte key is used; the key id plays no part in verification.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), m_key.data()) == 0;
}

const char* BuiltInUpdatePublicKey() { return LUMO_UPDATE_PUBLIC_KEY; }

} // namespace lumo
