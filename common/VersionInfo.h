#pragma once
// The version record of the Windows version resource, as the file helpers read and compare it.
#include <cstdint>
#include <string>

namespace lumo {

// The Windows fixed file information record. A file version w.x.y.z is kept as
// dwFileVersionMS = w << 16 | x and dwFileVersionLS = y << 16 | z.
struct VS_FIXEDFILEINFO {
    std::uint32_t dwSignature = 0;
    std::uint32_t dwStrucVersion = 0;
    std::uint32_t dwFileVersionMS = 0;
    std::uint32_t dwFileVersionLS = 0;
    std::uint32_t dwProductVersionMS = 0;
    std::uint32_t dwProductVersionLS = 0;
    std::uint32_t dwFileFlagsMask = 0;
    std::uint32_t dwFileFlags = 0;
    std::uint32_t dwFileOS = 0;
    std::uint32_t dwFileType = 0;
    std::uint32_t dwFileSubtype = 0;
    std::uint32_t dwFileDateMS = 0;
    std::uint32_t dwFileDateLS = 0;

    static constexpr std::uint32_t Signature = 0xFEEF04BD;

    std::uint16_t Major() const { return static_cast<std::uint16_t>(dwFileVersionMS >> 16); }
    std::uint16_t Minor() const { return static_cast<std::uint16_t>(dwFileVersionMS & 0xFFFF); }
    std::uint16_t Build() const { return static_cast<std::uint16_t>(dwFileVersionLS >> 16); }
    std::uint16_t Revision() const { return static_cast<std::uint16_t>(dwFileVersionLS & 0xFFFF); }
    void SetMajor(std::uint16_t v) { dwFileVersionMS = (dwFileVersionMS & 0xFFFF) | (std::uint32_t{v} << 16); }
    void SetMinor(std::uint16_t v) { dwFileVersionMS = (dwFileVersionMS & 0xFFFF0000u) | v; }
    void SetBuild(std::uint16_t v) { dwFileVersionLS = (dwFileVersionLS & 0xFFFF) | (std::uint32_t{v} << 16); }
    void SetRevision(std::uint16_t v) { dwFileVersionLS = (dwFileVersionLS & 0xFFFF0000u) | v; }
    void SetFileVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                        std::uint16_t revision)
    {
        dwFileVersionMS = (std::uint32_t{major} << 16) | minor;
        dwFileVersionLS = (std::uint32_t{build} << 16) | revision;
    }
    // "major.minor.build.revision"
    std::string FileVersionText() const;
};

} // namespace lumo
