#pragma once
// The length and SHA-256 of an update package, as the signed version file announces them ("Size"
// and "SHA256" for the loader's package, "FileSize" and "FileSHA256" for the updater's installer)
// and as a downloaded file has them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

struct PackageDigest {
    std::uint64_t size = 0;
    std::string sha256; // 64 lower-case hex digits

    // The announced values: a decimal size and 64 hex digits (either case). Nullopt when either
    // is missing or malformed.
    static std::optional<PackageDigest> Parse(std::string_view size, std::string_view sha256);
    // The file's length and hash, read in blocks. Nullopt (with the reason in `error` when given)
    // when the file cannot be read.
    static std::optional<PackageDigest> OfFile(const std::string& path, std::string* error = nullptr);

    // True when the file at `path` has this length and hash; otherwise the reason is in `error`.
    // The length is compared first, so a wrong-sized file is not hashed.
    bool Matches(const std::string& path, std::string& error) const;

    bool operator==(const PackageDigest&) const = default;
};

} // namespace lumo
