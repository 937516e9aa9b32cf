#pragma once
// What the updater makes of the installed client and of the version-information file: the version
// texts, whether the client is current, the offered update file, and the progress of a kept partial
// download. No window here, so each rule can be checked on its own.
#include "CFileSupport.h"
#include "PackageDigest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// Resume granularity: a partial file keeps whole blocks of this size.
inline constexpr std::int64_t ResumeBlockSize = 8192;

// The installed version text: major, minor and revision joined with "." (the build is not shown).
std::string InstalledVersionText(const VS_FIXEDFILEINFO& fileVersion);
// A version text parsed (missing numbers 0); the installed text comes back with its third number
// as the build and revision 0.
VS_FIXEDFILEINFO ParsedVersion(std::string_view text);
// The offered version of a "Version" value: parsed, its first three numbers joined and parsed again,
// so that its revision is 0.
VS_FIXEDFILEINFO OfferedVersion(std::string_view versionValue);
// Current: major and minor at least the offered ones and the third numbers equal.
bool IsCurrent(const VS_FIXEDFILEINFO& installed, const VS_FIXEDFILEINFO& offered);

// The label's text (CR LF between its lines) for an installed version text.
std::string VersionLabelText(const std::string& installedText);
// The panel's headline.
std::string PanelHeadline(bool current, bool isStartup);

// The offer read from the version-information file.
struct UpdateOffer {
    bool present = false;           // the file exists
    VS_FIXEDFILEINFO offered{};     // 0.0.0 without the file
    std::string displayVersion;     // "DisplayVersion"
    std::int32_t fileSize = 0;      // "FileSize"; 0 when missing or not a number
    std::string fileName;           // "Filename" when it is one plain file name, else empty
    bool fileNameRefused = false;   // the file exists but its "Filename" is empty or not a plain name
    std::string url;                // "URL"
    // "FileSize" and "FileSHA256", the installer's announced length and hash; none when either is
    // missing or malformed.
    std::optional<PackageDigest> package;
};
UpdateOffer ReadUpdateOffer(const std::string& verInfoFile);

// The whole percentage of `part` in `whole` (halves to even); none when `whole` is not positive.
std::optional<std::int64_t> PercentOf(std::int64_t part, std::int64_t whole);
// The length of a partial file that a resume keeps: whole blocks, and 0 up to one block.
std::int64_t KeptLength(std::int64_t partialLength);
// The panel's progress line for a kept length: "Progress: 16kb (16%)", or without the percentage
// when the size of the update file is unknown.
std::string ProgressLineText(std::int64_t keptLength, std::int32_t fileSize);

// Whether an address may start the update download: an https or http address with a host.
bool IsDownloadAddress(const std::string& url);

} // namespace lumo
