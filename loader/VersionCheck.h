#pragma once
// The version request and what the loader decides when the version-information file arrives.
#include "CFileSupport.h"
#include "PackageDigest.h"

#include <string>
#include <string_view>

namespace lumo {

class Prompt;

// The version page's address: the server's address, "/lverinfo.php", and "?uid=" with the user id
// when there is one. The id's bytes are percent-encoded (all but letters, digits and "-._~"), so
// that no stored value can change the request.
std::string VersionRequestURL(std::string_view server, std::string_view userId);

struct VersionDecision {
    enum class Next {
        DownloadUpdate,  // start the package download (updateURL, version)
        DownloadCatList, // start the category-list download (catURL)
        LoadClient,      // nothing more to fetch: start the client
        Nothing          // an update download is under way; it starts the client when it ends
    };
    Next next = Next::LoadClient;
    bool asked = false;    // the update question was shown
    bool accepted = false; // it was answered Yes: the update frame replaces the copyright notice
    std::string version;   // "Version" of the package to download
    std::string updateURL; // its address
    std::string catURL;    // the category list's address
    // The package's announced "Size" and "SHA256"; none when the version section lacks them.
    std::optional<PackageDigest> package;
};

// Decides from the version-information file `verInfoFile` and the client configuration
// `configFile` what follows the version check, asking `prompt` the update question when the server
// offers one. `updateActive` is the window's flag (an update download already under way). With
// `requirePackageDigest` (a signed version file), an offer without a valid "Size" and "SHA256" is
// no offer: nothing is asked.
VersionDecision DecideAfterVersionInfo(const std::string& verInfoFile, const std::string& configFile,
                                       const VS_FIXEDFILEINFO& clientVersion, bool updateActive,
                                       bool requirePackageDigest, Prompt& prompt);

// The update question's text for version `version` with description `desc`.
std::string UpdateQuestion(const std::string& version, const std::string& desc);
// The Retry/Cancel question after a failed package download of `filePath`.
std::string DownloadAbortedQuestion(const std::string& filePath);
inline constexpr const char* DownloadAbortedTitle = "Download Aborted";

} // namespace lumo
