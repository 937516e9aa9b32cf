#pragma once
// Whether a downloaded version file may be used. The checks run in a fixed order and the first
// that fails refuses the file: at most 64 KiB; a signature block ends it; the block's key id is
// the configured key's; the signature verifies; the trusted comment's signature verifies; serial
// and expires parse; expires lies after `now`; serial is not below the highest serial accepted
// before. The caller keeps that serial (and stores the accepted one only after a success).
#include "PublicKey.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr std::size_t MaxVersionFileSize = 64 * 1024;

struct UpdateTrust {
    // The publisher's key; null: none configured, and nothing signed can be checked.
    const PublicKey* key = nullptr;
    // Accept a version file without a signature block (and, without a key, one whose block cannot
    // be checked): for servers that do not sign yet.
    bool allowUnsigned = false;
};

struct VersionFileVerdict {
    enum class Outcome {
        Signed,   // every check passed: `serial` and `expires` are the file's
        Unsigned, // not checked, used because unsigned updates are allowed: `warning` says so
        Refused   // nothing in the file may be used: `reason` says why
    };
    Outcome outcome = Outcome::Refused;
    std::string reason;
    std::string warning;
    std::uint64_t serial = 0;
    std::string expires;

    bool Usable() const { return outcome != Outcome::Refused; }
};

// `acceptedSerial` is the highest serial accepted before (0: none); `now` is taken once by the
// caller when the check begins.
VersionFileVerdict CheckVersionFile(std::string_view file, const UpdateTrust& trust, std::uint64_t acceptedSerial,
                                    std::chrono::system_clock::time_point now);

} // namespace lumo
