/*
 * Builds the version request's address and the texts of the loader's questions, and turns a
 * downloaded version-information file into the loader's next step. DecideAfterVersionInfo reads
 * the INI file in a fixed order. MinVersion decides whether an update is considered at all, the
 * section named by Version describes it, and its Prompt says whether to ask. After a Yes, its
 * Require decides whether this client can take it. Only when no download of the package follows is
 * the category list weighed against the configuration's RoomListVer.
 */
#include "VersionCheck.h"

#include "LumoError.h"
#include "Prompt.h"
#include "TextSupport.h"
#include "UpdatePackage.h"
#include "ini.h"


namespace lumo {

namespace {

// The section of the version file that holds MinVersion, Version and YCatList; the other sections
// read here are named by version texts taken from it.
const char* const MainSection = "LumoChat6";

// CompareVersion(text, info) > 0, with a version text that is not a number counting as not newer.
int CompareOrZero(const std::string& text, const VS_FIXEDFILEINFO& info)
{
    try {
        return CFileSupport::CompareVersion(text, info);
    } catch (const LumoError&) {
        return 0;
    }
}

// True when the text is a number equal to 1 ("1", " 1 ", "1.0").
bool EqualsOne(const std::string& text)
{
    std::optional<double> value = NumericValue(text);
    return value && *value == 1.0;
}

} // namespace

std::string VersionRequestURL(std::string_view server, std::string_view userId)
{
    std::string url(server);
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += "/lverinfo.php";
    if (!userId.empty()) {
        // Only the unreserved characters of RFC 3986 stand as they are in the query value.
        url += "?uid=";
        url += PercentEncode(userId, [](unsigned char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == '_' || c == '~';
        });
    }
    return url;
}

std::string UpdateQuestion(const std::string& version, const std::string& desc)
{
    return "There is a update to your LumoChat, Version " + version + "\r\n\r\n" + desc;
}

std::string DownloadAbortedQuestion(const std::string& filePath)
{
    return "Download of " + filePath + " was aborted. \r\n\r\n" +
           "Would you like to retry/resume this download?\r\nOr you may cancel installing this update.";
}

VersionDecision DecideAfterVersionInfo(const std::string& verInfoFile, const std::string& configFile,
                                       const VS_FIXEDFILEINFO& clientVersion, bool updateActive,
                                       bool requirePackageDigest, Prompt& prompt)
{
    VersionDecision decision;
    // v is the last version text read; its section holds the category list's address.
    std::string v = ReadIniString(MainSection, "MinVersion", "6.4.0.0", verInfoFile);

    if (clientVersion.Major() != 0 && CompareOrZero(v, clientVersion) > 0) {
        std::string version = ReadIniString(MainSection, "Version", "6.4.0.0", verInfoFile);
        // The version names the package's files; one that could name another place means no update.
        if (IsSafeFileName(version)) {
            v = version;
            std::string desc = ReadIniString(v, "Desc", "Improvements to your chat client", verInfoFile);
            std::string url = ReadIniString(v, "URL", "", verInfoFile);
            decision.package = PackageDigest::Parse(ReadIniString(v, "Size", "", verInfoFile),
                                                    ReadIniString(v, "SHA256", "", verInfoFile));
            // Without a signed version file the digest is optional. With one, a missing or invalid
            // Size/SHA256 leaves Prompt unread, so the question is never shown.
            const bool checkable = decision.package || !requirePackageDigest;
            if (checkable && EqualsOne(ReadIniString(v, "Prompt", "0", verInfoFile))) {
                decision.asked = true;
                if (prompt.Ask(Prompt::Buttons::YesNo, UpdateQuestion(v, desc), "") == Prompt::Answer::Yes) {
                    decision.accepted = true;
                    // v now holds the Require value, so when this Yes cannot be acted on, CatURL
                    // is read from the section of that name.
                    v = ReadIniString(v, "Require", "6.3.0.29", verInfoFile);
                    bool clientCanTakeIt = true;
                    try {
                        // The client can take the update when Require is not newer than it; a
                        // Require that is not a version counts as too new.
                        clientCanTakeIt = CFileSupport::CompareVersion(v, clientVersion) <= 0;
                    } catch (const LumoError&) {
                        clientCanTakeIt = false;
                    }
                    if (clientCanTakeIt && !url.empty()) {
                        decision.next = VersionDecision::Next::DownloadUpdate;
                        decision.version = version;
                        decision.updateURL = url;
                        return decision;
                    }
                }
            }
        }
    }

    // CatURL comes from whichever section v names at this point. That is MinVersion's value when
    // no update was considered, Version's when the offer was not taken, and Require's when the Yes
    // could not be acted on.
    decision.catURL = ReadIniString(v, "CatURL", "", verInfoFile);
    std::string roomListVer = ReadIniString("CurrentSettings", "RoomListVer", "", configFile);
    std::string yCatList = ReadIniString(MainSection, "YCatList", "", verInfoFile);
    // The category list is fetched only when the server names one, it differs from the RoomListVer
    // stored in the client configuration, and there is an address for it.
    if (!yCatList.empty() && yCatList != roomListVer && !decision.catURL.empty()) {
        decision.next = VersionDecision::Next::DownloadCatList;
        return decision;
    }
    // When an update download is already under way, its end starts the client, so nothing is
    // started here.
    decision.next = updateActive ? VersionDecision::Next::Nothing : VersionDecision::Next::LoadClient;
    return decision;
}

} // namespace lumo
