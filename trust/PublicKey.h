#pragma once
// A publisher's Ed25519 public key in minisign's format: "Ed", an 8-byte key id and the 32-byte
// key, written as one base64 line.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumo {

using KeyId = std::array<std::uint8_t, 8>;

// The key id as minisign shows it: the 8 bytes read as a little-endian number, in upper-case hex
// digits without leading zeros (so a publisher can compare it with minisign's key files).
std::string KeyIdText(const KeyId& id);

class PublicKey {
public:
    static constexpr std::size_t EncodedSize = 42;

    PublicKey(const KeyId& id, const std::array<std::uint8_t, 32>& key) : m_id(id), m_key(key) {}

    // Reads the base64 line, alone or after its "untrusted comment:" line. Nullopt (with the
    // reason in `error` when given) for anything else.
    static std::optional<PublicKey> Parse(std::string_view text, std::string* error = nullptr);

    const KeyId& Id() const { return m_id; }
    // The base64 line.
    std::string Base64() const;
    // The public key file, as minisign writes one.
    std::string FileText() const;
    // True when `signature` is this key's Ed25519 signature of `message`.
    bool Verify(std::span<const std::uint8_t> message, const std::array<std::uint8_t, 64>& signature) const;

private:
    KeyId m_id;
    std::array<std::uint8_t, 32> m_key;
};

// The key a build carries (the CMake cache variable LUMO_UPDATE_PUBLIC_KEY); empty when none.
const char* BuiltInUpdatePublicKey();

} // namespace lumo
