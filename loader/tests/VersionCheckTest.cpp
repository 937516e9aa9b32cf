/*
 * Checks DecideAfterVersionInfo against a table of version files, settings files, client versions
 * and scripted answers. It also checks the question text, the package digest rules for signed
 * files, the aborted-download texts and the address built by VersionRequestURL. Each decision row
 * writes its files into a fresh temporary folder, runs the decision with a ScriptedPrompt that
 * hands out the row's answers, and compares every field of the VersionDecision with the row. Most
 * rows derive from the one offer text, Offer, changed by Replace, so a row names only what it
 * alters.
 */
#include "VersionCheck.h"

#include "LoaderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using Next = VersionDecision::Next;
using test::ScriptedPrompt;

// Builds from dotted text the fixed-file-info version that DecideAfterVersionInfo takes; the
// structure starts zeroed, so any field the parser leaves untouched compares as zero.
VS_FIXEDFILEINFO Version(const char* text)
{
    VS_FIXEDFILEINFO info{};
    CFileSupport::ParseVersion(text, info);
    return info;
}

// One row of the decision table: the input files, the client version, whether an update is already
// running and the prompt's answers, then the expected next step, whether a question was put and
// accepted, and the version, package address and category list address expected back.
struct DecisionCase {
    const char* name;
    std::string verInfo; // lverinfo.ini; "<none>" for a missing file
    std::string config;  // lconfig.ini
    const char* client;
    bool updateActive;
    std::deque<Prompt::Answer> answers;
    Next next;
    bool asked;
    bool accepted;
    std::string version;
    std::string updateURL;
    std::string catURL;
};

// MinVersion is the lowest client that needs no offer, Version is offered through its own section,
// and Require names the version a client needs to take it. Each version section may give a CatURL.
// YCatList is compared with the settings' RoomListVer: 6 is behind it and 7 matches it, as the
// category_list_current rows show.
const std::string Offer =
    "[LumoChat6]\r\nMinVersion=6.4.0.0\r\nVersion=6.4.0.2\r\nYCatList=7\r\n"
    "[6.4.0.0]\r\nCatURL=http://s/min-cat\r\n"
    "[6.4.0.2]\r\nDesc=Better rooms\r\nURL=http://s/6.4.0.2.cab\r\nPrompt=1\r\nRequire=6.3.0.29\r\n"
    "CatURL=http://s/ver-cat\r\n"
    "[6.3.0.29]\r\nCatURL=http://s/req-cat\r\n";
const std::string RoomList6 = "[CurrentSettings]\r\nRoomListVer=6\r\n";
const std::string RoomList7 = "[CurrentSettings]\r\nRoomListVer=7\r\n";

// Only the first occurrence is replaced; text without it comes back unchanged, so a misspelt
// pattern would leave the row testing the plain offer.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class UpdateDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(UpdateDecision, FollowsTheVersionFile)
{
    const DecisionCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string verInfo = dir.filePath("lverinfo.ini").toStdString();
    std::string config = dir.filePath("lconfig.ini").toStdString();
    if (c.verInfo != "<none>")
        test::WriteFile(verInfo, c.verInfo);
    test::WriteFile(config, c.config);
    ScriptedPrompt prompt(c.answers);

    // The fifth flag is false, so these rows read the file as unsigned and an offer needs no Size
    // or SHA256.
    VersionDecision d = DecideAfterVersionInfo(verInfo, config, Version(c.client), c.updateActive, false, prompt);

    EXPECT_EQ(d.next, c.next);
    EXPECT_EQ(d.asked, c.asked);
    // The prompt's own log must agree with d.asked: at most one question per decision.
    EXPECT_EQ(prompt.asked.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(d.accepted, c.accepted);
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.updateURL, c.updateURL);
    EXPECT_EQ(d.catURL, c.catURL);
}

using A = Prompt::Answer;

// A client below MinVersion with Prompt=1 is asked: Yes yields DownloadUpdate with version and
// URL, No falls back to the version section's list. A client at or above the minimum is not asked
// and gets the minimum section's list, downloaded only while RoomListVer is behind YCatList;
// otherwise the client loads, or nothing happens while an update is active. Prompt must read as
// the number 1 ("1.0" counts; "0x1", "2" and "yes" do not). A Version holding "..", a slash, a
// backslash or a control byte makes no offer.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateDecision,
    ::testing::Values(
        DecisionCase{"offer_accepted", Offer, RoomList6, "6.3.0.29", false, {A::Yes},
                     Next::DownloadUpdate, true, true, "6.4.0.2", "http://s/6.4.0.2.cab", ""},
        DecisionCase{"offer_declined_gets_category_list_of_version_section", Offer, RoomList6, "6.3.0.29",
                     false, {A::No}, Next::DownloadCatList, true, false, "", "", "http://s/ver-cat"},
        DecisionCase{"client_at_minimum_no_question", Offer, RoomList6, "6.4.0.0", false, {},
                     Next::DownloadCatList, false, false, "", "", "http://s/min-cat"},
        DecisionCase{"client_newer_than_minimum", Offer, RoomList7, "6.5.0.0", false, {}, Next::LoadClient,
                     false, false, "", "", "http://s/min-cat"},
        DecisionCase{"category_list_current", Offer, RoomList7, "6.4.0.0", false, {}, Next::LoadClient,
                     false, false, "", "", "http://s/min-cat"},
        DecisionCase{"category_list_current_but_update_active", Offer, RoomList7, "6.4.0.0", true, {},
                     Next::Nothing, false, false, "", "", "http://s/min-cat"},
        DecisionCase{"prompt_missing", Replace(Offer, "Prompt=1\r\n", ""), RoomList6, "6.3.0.29", false, {},
                     Next::DownloadCatList, false, false, "", "", "http://s/ver-cat"},
        DecisionCase{"prompt_not_one", Replace(Offer, "Prompt=1", "Prompt=2"), RoomList7, "6.3.0.29", false,
                     {}, Next::LoadClient, false, false, "", "", "http://s/ver-cat"},
        DecisionCase{"prompt_not_a_number", Replace(Offer, "Prompt=1", "Prompt=yes"), RoomList7, "6.3.0.29",
                     false, {}, Next::LoadClient, false, false, "", "", "http://s/ver-cat"},
        DecisionCase{"prompt_hexadecimal", Replace(Offer, "Prompt=1", "Prompt=0x1"), RoomList7, "6.3.0.29",
                     false, {A::Yes}, Next::LoadClient, false, false, "", "", "http://s/ver-cat"},
        DecisionCase{"prompt_one_point_zero", Replace(Offer, "Prompt=1", "Prompt=1.0"), RoomList6,
                     "6.3.0.29", false, {A::Yes}, Next::DownloadUpdate, true, true, "6.4.0.2",
                     "http://s/6.4.0.2.cab", ""},
        DecisionCase{"require_newer_than_client",
                     Replace(Offer + "[6.3.5.0]\r\nCatURL=http://s/cat-635\r\n", "Require=6.3.0.29",
                             "Require=6.3.5.0"),
                     RoomList6, "6.3.0.29", false, {A::Yes}, Next::DownloadCatList, true, true, "", "",
                     "http://s/cat-635"},
        DecisionCase{"url_missing", Replace(Offer, "URL=http://s/6.4.0.2.cab\r\n", ""), RoomList6,
                     "6.3.0.29", false, {A::Yes}, Next::DownloadCatList, true, true, "", "",
                     "http://s/req-cat"},
        DecisionCase{"client_unreadable", Offer, RoomList6, "0.0.0.0", false, {}, Next::DownloadCatList,
                     false, false, "", "", "http://s/min-cat"},
        DecisionCase{"version_climbs_out", Replace(Offer, "Version=6.4.0.2", "Version=..\\..\\x"), RoomList6,
                     "6.3.0.29", false, {A::Yes}, Next::DownloadCatList, false, false, "", "",
                     "http://s/min-cat"},
        DecisionCase{"version_with_slash", Replace(Offer, "Version=6.4.0.2", "Version=6.4.0.2/x"), RoomList6,
                     "6.3.0.29", false, {A::Yes}, Next::DownloadCatList, false, false, "", "",
                     "http://s/min-cat"},
        DecisionCase{"version_with_backslash", Replace(Offer, "Version=6.4.0.2", "Version=tmp\\6.4.0.2"),
                     RoomList7, "6.3.0.29", false, {A::Yes}, Next::LoadClient, false, false, "", "",
                     "http://s/min-cat"},
        DecisionCase{"version_with_control_byte", Replace(Offer, "Version=6.4.0.2", "Version=6.4\x01.0.2"),
                     RoomList7, "6.3.0.29", false, {A::Yes}, Next::LoadClient, false, false, "", "",
                     "http://s/min-cat"},
        DecisionCase{"minimum_not_a_number", Replace(Offer, "MinVersion=6.4.0.0", "MinVersion=6.x.0.0"),
                     RoomList7, "6.3.0.29", false, {}, Next::LoadClient, false, false, "", "", ""},
        DecisionCase{"no_file_defaults", "<none>", RoomList6, "6.3.0.29", false, {A::Yes}, Next::LoadClient,
                     false, false, "", "", ""},
        DecisionCase{"empty_category_version", Replace(Offer, "YCatList=7", "YCatList="), "", "6.4.0.0",
                     false, {}, Next::LoadClient, false, false, "", "", "http://s/min-cat"},
        DecisionCase{"category_without_address", Replace(Offer, "CatURL=http://s/min-cat", "CatURL="),
                     RoomList6, "6.4.0.0", false, {}, Next::LoadClient, false, false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without Desc the question carries the default description and an empty title; the settings path
// names a file that is never written.
TEST(UpdateDecision, QuestionTextAndDescriptionDefault)
{
    QTemporaryDir dir;
    std::string verInfo = dir.filePath("lverinfo.ini").toStdString();
    test::WriteFile(verInfo, Replace(Offer, "Desc=Better rooms\r\n", ""));
    ScriptedPrompt prompt({A::No});
    DecideAfterVersionInfo(verInfo, dir.filePath("none.ini").toStdString(), Version("6.3.0.29"), false, false,
                           prompt);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].buttons, Prompt::Buttons::YesNo);
    EXPECT_EQ(prompt.asked[0].text,
              "There is a update to your LumoChat, Version 6.4.0.2\r\n\r\nImprovements to your chat client");
    EXPECT_EQ(prompt.asked[0].title, "");
}

// From a signed version file an offer needs the package's "Size" and "SHA256"; without them it is
// no offer. Unsigned files (allowed by the setting) may offer without them.
TEST(UpdateDecision, SignedOffersNeedThePackageDigest)
{
    // The file's digest is in mixed case while the expected PackageDigest holds it in lower case,
    // so the decision is expected to lowercase the hash.
    const std::string sha = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string withDigest = Replace(Offer, "Prompt=1\r\n", "Prompt=1\r\nSize=4096\r\nSHA256=" + sha + "\r\n");
    struct Case {
        const char* name;
        std::string verInfo;
        bool required;
        Next next;
        bool asked;
        std::optional<PackageDigest> package;
    };
    const PackageDigest announced{4096, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
    // Each rejected signed offer is neither asked nor carries a package; "hash too short" drops
    // one hex digit to leave 63, and "4k" is not a number. Unsigned files are asked either way and
    // carry a package only when the file gives one.
    const Case cases[] = {
        {"signed with digest", withDigest, true, Next::DownloadUpdate, true, announced},
        {"signed without digest", Offer, true, Next::DownloadCatList, false, std::nullopt},
        {"signed, size missing", Replace(withDigest, "Size=4096\r\n", ""), true, Next::DownloadCatList, false,
         std::nullopt},
        {"signed, hash too short", Replace(withDigest, "SHA256=0", "SHA256="), true, Next::DownloadCatList, false,
         std::nullopt},
        {"signed, size not a number", Replace(withDigest, "Size=4096", "Size=4k"), true, Next::DownloadCatList,
         false, std::nullopt},
        {"unsigned without digest", Offer, false, Next::DownloadUpdate, true, std::nullopt},
        {"unsigned with digest", withDigest, false, Next::DownloadUpdate, true, announced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::string verInfo = dir.filePath("lverinfo.ini").toStdString();
        test::WriteFile(verInfo, c.verInfo);
        test::WriteFile(dir.filePath("lconfig.ini").toStdString(), RoomList6);
        ScriptedPrompt prompt({A::Yes});
        VersionDecision d = DecideAfterVersionInfo(verInfo, dir.filePath("lconfig.ini").toStdString(),
                                                   Version("6.3.0.29"), false, c.required, prompt);
        EXPECT_EQ(d.next, c.next);
        EXPECT_EQ(d.asked, c.asked);
        EXPECT_EQ(d.package, c.package);
        if (c.next == Next::DownloadCatList) {
            EXPECT_EQ(d.catURL, "http://s/ver-cat") << "the version section's list, as when nothing is offered";
        }
    }
}

// The package path is embedded verbatim between fixed sentences broken by CRLF.
TEST(UpdateDecision, DownloadAbortedText)
{
    EXPECT_EQ(DownloadAbortedQuestion("/pkg/6.4.0.2.cab"),
              "Download of /pkg/6.4.0.2.cab was aborted. \r\n\r\nWould you like to retry/resume this "
              "download?\r\nOr you may cancel installing this update.");
    EXPECT_STREQ(DownloadAbortedTitle, "Download Aborted");
}

struct UrlCase {
    const char* server;
    std::string uid;
    const char* url;
};

// The uid query appears only for a non-empty id, and a trailing slash on the server is not
// doubled. Letters, digits, -, ., _ and ~ pass as they are. Every other byte becomes %XX in
// upper-case hex, including line breaks, / and ?, and a byte above 0x7F such as 0xE9 becomes a
// single escape.
TEST(VersionRequest, AddressAndEncodedUserId)
{
    const UrlCase cases[] = {
        {"http://updates.example", "", "http://updates.example/lverinfo.php"},
        {"http://updates.example/", "", "http://updates.example/lverinfo.php"},
        {"http://127.0.0.1:8080", "42", "http://127.0.0.1:8080/lverinfo.php?uid=42"},
        {"http://h", "Ab-9._~", "http://h/lverinfo.php?uid=Ab-9._~"},
        {"http://h", "a b", "http://h/lverinfo.php?uid=a%20b"},
        {"http://h", "1&admin=1", "http://h/lverinfo.php?uid=1%26admin%3D1"},
        {"http://h", "x#frag", "http://h/lverinfo.php?uid=x%23frag"},
        {"http://h", "a\r\nHost: evil", "http://h/lverinfo.php?uid=a%0D%0AHost%3A%20evil"},
        {"http://h", "../../x?y", "http://h/lverinfo.php?uid=..%2F..%2Fx%3Fy"},
        {"http://h", "caf\xE9%", "http://h/lverinfo.php?uid=caf%E9%25"},
    };
    // The uid is streamed on failure so the failing row can be told apart.
    for (const UrlCase& c : cases)
        EXPECT_EQ(VersionRequestURL(c.server, c.uid), c.url) << c.uid;
}

} // namespace
} // namespace lumo
