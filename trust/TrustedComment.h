#pragma once
// The trusted comment of a signed version file: space-separated name:value fields, of which
// serial:<1 to 2^63-1> and expires:<YYYY-MM-DDTHH:MM:SSZ> are required; others are ignored.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

struct TrustedComment {
    std::uint64_t serial = 0;
    std::string expires; // as written
    std::chrono::sys_seconds expiresAt{};

    // Nullopt (with the reason in `error` when given) when a required field is missing, repeated
    // or malformed.
    static std::optional<TrustedComment> Parse(std::string_view text, std::string* error = nullptr);
    // "serial:<serial> expires:<expires>".
    static std::string Format(std::uint64_t serial, std::string_view expires);
};

// A serial: decimal digits only, 1 to 2^63-1.
std::optional<std::uint64_t> ParseSerial(std::string_view text);
// A time in the form YYYY-MM-DDTHH:MM:SSZ (UTC), a real date and time of day.
std::optional<std::chrono::sys_seconds> ParseExpires(std::string_view text);

} // namespace lumo
