#pragma once
// The signature block that ends a signed version file: minisign's four signature lines, each
// behind "; " so that INI readers take them for comments:
//   ; untrusted comment: <any text>
//   ; <base64: algorithm "ED" or "Ed", key id, Ed25519 signature>
//   ; trusted comment: <text>
//   ; <base64: Ed25519 signature of the signature bytes followed by the trusted comment>
#include "PublicKey.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class SecretKey;

struct SignatureBlock {
    enum class Algorithm {
        Hashed, // "ED": the signature is of the message's BLAKE2b-512 hash (minisign's default)
        Legacy  // "Ed": the signature is of the message itself (minisign -l)
    };

    Algorithm algorithm = Algorithm::Hashed;
    KeyId keyId{};
    std::array<std::uint8_t, 64> signature{};
    std::string untrustedComment;
    std::string trustedComment;
    std::array<std::uint8_t, 64> globalSignature{};

    static constexpr std::size_t EncodedSignatureSize = 74;

    // Signs `message` and `trustedComment` with `key`. Comments must not hold line ends.
    static SignatureBlock Sign(const SecretKey& key, std::string_view message, std::string trustedComment,
                               std::string untrustedComment, Algorithm algorithm = Algorithm::Hashed);

    // The four lines, each ended by `lineEnd`.
    std::string Format(std::string_view lineEnd = "\n") const;

    // True when the signature of `message` verifies under `key` (the key id is not compared).
    bool VerifyMessage(const PublicKey& key, std::string_view message) const;
    // True when the global signature over the signature and the trusted comment verifies.
    bool VerifyTrustedComment(const PublicKey& key) const;
};

} // namespace lumo
