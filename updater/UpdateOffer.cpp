/*
 * Turns the installed client's file version and the version-information INI into the values the
 * updater window shows and decides on. Both versions are reduced to major, minor and one third
 * number, then parsed back into VS_FIXEDFILEINFO so that IsCurrent compares like with like: the
 * installed text keeps the revision as its third number, while an offered "Version" keeps its
 * build. ReadUpdateOffer collects the offer's keys from one INI section, including the announced
 * installer digest. The progress helpers round a kept partial download down to whole
 * ResumeBlockSize blocks and express it as a percentage of the announced file size.
 */
#include "UpdateOffer.h"

#include "CWinInet_URL.h"
#include "UpdatePackage.h"
#include "ini.h"
#include "modUpdater.h"

#include <cmath>
#include <limits>

namespace lumo {

namespace {

// The INI section from which ReadUpdateOffer reads every key.
constexpr const char* Section = "LumoChat6";

std::string ThreeNumbers(const VS_FIXEDFILEINFO& v, std::uint16_t third)
{
    return std::to_string(v.Major()) + "." + std::to_string(v.Minor()) + "." + std::to_string(third);
}

// The value of the leading digits (with a sign), limited to 32 bits; 0 when there are none.
std::int32_t IntegerValue(std::string_view text)
{
    std::size_t i = 0;
    // Leading spaces and tabs are skipped; text after the digits is ignored, so "12kb" gives 12.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Values beyond 32 bits give 0 rather than being clipped: "3000000000" gives 0, and so
        // does "-2147483648", because the magnitude is checked before the sign is applied.
        if (value > std::numeric_limits<std::int32_t>::max())
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

std::string InstalledVersionText(const VS_FIXEDFILEINFO& fileVersion)
{
    return ThreeNumbers(fileVersion, fileVersion.Revision());
}

VS_FIXEDFILEINFO ParsedVersion(std::string_view text)
{
    VS_FIXEDFILEINFO info{};
    CFileSupport::ParseVersion(text, info);
    return info;
}

VS_FIXEDFILEINFO OfferedVersion(std::string_view versionValue)
{
    VS_FIXEDFILEINFO parsed = ParsedVersion(versionValue);
    return ParsedVersion(ThreeNumbers(parsed, parsed.Build()));
}

bool IsCurrent(const VS_FIXEDFILEINFO& installed, const VS_FIXEDFILEINFO& offered)
{
    // The third numbers must be equal in either direction, so an installed 6.4.2 against an
    // offered 6.4.1 is not current. A higher installed major or minor is allowed.
    return installed.Major() >= offered.Major() && installed.Minor() >= offered.Minor() &&
           installed.Build() == offered.Build();
}

std::string VersionLabelText(const std::string& installedText)
{
    // An all-zero installed version gets the corrupted-client text instead of a version number.
    if (installedText == "0.0.0")
        return "LumoChat 6 appears to be corrupted.\r\nClick Check for Update to download and install LumoChat.";
    return "Your version of LumoChat 6 is " + installedText +
           "\r\nClick Check for Update to check if a newer version is available.";
}

std::string PanelHeadline(bool current, bool isStartup)
{
    if (!current)
        return "An update is available";
    return isStartup ? "Click Check for Update to check for a new version of LumoChat" : "No new updates are available";
}

UpdateOffer ReadUpdateOffer(const std::string& verInfoFile)
{
    UpdateOffer offer;
    offer.present = CFileSupport::FileExists(verInfoFile);
    // Without the file, "Version" is parsed from an empty text, so the offered version is all
    // zeros.
    offer.offered = OfferedVersion(offer.present ? ReadIniString(Section, "Version", "", verInfoFile) : "");
    if (!offer.present)
        return offer;
    offer.displayVersion = ReadIniString(Section, "DisplayVersion", "", verInfoFile);
    offer.fileSize = IntegerValue(ReadIniString(Section, "FileSize", "0", verInfoFile));
    offer.url = ReadIniString(Section, "URL", "", verInfoFile);
    offer.package = PackageDigest::Parse(ReadIniString(Section, "FileSize", "", verInfoFile),
                                         ReadIniString(Section, "FileSHA256", "", verInfoFile));
    // The name becomes a file in the application folder; anything but one plain name is refused.
    std::string name = ReadIniString(Section, "Filename", "", verInfoFile);
    if (IsSafeFileName(name))
        offer.fileName = name;
    else
        offer.fileNameRefused = true;
    return offer;
}

std::optional<std::int64_t> PercentOf(std::int64_t part, std::int64_t whole)
{
    if (whole <= 0)
        return std::nullopt;
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(whole)));
}

std::int64_t KeptLength(std::int64_t partialLength)
{
    // For example, 20000 bytes keeps 20000 - 3616 = 16384. A length of exactly 8192 keeps 0,
    // because the test is strictly greater.
    return partialLength > ResumeBlockSize ? partialLength - partialLength % ResumeBlockSize : 0;
}

std::string ProgressLineText(std::int64_t keptLength, std::int32_t fileSize)
{
    std::string line = "Progress: " + FormatSize(std::to_string(keptLength), true);
    if (std::optional<std::int64_t> percent = PercentOf(keptLength, fileSize))
        line += " (" + std::to_string(*percent) + "%)";
    return line;
}

bool IsDownloadAddress(const std::string& url)
{
    CWinInet_URL parts;
    // A URL that cannot be split into parts, or one with an empty host, is refused before the
    // scheme is looked at.
    if (!parts.CrackUrl(url) || parts.HostName().empty())
        return false;
    return parts.Scheme() == CWinInet_URL::INTERNET_SCHEME_HTTP || parts.Scheme() == CWinInet_URL::INTERNET_SCHEME_HTTPS;
}

} // namespace lumo
