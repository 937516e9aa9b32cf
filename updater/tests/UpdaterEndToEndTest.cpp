// The updater's whole job with its real window (offscreen), a real nginx as the update server, the
// demo client and the demo installer: check, download, stop, resume, completion, installation.
#include "frmUpdater.h"

#include "NginxUpdateServer.h"
#include "PackageDigest.h"
#include "TestHelpers.h"
#include "TestPublisher.h"
#include "UpdateOffer.h"
#include "UpdaterTestSupport.h"
#include "ctlHTTPDownload.h"
#include "ini.h"
#include "modUpdater.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>

namespace lumo {
namespace {

using test::Patience;
using test::ReadFile;
using test::ScriptedPrompt;
using test::Status;
using test::WriteFile;
using Answer = Prompt::Answer;

// The file name each offer announces. The download is written first to this name plus ".tmp" in
// the application folder.
constexpr const char* SetupName = "LumoChat-6.4.0-setup";

using test::OtherKey;
using test::PublisherKey;

// Signs with the publisher's key unless another is passed; tests use OtherKey() to make a
// well-formed signature the updater must still refuse.
std::string SignText(const std::string& text, const SecretKey& key = PublisherKey())
{
    return test::SignText(text, 4, test::FarFuture, key);
}

// Gives -1 while the file does not exist, so polling for at least 10,000 bytes simply keeps
// waiting until the download creates it.
std::int64_t Length(const std::string& path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
}

// Each test gets its own served folder, application folder, nginx, scripted prompt and recording
// installer launcher. Download events are recorded into statuses, bars and startBars so tests can
// check the window as each event left it.
class UpdaterEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(www.isValid());
        setup = ReadFile(test::DemoSetup());
        // The installer must be larger than the 20,000-byte partials and the 10,000-byte stop
        // points the tests use, or the download could finish before Stop.
        ASSERT_GT(setup.size(), 30000u);
        WriteFile(Www(SetupName), setup);
        // Gives everyone read and search access to the served folder so the server can reach the
        // files in it.
        std::filesystem::permissions(www.path().toStdString(), std::filesystem::perms::others_read |
                                                                   std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        // Saved update settings from an earlier test would otherwise change how this window
        // starts.
        QSettings(QStringLiteral("LumoChat"), QStringLiteral("Updates")).clear();
        // Slow downloads last about six seconds whatever the build makes of the installer's size.
        const int slowRate = std::max<int>(8000, static_cast<int>(setup.size() / 6));
        ASSERT_TRUE(nginx.Start(www.path().toStdString(), slowRate)) << nginx.Error();
    }

    std::string Www(const std::string& name) const { return www.filePath(QString::fromStdString(name)).toStdString(); }

    // The version page's text: a full version 6.4.0 offered at `url` (a path on nginx, or a whole
    // address) with the demo installer's hash; "FileSize" is `fileSize` ("none": neither size nor
    // hash), by default the installer's.
    std::string OfferText(const std::string& url, const std::string& fileSize = "")
    {
        // A whole address, or an empty one, is used as given. The empty case lets a test serve a
        // blank URL; any other value is taken as a path on nginx.
        const std::string address = url.rfind("http", 0) == 0 || url.empty() ? url : nginx.Base() + url;
        const std::string size = fileSize.empty() ? std::to_string(setup.size()) : fileSize;
        // The hash is taken from the installer as written in SetUp, so the offer always matches
        // the served bytes unless a test alters it.
        const std::string sha = PackageDigest::OfFile(Www(SetupName))->sha256;
        return "[LumoChat6]\r\nVersion=6.4.0\r\nDisplayVersion=6.4 (demo)\r\n" +
               (size == "none" ? std::string() : "FileSize=" + size + "\r\nFileSHA256=" + sha + "\r\n") +
               "Filename=" + SetupName + "\r\nURL=" + address + "\r\n";
    }

    // Writes the page exactly as given, with no signing, so tests can serve unsigned or tampered
    // pages; Serve adds the publisher's signature.
    void Publish(const std::string& content)
    {
        WriteFile(Www("lverinfo.ini"), content);
        std::filesystem::permissions(Www("lverinfo.ini"), std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
    }

    // Serves the offer signed by the publisher's key.
    void Serve(const std::string& url, const std::string& fileSize = "") { Publish(SignText(OfferText(url, fileSize))); }

    // The autoinstall setting is written to lconfig.ini before the window is built. Unless
    // realInstaller is set, the start of the installer is replaced by the recorder in
    // installer.calls, and nothing actually runs.
    std::unique_ptr<frmUpdater> Form(bool autoInstall, bool realInstaller = false)
    {
        WriteFile(app.File("lconfig.ini"), std::string("[lUpdater]\r\nautoinstall=") + (autoInstall ? "yes" : "no") + "\r\n");
        UpdaterOptions options;
        options.applicationFolder = app.Path();
        options.updateServer = nginx.Base();
        options.prompt = &prompt;
        options.updatePublicKey = publicKey;
        options.allowUnsignedUpdates = allowUnsigned;
        if (!realInstaller)
            options.startInstaller = installer.Launcher();
        auto form = std::make_unique<frmUpdater>(options);
        // Connected after the window's own handlers: each sees the window as the event left it.
        QObject::connect(form->objHTTP, &ctlHTTPDownload::OnDataReceived, [this, f = form.get()](const std::string& key) {
            // Events from a transfer that is no longer the window's current one, such as a stopped
            // transfer, are left out of the record.
            if (key != f->CurrentKey())
                return;
            statuses.push_back(Status(*f));
            bars.push_back(f->pbrStatus->value());
        });
        // Records the bar's value as each current transfer starts, which shows where a resumed
        // download begins.
        QObject::connect(form->objHTTP, &ctlHTTPDownload::OnBeforeNavigate, [this, f = form.get()](const std::string& key) {
            if (key == f->CurrentKey())
                startBars.push_back(f->pbrStatus->value());
        });
        QObject::connect(form->objHTTP, &ctlHTTPDownload::TransferError,
                         [this](const std::string& text, const std::string&) { transferErrors.push_back(text); });
        return form;
    }

    // Check for Update, and wait for the offer.
    bool Check(frmUpdater& form)
    {
        form.btnCheckForUpdate->click();
        // Waits until the panel's text begins with the offer headline; other states leave the wait
        // to time out.
        return QTest::qWaitFor([&] { return test::Panel(form).rfind("An update is available", 0) == 0; }, Patience);
    }

    bool WaitForInstallerLog(const std::string& needle)
    {
        // The demo installer writes installer.log in the application folder; its contents are
        // printed on timeout to show how far it got.
        if (QTest::qWaitFor([&] { return ReadFile(app.File("installer.log")).find(needle) != std::string::npos; },
                            Patience))
            return true;
        std::cerr << "installer.log: " << ReadFile(app.File("installer.log")) << "\n";
        return false;
    }

    void DumpRequests() const
    {
        for (const auto& r : nginx.Requests())
            std::cerr << "request: " << r.request << " " << r.status << " " << r.bodyBytes << " " << r.range << "\n";
    }

    // Tests change these before calling Form, which copies them into the window's options.
    std::optional<std::string> publicKey = PublisherKey().Public().Base64();
    std::optional<bool> allowUnsigned = false;
    QTemporaryDir www;
    test::AppFolder app;
    test::NginxUpdateServer nginx;
    std::string setup;
    ScriptedPrompt prompt;
    test::InstallerCalls installer;
    std::vector<std::string> statuses;
    std::vector<int> bars;
    std::vector<int> startBars; // the bar as each download starts
    std::vector<std::string> transferErrors;
};

TEST_F(UpdaterEndToEnd, CheckUpdateStopResumeCompleteAndInstall)
{
    // The slow path makes the download last several seconds, long enough to stop it partway.
    Serve("/slow/" + std::string(SetupName));
    // An old partial file: Update (not Resume) starts over.
    WriteFile(app.File(std::string(SetupName) + ".tmp"), std::string(30000, 'j'));
    auto form = Form(false, true);
    // Form_Load's result is checked only here, where the real installer is later started.
    ASSERT_TRUE(form->Form_Load());
    EXPECT_TRUE(form->btnResume->isHidden()) << "no offer is known before the check";
    ASSERT_TRUE(Check(*form));
    EXPECT_EQ(ReadFile(app.File("lverinfo.ini")), ReadFile(Www("lverinfo.ini")));
    // The 30,000-byte leftover is cut to 24,576 bytes, shown as 24kb, with the percentage taken
    // against the installer's size.
    EXPECT_EQ(test::Panel(*form), "An update is available\n\nUpdate information\nVersion: 6.4 (demo)\nSize: " +
                                      FormatSize(std::to_string(setup.size()), true) + "\nProgress: 24kb (" +
                                      std::to_string(*PercentOf(24576, setup.size())) + "%)");
    EXPECT_TRUE(form->btnUpdate->isEnabled());
    EXPECT_TRUE(form->btnResume->isVisible());
    EXPECT_EQ(form->UpdateFileSize(), static_cast<std::int32_t>(setup.size()));

    const std::string partial = app.File(std::string(SetupName) + ".tmp");
    form->btnUpdate->click();
    EXPECT_EQ(form->btnUpdate->text(), "Stop");
    EXPECT_FALSE(form->btnResume->isEnabled());
    EXPECT_FALSE(form->CurrentKey().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Length(partial) >= 10000; }, Patience)) << Length(partial);
    // The first 10,000 bytes are no longer the leftover's 'j's, so Update restarted from byte 0
    // instead of appending.
    EXPECT_NE(ReadFile(partial).substr(0, 10000), std::string(10000, 'j'));

    form->btnUpdate->click(); // Stop
    EXPECT_EQ(Status(*form), "Update Stopped");
    EXPECT_EQ(form->btnUpdate->text(), "Update");
    EXPECT_TRUE(form->btnResume->isVisible());
    EXPECT_TRUE(form->btnResume->isEnabled());
    const std::int64_t stoppedAt = Length(partial);
    // If the whole installer arrived before Stop, the stop and resume checks below would test
    // nothing.
    ASSERT_LT(stoppedAt, static_cast<std::int64_t>(setup.size())) << "the download ended before Stop";
    QTest::qWait(800);
    // The 800 ms wait shows that no bytes arrive after Stop.
    EXPECT_EQ(Length(partial), stoppedAt) << "the stopped download went on";
    ASSERT_FALSE(statuses.empty());
    // The last status has a percentage because the offer announced FileSize.
    EXPECT_TRUE(std::regex_match(statuses.back(), std::regex(R"(Downloading\.\.\. \(\d+%\))"))) << statuses.back();

    // Resume from a 20,000-byte partial file keeps 16,384 bytes.
    WriteFile(partial, setup.substr(0, 20000));
    statuses.clear();
    // Resume requests from byte 16,384 and appends to the kept bytes, yet the completed file must
    // equal the served installer.
    form->btnResume->click();
    EXPECT_EQ(form->btnUpdate->text(), "Stop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status(*form) == "Click Install to install the update."; }, Patience))
        << Status(*form);
    EXPECT_EQ(form->pbrStatus->value(), 100);
    EXPECT_TRUE(form->btnInstall->isVisible());
    EXPECT_EQ(form->btnUpdate->text(), "Stop");
    // On completion the ".tmp" file is gone and the installer sits under its own name.
    EXPECT_FALSE(test::Exists(partial));
    EXPECT_TRUE(ReadFile(app.File(SetupName)) == setup) << "the resumed file differs from the served one";
    ASSERT_FALSE(statuses.empty());
    // The first download starts the bar at 0; the resume starts it at the percentage of the 16,384
    // kept bytes.
    EXPECT_EQ(startBars, (std::vector<int>{0, static_cast<int>(*PercentOf(16384, setup.size()))}));

    const auto requests = nginx.Requests();
    std::vector<std::string> ranges;
    for (const auto& r : requests)
        if (r.request.find(SetupName) != std::string::npos)
            ranges.push_back(r.range);
    // A fresh download asks from byte 0; the resume from the kept length.
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-", "bytes=16384-"})) << (DumpRequests(), "");

    // Install with no client running: the demo installer runs and puts in the new client.
    EXPECT_EQ(app.ClientVersion(), "6.3.0.29");
    // With no client running, Install shows no warning; the window unloads at once and the real
    // demo installer runs. Because autoinstall is off, it gets only the folder argument and no
    // /SILENT.
    form->btnInstall->click();
    EXPECT_TRUE(form->Unloaded());
    EXPECT_TRUE(prompt.asked.empty());
    ASSERT_TRUE(WaitForInstallerLog("installed lstub.exe"));
    EXPECT_NE(ReadFile(app.File("installer.log")).find("arguments: [/DIR=" + app.Path() + "]\n"), std::string::npos)
        << ReadFile(app.File("installer.log"));
    EXPECT_EQ(app.ClientVersion(), "6.4.0.0");
}

TEST_F(UpdaterEndToEnd, AutoInstallEndsTheRunningClientAndRunsTheInstallerSilently)
{
    Serve("/" + std::string(SetupName));
    // A client running from the application folder must be ended before the installer runs; the
    // scripted prompt answers Ok to the warning.
    test::RunningClient client(app.Path());
    ASSERT_TRUE(client.Started());
    prompt.Push(Answer::Ok);
    auto form = Form(true, true);
    form->Form_Load();
    ASSERT_TRUE(form->chkAuto->isChecked());
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Unloaded(); }, Patience)) << Status(*form);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, frmUpdater::CloseClientsWarning);
    EXPECT_FALSE(client.Running());
    ASSERT_TRUE(WaitForInstallerLog("installed lstub.exe"));
    EXPECT_NE(ReadFile(app.File("installer.log")).find("arguments: [/SILENT] [/DIR=" + app.Path() + "]\n"),
              std::string::npos);
    EXPECT_EQ(app.ClientVersion(), "6.4.0.0");
    // The autoinstall setting remains "yes" in lconfig.ini after the install.
    EXPECT_EQ(ReadIniString("lUpdater", "autoinstall", "", app.File("lconfig.ini")), "yes");
}

TEST_F(UpdaterEndToEnd, CancelInTheWarningKeepsTheInstallerAndOffersInstall)
{
    Serve("/" + std::string(SetupName));
    test::RunningClient client(app.Path());
    ASSERT_TRUE(client.Started());
    // Cancel in the close-clients warning stops the install but keeps the downloaded installer.
    prompt.Push(Answer::Cancel);
    auto form = Form(true);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->btnInstall->isVisible(); }, Patience)) << Status(*form);
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_FALSE(form->Unloaded());
    EXPECT_TRUE(client.Running());
    EXPECT_TRUE(ReadFile(app.File(SetupName)) == setup);
    // The status stays at the installing text even though no installer was started.
    EXPECT_EQ(Status(*form), "Update downloaded. Installing...");

    // Install later, once the client is closed: the same installer, not silent, once.
    client.Stop();
    // With autoinstall on, the first attempt would have been silent; Install pressed later passes
    // only the folder.
    form->btnInstall->click();
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_EQ(installer.calls[0].arguments, std::vector<std::string>{"/DIR=" + app.Path()});
    EXPECT_TRUE(form->Unloaded());
}

TEST_F(UpdaterEndToEnd, NoSecondDownloadWhileOneRuns)
{
    Serve("/slow/" + std::string(SetupName));
    auto form = Form(false);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    const std::string partial = app.File(std::string(SetupName) + ".tmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Length(partial) >= 10000; }, Patience));
    // A check during the download finds the partial file and offers Resume again.
    form->btnCheckForUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->btnResume->isEnabled(); }, Patience));
    EXPECT_TRUE(form->btnUpdate->isEnabled()) << "Stop stays reachable";
    // While a download runs, pressing Resume stops it rather than starting a second transfer.
    form->btnResume->click();
    EXPECT_EQ(Status(*form), "Update Stopped");
    EXPECT_EQ(form->btnUpdate->text(), "Update");
    const std::int64_t stoppedAt = Length(partial);
    QTest::qWait(800);
    EXPECT_EQ(Length(partial), stoppedAt) << "the download went on beside the stopped one";
    int downloads = 0;
    for (const auto& r : nginx.Requests())
        downloads += r.request.find(SetupName) != std::string::npos;
    // Only one installer request reached nginx, so the check during the download started no new
    // transfer.
    EXPECT_EQ(downloads, 1);
}

// An offer without "FileSize" (and so without anything to check the installer by) is taken only
// with AllowUnsignedUpdates.
TEST_F(UpdaterEndToEnd, WithoutFileSizeNoPercentageIsShown)
{
    allowUnsigned = true;
    Serve("/" + std::string(SetupName), "none");
    auto form = Form(false);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    // Without FileSize, the announced size is 0, so the statuses show bytes or kb instead of a
    // percentage and the bar stays at 0.
    EXPECT_EQ(form->UpdateFileSize(), 0);
    form->btnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->btnInstall->isVisible(); }, Patience)) << Status(*form);
    ASSERT_FALSE(statuses.empty());
    for (const std::string& s : statuses)
        EXPECT_TRUE(std::regex_match(s, std::regex(R"(Downloading\.\.\. \([0-9.]+(kb| bytes)\))"))) << s;
    for (int bar : bars)
        EXPECT_EQ(bar, 0);
    EXPECT_TRUE(ReadFile(app.File(SetupName)) == setup);
}

// A version page that fails its check is neither used nor stored: no offer, no download.
TEST_F(UpdaterEndToEnd, RefusedVersionInformationIsNotUsed)
{
    const std::string offer = OfferText("/" + std::string(SetupName));
    std::string tampered = SignText(offer);
    // One letter of the signed text changes after signing, so the signature no longer matches.
    tampered.replace(tampered.find("6.4 (demo)"), 10, "6.4 (demO)");
    struct Case {
        const char* name;
        std::string served;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"tampered", tampered, publicKey},
        {"unsigned", offer, publicKey},
        {"another key", SignText(offer, OtherKey()), publicKey},
        {"no key configured", SignText(offer), std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(c.served);
        // The key is set before Form, which copies it into the window's options.
        publicKey = c.key;
        const std::size_t requestsBefore = nginx.Requests().size();
        auto form = Form(true);
        form->Form_Load();
        form->btnCheckForUpdate->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status(*form) == frmUpdater::VersionInfoRefusedText; }, Patience))
            << Status(*form);
        // A refused page is not saved as lverinfo.ini in the application folder.
        EXPECT_FALSE(test::Exists(app.File("lverinfo.ini")));
        EXPECT_EQ(test::Panel(*form).find("An update is available"), std::string::npos);
        // Only the version page request reaches nginx; no download is started.
        EXPECT_EQ(nginx.Requests().size(), requestsBefore + 1) << "only the version page";
        form->close();
    }
    EXPECT_TRUE(installer.calls.empty());
}

// A downloaded installer that is not what the signed offer announced is deleted and not started;
// Update is offered again. Bytes that differ from "FileSHA256", and a download running past
// "FileSize" (cut off there, long before the server has sent it all).
TEST_F(UpdaterEndToEnd, InstallerThatFailsItsCheckIsDeletedAndNotStarted)
{
    const std::uintmax_t bigSize = 3000000;
    // The file is three million bytes, far more than the 20,000 bytes the second case announces.
    WriteFile(Www("big.bin"), std::string(bigSize, 'x'));
    std::filesystem::permissions(Www("big.bin"), std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    std::string otherHash = OfferText("/" + std::string(SetupName));
    // The index points at a character inside the hash value; switching it between '0' and '1'
    // gives a hash of the same length that no longer matches.
    const std::size_t shaAt = otherHash.find("FileSHA256=") + 20;
    otherHash[shaAt] = otherHash[shaAt] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string offer;
        bool cutOff;
    };
    const Case cases[] = {
        {"bytes differ from FileSHA256", otherHash, false},
        {"more than FileSize", OfferText("/slow/big.bin", "20000"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish(SignText(c.offer));
        std::filesystem::remove(app.File("lverinfo.ini")); // the offer shown is the one just served
        auto form = Form(true);
        form->Form_Load();
        ASSERT_TRUE(Check(*form));
        form->btnUpdate->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Status(*form) == frmUpdater::PackageRefusedText; }, Patience))
            << Status(*form) << (DumpRequests(), "");
        EXPECT_FALSE(test::Exists(app.File(std::string(SetupName) + ".tmp")));
        EXPECT_FALSE(test::Exists(app.File(SetupName)));
        EXPECT_EQ(form->btnUpdate->text(), "Update");
        EXPECT_TRUE(form->btnUpdate->isEnabled());
        EXPECT_TRUE(form->btnInstall->isHidden());
        EXPECT_FALSE(form->Unloaded());
        if (c.cutOff) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !nginx.Requests().empty() && nginx.Requests().back().request.find("big.bin") != std::string::npos; },
                Patience));
            // Fewer than a million bytes sent shows the transfer was cut off near FileSize rather
            // than run to the end.
            EXPECT_LT(static_cast<std::uintmax_t>(nginx.Requests().back().bodyBytes), bigSize / 3);
        }
        form->close();
    }
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_EQ(app.ClientVersion(), "6.3.0.29");
}

// An installer left in the folder is checked again before Install starts it.
TEST_F(UpdaterEndToEnd, InstallChecksTheInstallerLeftInTheFolder)
{
    Serve("/" + std::string(SetupName));
    // The leftover installer has four extra bytes, so it fails the digest check even though Check
    // shows Install for it.
    WriteFile(app.File(SetupName), setup + "tail");
    auto form = Form(false);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    ASSERT_TRUE(form->btnInstall->isVisible());
    form->btnInstall->click();
    // Install checks the file first, then deletes it and offers Update again instead of starting
    // it.
    EXPECT_EQ(Status(*form), frmUpdater::PackageRefusedText);
    EXPECT_FALSE(test::Exists(app.File(SetupName)));
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_FALSE(form->Unloaded());
    EXPECT_TRUE(form->btnUpdate->isEnabled());
}

// With AllowUnsignedUpdates an unsigned offer without "FileSize"/"FileSHA256" installs.
TEST_F(UpdaterEndToEnd, AllowUnsignedUpdatesInstallsAnUnsignedOffer)
{
    allowUnsigned = true;
    // With no key configured and unsigned updates allowed, the plain page and its installer are
    // accepted without size or hash.
    publicKey = std::string();
    Publish(OfferText("/" + std::string(SetupName), "none"));
    auto form = Form(true);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Unloaded(); }, Patience)) << Status(*form);
    ASSERT_EQ(installer.calls.size(), 1u);
    // autoinstall is on, so the installer is started silently.
    EXPECT_EQ(installer.calls[0].arguments, (std::vector<std::string>{"/SILENT", "/DIR=" + app.Path()}));
    EXPECT_TRUE(ReadFile(app.File(SetupName)) == setup);
}

TEST_F(UpdaterEndToEnd, TransferErrorIsShownAndOffersResume)
{
    // Nothing is served under /missing/, so the resumed request is answered with 404.
    Serve("/missing/" + std::string(SetupName));
    const std::string partial = app.File(std::string(SetupName) + ".tmp");
    WriteFile(partial, setup.substr(0, 20000));
    auto form = Form(false);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    ASSERT_TRUE(form->btnResume->isEnabled());
    form->btnResume->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transferErrors.empty(); }, Patience));
    EXPECT_EQ(Status(*form), transferErrors.back());
    EXPECT_NE(transferErrors.back().find("404"), std::string::npos) << transferErrors.back();
    EXPECT_EQ(form->btnUpdate->text(), "Update");
    EXPECT_TRUE(form->btnResume->isVisible());
    EXPECT_TRUE(form->btnResume->isEnabled());
    EXPECT_EQ(Length(partial), 20000) << "the partial file stays";
    // The 20,000-byte partial was asked for from 16,384, its kept length, and stays untouched
    // after the failure.
    EXPECT_EQ(nginx.Requests().back().range, "bytes=16384-");
}

TEST_F(UpdaterEndToEnd, ErrorEventIsShownAndTheWindowCanStartAgain)
{
    // Nothing listens on this port, so the connection fails and the download's Error event fires.
    const std::uint16_t closed = test::FreePort(); // nothing listens there
    Serve("http://127.0.0.1:" + std::to_string(closed) + "/" + SetupName);
    auto form = Form(false);
    std::vector<std::string> errors;
    QObject::connect(form->objHTTP, &ctlHTTPDownload::Error,
                     [&](std::int16_t, const std::string& description, std::int32_t, const std::string&,
                         const std::string&, std::int32_t, bool, const std::string&) { errors.push_back(description); });
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    // A second attempt shows that after an Error the window returns to Update and can start again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        form->btnUpdate->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() > static_cast<std::size_t>(attempt); }, Patience));
        EXPECT_EQ(Status(*form), errors.back());
        EXPECT_FALSE(errors.back().empty());
        EXPECT_EQ(form->btnUpdate->text(), "Update") << attempt;
    }
}

TEST_F(UpdaterEndToEnd, RedirectKeepsStopWorking)
{
    // nginx answers a folder asked for without its trailing slash with a redirect to the folder,
    // whose index is the installer.
    WriteFile(Www("dl/index.html"), setup);
    std::filesystem::permissions(Www("dl"), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(Www("dl/index.html"), std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    Serve("/slow/dl");
    auto form = Form(true);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    // The key before the redirect; after it the window follows a new key, and the event filter in
    // Form goes with it.
    const std::string first = form->CurrentKey();
    const std::string partial = app.File(std::string(SetupName) + ".tmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Length(partial) >= 10000; }, Patience)) << Status(*form);
    EXPECT_NE(form->CurrentKey(), first);
    form->btnUpdate->click(); // Stop
    EXPECT_EQ(Status(*form), "Update Stopped");
    const std::int64_t stoppedAt = Length(partial);
    ASSERT_LT(stoppedAt, static_cast<std::int64_t>(setup.size()));
    QTest::qWait(800);
    // Stop also ends the transfer that followed the redirect.
    EXPECT_EQ(Length(partial), stoppedAt) << "the redirected download went on";
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_FALSE(form->Unloaded());
    std::vector<std::string> lines;
    for (const auto& r : nginx.Requests())
        lines.push_back(r.request + " " + std::to_string(r.status));
    // Version page, the redirect, then a ranged request for the folder's index answered with 206.
    EXPECT_EQ(lines, (std::vector<std::string>{"GET /lverinfo.php HTTP/1.1 200", "GET /slow/dl HTTP/1.1 301",
                                               "GET /slow/dl/ HTTP/1.1 206"}));
}

TEST_F(UpdaterEndToEnd, EmptyAddressStartsNoTransfer)
{
    // An empty URL is refused before any request is made.
    Serve("");
    auto form = Form(false);
    form->Form_Load();
    ASSERT_TRUE(Check(*form));
    form->btnUpdate->click();
    EXPECT_EQ(Status(*form), "The update address is not an http address: \"\"");
    EXPECT_EQ(form->btnUpdate->text(), "Update");
    QTest::qWait(300);
    std::vector<std::string> lines;
    for (const auto& r : nginx.Requests())
        lines.push_back(r.request);
    // After waiting, nginx saw only the version page request.
    EXPECT_EQ(lines, std::vector<std::string>{"GET /lverinfo.php HTTP/1.1"});
}

} // namespace
} // namespace lumo
