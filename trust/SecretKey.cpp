/*
 * Holds an Ed25519 secret key with its key id and converts it to and from minisign's unencrypted
 * key file. Generate and FromSeed make keys through libsodium. Parse decodes the 158-byte file and
 * refuses other algorithms and password-protected keys; it then checks the stored checksum and
 * that the public half matches the seed. FileText writes the same layout back with a fresh
 * checksum. Parse and FileText zero their temporary buffers, and the destructor zeroes m_sk.
 */
#include "SecretKey.h"

#include "KeyText.h"
#include "SodiumSupport.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace lumo {

namespace {

// The key file's bytes: algorithm "Ed", key derivation "\0\0" (none) or "Sc" (scrypt, a password),
// checksum algorithm "B2", salt, two scrypt limits, then the key id, the secret key and a
// BLAKE2b-256 checksum of algorithm, key id and secret key.
constexpr std::size_t SaltAt = 6, KeyIdAt = 54, SecretAt = 62, ChecksumAt = 126, FileSize = 158;

} // namespace

SecretKey SecretKey::Generate()
{
    InitSodium();
    SecretKey key;
    std::array<std::uint8_t, 32> publicKey;
    // The returned public key is discarded: its bytes are also the second half of m_sk, where
    // Public reads them.
    crypto_sign_keypair(publicKey.data(), key.m_sk.data());
    // The id is random and not derived from the key.
    randombytes_buf(key.m_id.data(), key.m_id.size());
    return key;
}

SecretKey SecretKey::FromSeed(const std::array<std::uint8_t, 32>& seed, const KeyId& id)
{
    InitSodium();
    SecretKey key;
    std::array<std::uint8_t, 32> publicKey;
    crypto_sign_seed_keypair(publicKey.data(), key.m_sk.data(), seed.data());
    key.m_id = id;
    return key;
}

std::optional<SecretKey> SecretKey::Parse(std::string_view text, std::string* error)
{
    auto fail = [error](const char* why) -> std::optional<SecretKey> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::optional<std::string_view> line = KeyFileLine(text);
    std::array<std::uint8_t, FileSize> bytes{};
    // The base64 must decode to exactly 158 bytes, so a public key's 42-byte line is refused here.
    if (!line || !Base64DecodeExact(*line, bytes))
        return fail("not a minisign secret key file");
    if (bytes[0] != 'E' || bytes[1] != 'd' || bytes[4] != 'B' || bytes[5] != '2')
        return fail("not an Ed25519 secret key with a BLAKE2b checksum");
    // Non-zero derivation bytes mean the secret part is encrypted; the buffer is zeroed before
    // refusing.
    if (bytes[2] != 0 || bytes[3] != 0) {
        sodium_memzero(bytes.data(), bytes.size());
        return fail("the secret key is protected by a password; use an unencrypted key "
                    "(lpublish keygen, or minisign -G -W)");
    }
    SecretKey key;
    std::memcpy(key.m_id.data(), bytes.data() + KeyIdAt, key.m_id.size());
    std::memcpy(key.m_sk.data(), bytes.data() + SecretAt, key.m_sk.size());
    std::array<std::uint8_t, 32> stored;
    std::memcpy(stored.data(), bytes.data() + ChecksumAt, stored.size());
    // Cleared once the id, secret and checksum are copied out; on any later failure the destructor
    // of key clears m_sk.
    sodium_memzero(bytes.data(), bytes.size());

    // minisign 0.11 leaves the checksum of an unencrypted key zero; any other value must be right.
    const bool zero = std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; });
    if (!zero && key.Checksum() != stored)
        return fail("the secret key's checksum does not match: the file is damaged");
    // The key's second half is its public key: it must be the one its seed gives.
    std::array<std::uint8_t, 32> derivedPublic;
    std::array<std::uint8_t, 64> derivedSecret;
    // Passing m_sk as the seed uses its first 32 bytes. The derived 64 bytes must equal all of
    // m_sk, so a public half that does not belong to the seed is refused.
    crypto_sign_seed_keypair(derivedPublic.data(), derivedSecret.data(), key.m_sk.data());
    const bool consistent = derivedSecret == key.m_sk;
    sodium_memzero(derivedSecret.data(), derivedSecret.size());
    if (!consistent)
        return fail("the secret key is damaged (its public half does not match its seed)");
    return key;
}

SecretKey::~SecretKey() { sodium_memzero(m_sk.data(), m_sk.size()); }

PublicKey SecretKey::Public() const
{
    std::array<std::uint8_t, 32> publicKey;
    // Bytes 32 to 63 of m_sk are the public key.
    std::memcpy(publicKey.data(), m_sk.data() + 32, publicKey.size());
    return PublicKey(m_id, publicKey);
}

std::array<std::uint8_t, 32> SecretKey::Checksum() const
{
    InitSodium();
    std::array<std::uint8_t, 32> sum;
    crypto_generichash_state state;
    // An unkeyed 32-byte BLAKE2b hash over "Ed", the key id and the 64-byte secret key, in that
    // order.
    crypto_generichash_init(&state, nullptr, 0, sum.size());
    const std::uint8_t algorithm[2] = {'E', 'd'};
    crypto_generichash_update(&state, algorithm, sizeof algorithm);
    crypto_generichash_update(&state, m_id.data(), m_id.size());
    crypto_generichash_update(&state, m_sk.data(), m_sk.size());
    crypto_generichash_final(&state, sum.data(), sum.size());
    return sum;
}

std::string SecretKey::FileText() const
{
    std::array<std::uint8_t, FileSize> bytes{'E', 'd', 0, 0, 'B', '2'};
    // The salt and scrypt limits (bytes 6 to 53) and the derivation field stay zero, marking the
    // key as unencrypted.
    std::fill(bytes.begin() + SaltAt, bytes.begin() + KeyIdAt, std::uint8_t{0});
    std::memcpy(bytes.data() + KeyIdAt, m_id.data(), m_id.size());
    std::memcpy(bytes.data() + SecretAt, m_sk.data(), m_sk.size());
    std::array<std::uint8_t, 32> sum = Checksum();
    std::memcpy(bytes.data() + ChecksumAt, sum.data(), sum.size());
    std::string text = KeyFileText("lpublish secret key " + KeyIdText(m_id) + " (unencrypted)", Base64Encode(bytes));
    sodium_memzero(bytes.data(), bytes.size());
    return text;
}

std::array<std::uint8_t, 64> SecretKey::Sign(std::span<const std::uint8_t> message) const
{
    InitSodium();
    std::array<std::uint8_t, 64> signature;
    // Signs the bytes as given; the caller decides whether they are the message or its hash.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), m_sk.data());
    return signature;
}

} // namespace lumo
