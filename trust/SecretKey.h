#pragma once
// A publisher's Ed25519 secret key in minisign's unencrypted key file format (what `minisign -G -W`
// writes and `lpublish keygen` writes).
#include "PublicKey.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

class SecretKey {
public:
    // A new key pair with a random key id.
    static SecretKey Generate();
    // The key pair that `seed` gives, under the key id `id` (for reproducible tests and fuzzing).
    static SecretKey FromSeed(const std::array<std::uint8_t, 32>& seed, const KeyId& id);
    // Reads a key file. Password-protected keys are refused: the reason, when given, says so.
    static std::optional<SecretKey> Parse(std::string_view text, std::string* error = nullptr);

    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    // The key's bytes do not outlive it in this object's memory.
    ~SecretKey();

    const KeyId& Id() const { return m_id; }
    PublicKey Public() const;
    // The key file (unencrypted, with minisign's checksum).
    std::string FileText() const;
    std::array<std::uint8_t, 64> Sign(std::span<const std::uint8_t> message) const;

private:
    SecretKey() = default;
    std::array<std::uint8_t, 32> Checksum() const;

    KeyId m_id{};
    std::array<std::uint8_t, 64> m_sk{}; // seed followed by the public key, as libsodium keeps it
};

} // namespace lumo
