/*
 * Produces a PackageDigest from announced text or from a file, and checks a file against one.
 * Parse validates a decimal size and 64 hex digits, lower-casing the digits. OfFile streams the
 * file through SHA-256 in 64 KiB blocks while counting its bytes. Matches checks the length from
 * stat first, then calls OfFile and compares both fields, putting a readable reason into error on
 * any mismatch.
 */
#include "PackageDigest.h"

#include "SodiumSupport.h"
#include "TextSupport.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

std::optional<PackageDigest> PackageDigest::Parse(std::string_view size, std::string_view sha256)
{
    size = TrimBlanks(size);
    sha256 = TrimBlanks(sha256);
    // At most 19 digits keeps the loop from overflowing: 9999999999999999999 is below 2^64, about
    // 1.8 × 10^19.
    if (size.empty() || size.size() > 19 || sha256.size() != 64)
        return std::nullopt;
    PackageDigest digest;
    for (char c : size) {
        if (c < '0' || c > '9')
            return std::nullopt;
        digest.size = digest.size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (char c : sha256) {
        int value = HexDigitValue(static_cast<unsigned char>(c));
        if (value < 0)
            return std::nullopt;
        // Each digit is rewritten in lower case, so equal hashes compare equal whatever case was
        // announced.
        digest.sha256 += "0123456789abcdef"[value];
    }
    return digest;
}

std::optional<PackageDigest> PackageDigest::OfFile(const std::string& path, std::string* error)
{
    InitSodium();
    auto fail = [&](const char* what) -> std::optional<PackageDigest> {
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(errno);
        return std::nullopt;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("cannot open");
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    PackageDigest digest;
    std::array<std::uint8_t, 64 * 1024> block;
    while (true) {
        ssize_t got = ::read(fd, block.data(), block.size());
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // The message is built before close so that it reports read's errno rather than one
            // close may set.
            auto result = fail("cannot read");
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(got));
        digest.size += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> hash;
    crypto_hash_sha256_final(&state, hash.data());
    digest.sha256 = HexEncode(hash);
    return digest;
}

bool PackageDigest::Matches(const std::string& path, std::string& error) const
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A size mismatch is reported from stat alone, without hashing the file.
    if (static_cast<std::uint64_t>(info.st_size) != size) {
        error = "the package has " + std::to_string(info.st_size) + " bytes, " + std::to_string(size) +
                " were announced";
        return false;
    }
    std::optional<PackageDigest> actual = OfFile(path, &error);
    if (!actual)
        return false;
    // The size is compared again from the bytes actually hashed, since the file can change after
    // stat.
    if (actual->size != size || actual->sha256 != sha256) {
        error = "the package's SHA-256 is " + actual->sha256 + ", " + sha256 + " was announced";
        return false;
    }
    return true;
}

} // namespace lumo
