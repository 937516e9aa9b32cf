// Version-information files: the loader's decision after the version check and the updater's
// offer, both read from the input as lverinfo.ini, for a client version, flags and an answer to the
// update question that the input's first bytes choose.
#include "FuzzSupport.h"
#include "Prompt.h"
#include "UpdateOffer.h"
#include "UpdatePackage.h"
#include "VersionCheck.h"

#include <string>

using namespace lumo;

namespace {

// Answers the version check's question with a fixed yes or no and counts the asks, failing the run
// for any question other than the yes/no update question.
class ScriptedPrompt : public Prompt {
public:
    explicit ScriptedPrompt(bool yes) : m_yes(yes) {}
    Answer Ask(Buttons buttons, const std::string& text, const std::string&) override
    {
        FUZZ_CHECK(buttons == Buttons::YesNo, "the version check asked something else than yes or no");
        FUZZ_CHECK(text.starts_with("There is a update to your LumoChat, Version "), "unexpected question");
        // CheckDecision compares this count with the decision's asked flag, so each call must
        // count exactly once.
        ++asked;
        return m_yes ? Answer::Yes : Answer::No;
    }
    int asked = 0;

private:
    bool m_yes;
};

// Field-by-field equality of two decisions, used to prove that deciding the same files twice gives
// the same result.
bool SameDecision(const VersionDecision& a, const VersionDecision& b)
{
    return a.next == b.next && a.asked == b.asked && a.accepted == b.accepted && a.version == b.version &&
           a.updateURL == b.updateURL && a.catURL == b.catURL && a.package == b.package;
}

// Uses the low three bits of flags: bit 0 an update already under way, bit 1 a digest required,
// bit 2 a yes answer. For example flags 0x05 means an active update, no digest required and the
// answer yes.
void CheckDecision(const std::string& verInfo, const std::string& config, const VS_FIXEDFILEINFO& client,
                   std::uint8_t flags)
{
    const bool updateActive = flags & 1, requireDigest = flags & 2, answerYes = flags & 4;
    ScriptedPrompt prompt(answerYes);
    const VersionDecision d = DecideAfterVersionInfo(verInfo, config, client, updateActive, requireDigest, prompt);

    FUZZ_CHECK(prompt.asked == (d.asked ? 1 : 0), "the question was asked other than once when asking");
    FUZZ_CHECK(!d.accepted || (d.asked && answerYes), "accepted without a yes");
    // A major number of 0 is the case without an installed client; since major is a byte taken
    // modulo 8, about one input in eight has it.
    FUZZ_CHECK(!d.asked || client.Major() != 0, "asked without an installed client");
    FUZZ_CHECK(!d.asked || !requireDigest || d.package, "asked about an offer that cannot be checked");
    // Each next step has its own rule: a download needs acceptance, a plain file name and an
    // address; a category list needs its address; starting the client excludes an active update;
    // doing nothing needs one.
    switch (d.next) {
    case VersionDecision::Next::DownloadUpdate:
        FUZZ_CHECK(d.accepted, "a download nobody accepted");
        FUZZ_CHECK(IsSafeFileName(d.version), "a package version that is not a plain file name");
        FUZZ_CHECK(!d.updateURL.empty(), "a download without an address");
        break;
    case VersionDecision::Next::DownloadCatList:
        FUZZ_CHECK(!d.catURL.empty(), "a category list without an address");
        break;
    case VersionDecision::Next::LoadClient:
        FUZZ_CHECK(!updateActive, "the client started while an update downloads");
        break;
    case VersionDecision::Next::Nothing:
        FUZZ_CHECK(updateActive, "nothing to do without an update under way");
        break;
    }
    // Only a download may carry a package version or an update address.
    if (d.next != VersionDecision::Next::DownloadUpdate)
        FUZZ_CHECK(d.version.empty() && d.updateURL.empty(), "a package named without its download");

    // A fresh prompt, so its count starts at zero again for the second run.
    ScriptedPrompt again(answerYes);
    FUZZ_CHECK(SameDecision(d, DecideAfterVersionInfo(verInfo, config, client, updateActive, requireDigest, again)),
               "the same file decided twice gives two answers");
}

// Reads the offer from the version file just written, so it must be present; a taken installer
// name must be a plain file name and empty exactly when refused, and a package hash must be 64
// lower-case hex digits.
void CheckOffer(const std::string& verInfo, const VS_FIXEDFILEINFO& installed)
{
    const UpdateOffer offer = ReadUpdateOffer(verInfo);
    FUZZ_CHECK(offer.present, "an existing version file read as missing");
    FUZZ_CHECK(offer.fileName.empty() == offer.fileNameRefused, "a file name both taken and refused");
    FUZZ_CHECK(offer.fileName.empty() || IsSafeFileName(offer.fileName), "an unsafe installer name taken");
    FUZZ_CHECK(offer.offered.Revision() == 0, "an offered version with a revision");
    if (offer.package) {
        FUZZ_CHECK(offer.package->sha256.size() == 64 &&
                       offer.package->sha256.find_first_not_of("0123456789abcdef") == std::string::npos,
                   "a package hash that is not 64 lower-case hex digits");
    }
    // Current is a comparison of numbers: the offered version is current for itself.
    FUZZ_CHECK(IsCurrent(offer.offered, offer.offered), "a version not current for itself");
    // Only the major number is compared, so minor, build and revision may read back differently
    // from the text.
    const std::string text = InstalledVersionText(installed);
    FUZZ_CHECK(ParsedVersion(text).Major() == installed.Major(), "the installed version text reads back otherwise");
}

} // namespace

// Input layout: one flag byte, four bytes for the client's major, minor, build and revision, a
// newline-ended piece that becomes RoomListVer in the configuration, and the rest as the version
// file. A second byte of 0x0A gives major 10 % 8 = 2.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    const std::uint8_t flags = in.Byte();
    VS_FIXEDFILEINFO client{};
    // Small numbers, so that the file's versions meet the client's often enough.
    client.SetMajor(in.Byte() % 8);
    client.SetMinor(in.Byte() % 8);
    // Build and revision range over 0 to 63.
    client.SetBuild(in.Byte() % 64);
    client.SetRevision(in.Byte() % 64);
    const std::string roomListVer(in.Piece('\n'));

    // Both files have fixed names in the fuzz temp folder, so each input overwrites the files of
    // the one before.
    const std::string verInfo = fuzz::TempFolder() + "/lverinfo.ini";
    const std::string config = fuzz::TempFolder() + "/lumochat.ini";
    FUZZ_CHECK(fuzz::WriteFile(verInfo, in.Rest()), "cannot write the version file");
    FUZZ_CHECK(fuzz::WriteFile(config, "[CurrentSettings]\nRoomListVer=" + roomListVer + "\n"),
               "cannot write the configuration");

    // The decision runs before the offer; both read the same version file.
    CheckDecision(verInfo, config, client, flags);
    CheckOffer(verInfo, client);
    return 0;
}
