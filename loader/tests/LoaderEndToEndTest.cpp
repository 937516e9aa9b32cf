// The loader's whole job with its real window (offscreen), a real nginx as the update server, real
// cabinets made by gcab and the demo client.
#include "frmLoader.h"

#include "CFileSupport.h"
#include "WidgetTestEnvironment.h"
#include "LoaderTestSupport.h"
#include "NginxUpdateServer.h"
#include "ScriptedServer.h"
#include "PackageDigest.h"
#include "SilentPort.h"
#include "TestPublisher.h"
#include "ctlHTTPDownload.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <unistd.h>

namespace lumo {
namespace {

using test::BuiltFile;
using test::OtherKey;
using test::PublisherKey;
using test::SignText;
using test::Exists;
using test::ReadFile;
using test::ScriptedPrompt;
using test::WriteFile;
using Answer = Prompt::Answer;

// The timeout in milliseconds for every wait below, including RunProgram's wait for the program to
// end.
constexpr int Patience = 20000; // ms; generous for a loaded machine

// This is registered during static initialisation, before any test runs; GoogleTest owns the
// environment, and the pointer is kept only so the call can run as a namespace-scope initializer.
const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new test::WidgetTestEnvironment("loader_e2e_tests", QStringLiteral("lchat")));

std::string VersionOf(const std::string& path)
{
    VS_FIXEDFILEINFO info{};
    if (!CFileSupport::ReadFileVersion(path, info))
        return "none";
    return info.FileVersionText();
}

// The serial kept in the Updates settings; an absent value reads as 0, which is what SetUp's clear
// leaves.
std::uint64_t StoredSerial()
{
    return QSettings(QStringLiteral("LumoChat"), QStringLiteral("Updates")).value(QStringLiteral("Serial")).toULongLong();
}

std::vector<std::string> ClientStarts(const std::string& app)
{
    std::vector<std::string> lines;
    std::string log = ReadFile(app + "/lstub.log");
    std::size_t from = 0;
    while (from < log.size()) {
        std::size_t end = log.find('\n', from);
        std::string line = log.substr(from, end - from);
        std::size_t at = line.find("lstub ");
        lines.push_back(at == std::string::npos ? line : line.substr(at, line.find(" started") - at));
        if (end == std::string::npos)
            break;
        from = end + 1;
    }
    return lines;
}

class LoaderEndToEnd : public ::testing::Test {
protected:
    // Lays out one installation per test: app is the program folder, www the server's document
    // root, stage the inputs for cabinets, and win and sys serve as the Windows and system
    // folders.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app = root.filePath("LumoChat").toStdString();
        www = root.filePath("www").toStdString();
        stage = root.filePath("stage").toStdString();
        for (const std::string& dir : {app, www, stage, www + "/updates", root.filePath("win").toStdString(),
                                       root.filePath("sys").toStdString()})
            std::filesystem::create_directories(dir);
        // Others may read and enter the temporary root, and the published files are made readable
        // to others below, so a server running as another user can reach them.
        std::filesystem::permissions(root.path().toStdString(), std::filesystem::perms::others_read |
                                                                    std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        // Both folders end in a separator; TearDown resets them so that no later test inherits
        // this test's folders.
        CFileSupport::SetWindowsDir(root.filePath("win").toStdString() + "/");
        CFileSupport::SetSystemDir(root.filePath("sys").toStdString() + "/");
        test::CopyFile(BuiltFile("lstub"), app + "/lstub.exe");
        test::CopyFile(BuiltFile("regdemo_old"), app + "/libfx.so");
        WriteFile(app + "/keep.txt", "installed");
        // RoomListVer is 3; the tests that expect catlist.dat to be written serve YCatList 4.
        WriteFile(app + "/lconfig.ini", "[CurrentSettings]\r\nRoomListVer=3\r\n");
        WriteFile(www + "/catlist.txt", "Lobby\r\nMusic\r\n");
        // Each test starts with no stored serial, so StoredSerial reads 0.
        QSettings(QStringLiteral("LumoChat"), QStringLiteral("Updates")).clear();
        // slowRate is passed to the server; the tests that need a download still running use paths
        // under /slow/.
        ASSERT_TRUE(nginx.Start(www, slowRate)) << nginx.Error();
    }

    void TearDown() override
    {
        CFileSupport::SetWindowsDir("");
        CFileSupport::SetSystemDir("");
    }

    // Writes one cabinet input into stage and returns its path.
    std::string Staged(const std::string& name, const std::string& content)
    {
        WriteFile(stage + "/" + name, content);
        return stage + "/" + name;
    }

    // The update package, www/updates/6.4.0.0.cab; returns its size.
    std::uintmax_t MakePackage(const std::string& into = "")
    {
        // Going by the expectations of the accepted-update test, a last field of 0 installs
        // lstub.exe by version, 3 keeps the existing keep.txt, and 1 writes the skin and the
        // filler into subfolders. libfx.so is the only entry with 1 in its third field, and it is
        // the only file whose registration is checked.
        std::string list = "[Files]\r\n"
                           "lstub.exe=6.4.0.0,%APP%,0,0,0\r\n"
                           "libfx.so=1.0.0.2,%APP%,1,0,0\r\n"
                           "keep.txt=1.0.0.0,%APP%,0,0,3\r\n"
                           "blue.skn=1.0.0.0,%APP%\\skins,0,0,1\r\n"
                           "filler.bin=1.0.0.0,%APP%\\data,0,0,1\r\n";
        // 120000 bytes keep the cabinet well above the 20000-byte partial files that the download
        // tests write and wait for.
        std::string filler(120000, '\0');
        for (std::size_t i = 0; i < filler.size(); ++i)
            filler[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
        // By default the cabinet is published under www/updates; `into` builds it elsewhere, such
        // as in Temp or as a file that is copied to the server later.
        std::string cab = into.empty() ? www + "/updates/6.4.0.0.cab" : into;
        std::string error;
        EXPECT_EQ(test::MakeCab(cab,
                                {{"lsetup.lst", Staged("lsetup.lst", list)},
                                 {"lstub.exe", BuiltFile("lstub_new")},
                                 {"libfx.so", BuiltFile("regdemo_new")},
                                 {"keep.txt", Staged("keep.txt", "packaged")},
                                 {"blue.skn", Staged("blue.skn", "[Skin]\r\nName=Blue\r\n")},
                                 {"filler.bin", Staged("filler.bin", filler)}},
                                error),
                  0)
            << error;
        // Readable to others, like every published file, so the server can send it.
        std::filesystem::permissions(cab, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
        // The size lets tests check the downloaded file and the number of body bytes sent on
        // resume.
        return std::filesystem::file_size(cab);
    }

    // The version file's text. The package's "Size" and "SHA256" are those of `package`, by
    // default of www/updates/6.4.0.0.cab (a placeholder when there is none yet); none with
    // `withDigest` false.
    std::string VersionInfoText(const std::string& minVersion, const std::string& packagePath,
                                const std::string& yCatList = "", std::optional<PackageDigest> package = {},
                                bool withDigest = true)
    {
        // The digest is taken when the text is built, so a package built after this call would not
        // match it; tests therefore build the package first.
        if (!package)
            package = Exists(www + "/updates/6.4.0.0.cab") ? PackageDigest::OfFile(www + "/updates/6.4.0.0.cab")
                                                           : PackageDigest{1, std::string(64, '0')};
        const std::string digest =
            withDigest ? "Size=" + std::to_string(package->size) + "\r\nSHA256=" + package->sha256 + "\r\n" : "";
        // The section of "MinVersion" holds the list's address when no update is considered.
        std::string minSection =
            minVersion == "6.4.0.0" ? "" : "[" + minVersion + "]\r\nCatURL=" + nginx.Base() + "/catlist.txt\r\n";
        return "[LumoChat6]\r\nMinVersion=" + minVersion + "\r\nVersion=6.4.0.0\r\nYCatList=" + yCatList + "\r\n" +
               minSection + "[6.4.0.0]\r\nDesc=Blue skin\r\nURL=" + nginx.Base() + packagePath + "\r\n" + digest +
               "Prompt=1\r\nRequire=6.3.0.29\r\nCatURL=" + nginx.Base() + "/catlist.txt\r\n";
    }

    // The server answers GET /lverinfo.php with this file, as the tests that compare
    // app/lverinfo.ini with it show.
    void Publish(const std::string& content)
    {
        WriteFile(www + "/lverinfo.ini", content);
        std::filesystem::permissions(www + "/lverinfo.ini", std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
    }

    // Serves the version file signed by the publisher's key with serial 10.
    void ServeVersionInfo(const std::string& minVersion, const std::string& packagePath,
                          const std::string& yCatList = "", std::optional<PackageDigest> package = {})
    {
        Publish(SignText(VersionInfoText(minVersion, packagePath, yCatList, package), 10));
    }

    // Each loader gets the fixture's program folder and server, a user id with a space, "&" and
    // "=" to exercise its encoding, and a lock file inside the temporary root, so loaders in
    // different tests never exclude each other. shellVersion, publicKey and allowUnsigned are read
    // during this call, so tests set them beforehand.
    std::unique_ptr<frmLoader> Loader(Prompt* prompt, std::string server = {})
    {
        frmLoader::Options options;
        options.programFolder = app;
        options.updateServer = server.empty() ? nginx.Base() : server;
        options.userId = "tester 1&x=2";
        options.prompt = prompt;
        options.instanceLockPath = root.filePath("lchat.lock");
        options.shellLibraryVersion = shellVersion;
        options.updatePublicKey = publicKey;
        options.allowUnsignedUpdates = allowUnsigned;
        auto loader = std::make_unique<frmLoader>(options);
        // launches records the flag of each ClientLaunched signal, one entry per start attempt.
        QObject::connect(loader.get(), &frmLoader::ClientLaunched, [this](bool started) {
            launches.push_back(started);
        });
        return loader;
    }

    // Waits until lstub.log holds at least n starts. On timeout it prints the server's request log
    // and the program folder's files to stderr before failing, to show how far the loader got.
    bool WaitForClientStarts(std::size_t n)
    {
        if (QTest::qWaitFor([&] { return ClientStarts(app).size() >= n; }, Patience))
            return true;
        for (const auto& r : nginx.Requests())
            std::cerr << "request: " << r.request << " " << r.status << " " << r.bodyBytes << " " << r.range << "\n";
        for (const auto& e : std::filesystem::recursive_directory_iterator(app))
            std::cerr << "file: " << e.path() << "\n";
        return false;
    }

    std::vector<std::string> RequestLines() const
    {
        std::vector<std::string> lines;
        for (const auto& r : nginx.Requests())
            lines.push_back(r.request);
        return lines;
    }

    int slowRate = 40000;
    // Members are destroyed in reverse order, so nginx goes before root removes the folder it
    // serves.
    QTemporaryDir root;
    std::string app, www, stage;
    test::NginxUpdateServer nginx;
    std::vector<bool> launches;
    std::function<std::optional<long>()> shellVersion; // none: as on this platform
    std::optional<std::string> publicKey = PublisherKey().Public().Base64();
    std::optional<bool> allowUnsigned = false;
};

TEST_F(LoaderEndToEnd, NothingToUpdateStartsTheClient)
{
    ServeVersionInfo("6.3.0.0", "/updates/6.4.0.0.cab");
    ScriptedPrompt prompt;
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    EXPECT_TRUE(loader->isVisible());
    EXPECT_EQ(loader->size(), QSize(321, 240));
    EXPECT_TRUE(loader->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(loader->windowFlags() & Qt::Tool) << "kept out of the task bar";
    EXPECT_EQ(loader->lblVersion->text(), QStringLiteral("Version 6.3.29"));
    EXPECT_TRUE(loader->lblVersion->font().bold());
    EXPECT_DOUBLE_EQ(loader->lblVersion->font().pointSizeF(), 9.75);
    EXPECT_EQ(loader->fraUpdater->title(), QStringLiteral("Downloading Update"));
    EXPECT_EQ(loader->btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(loader->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(loader->lblCopyright->text().startsWith('\n'));
    EXPECT_EQ(loader->lblCopyright->text().count('\n'), 2);
    EXPECT_FALSE(loader->fraUpdater->isVisible());
    EXPECT_FALSE(loader->Image1->pixmap().isNull());
    // These are frmLoader's DefaultDNSInterval and DefaultUnloadInterval.
    EXPECT_EQ(loader->tmrDNS->interval(), 6000);
    EXPECT_EQ(loader->tmrUnload->interval(), 1);

    ASSERT_TRUE(WaitForClientStarts(1));
    // The window closes through tmrUnload after the client starts, and the fallback timer has
    // stopped by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    EXPECT_FALSE(loader->isVisible());
    EXPECT_FALSE(loader->tmrDNS->isActive());
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.3.0.29"});
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_TRUE(prompt.asked.empty());
    // The downloaded version file is kept in the program folder byte for byte.
    EXPECT_EQ(ReadFile(app + "/lverinfo.ini"), ReadFile(www + "/lverinfo.ini"));
    // The user id is percent-encoded, so it cannot add parameters of its own.
    EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1"});
    EXPECT_FALSE(Exists(app + "/catlist.dat"));
}

TEST_F(LoaderEndToEnd, UpdateAcceptedIsDownloadedInstalledAndThenTheCategoryListFollows)
{
    // The package is built before the offer, so the offer's Size and SHA256 are those of the real
    // cabinet.
    const std::uintmax_t cabSize = MakePackage();
    ServeVersionInfo("6.4.0.0", "/updates/6.4.0.0.cab", "4");
    ScriptedPrompt prompt({Answer::Yes});
    auto loader = Loader(&prompt);
    bool frameSeen = false;
    int lastProgress = -1;
    // Sampled on each chunk of the package download: whether the update frame was showing, and the
    // progress bar's latest value.
    QObject::connect(loader->objHTTP, &ctlHTTPDownload::OnDataReceived, [&](const std::string& key) {
        if (key == loader->UpdateKey()) {
            frameSeen = frameSeen || loader->fraUpdater->isVisible();
            lastProgress = loader->pbrStatus->value();
        }
    });
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));

    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, "There is a update to your LumoChat, Version 6.4.0.0\r\n\r\nBlue skin");
    EXPECT_TRUE(frameSeen);
    EXPECT_FALSE(loader->lblCopyright->isVisible());
    EXPECT_GE(lastProgress, 0);
    EXPECT_TRUE(loader->lblStatus->text().startsWith(QStringLiteral("Received ")));
    // The download goes into Temp/6.4.0.0.tmp; the finished package is Temp/6.4.0.0.cab, with the
    // built cabinet's size.
    EXPECT_EQ(loader->UpdateFilePath(), app + "/Temp/6.4.0.0.tmp");
    EXPECT_EQ(loader->CabName(), "6.4.0.0.cab");
    EXPECT_EQ(std::filesystem::file_size(app + "/Temp/6.4.0.0.cab"), cabSize);

    // Installed by replace modes: by version, only when missing, always (into subfolders).
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_EQ(VersionOf(app + "/libfx.so"), "1.0.0.2");
    // The new library was registered once, from its installed path, as regdemo's marker file
    // shows.
    EXPECT_EQ(ReadFile(app + "/libfx.so.registered"), app + "/libfx.so 1.0.0.2\n");
    EXPECT_EQ(ReadFile(app + "/keep.txt"), "installed");
    EXPECT_EQ(ReadFile(app + "/skins/blue.skn"), "[Skin]\r\nName=Blue\r\n");
    EXPECT_EQ(std::filesystem::file_size(app + "/data/filler.bin"), 120000u);
    // The client that starts is the installed one.
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.4.0.0"});
    EXPECT_FALSE(Exists(app + "/catlist.dat")) << "an update run does not fetch the list";
    EXPECT_EQ(StoredSerial(), 10u) << "the accepted serial is kept";
    // At termination the package's copy in the Windows folder goes.
    const std::string windowsCopy = root.filePath("win/6.4.0.0.cab").toStdString();
    // A file named like the package is written into the Windows folder just before the window is
    // destroyed, and it must be gone after the destructor runs.
    WriteFile(windowsCopy, "copy");
    loader.reset();
    EXPECT_FALSE(Exists(windowsCopy));

    // The next start finds the client current and stores the new category list.
    launches.clear();
    prompt.asked.clear();
    auto second = Loader(&prompt);
    ASSERT_TRUE(second->Form_Load());
    EXPECT_EQ(second->lblVersion->text(), QStringLiteral("Version 6.4.0"));
    ASSERT_TRUE(WaitForClientStarts(2));
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(ReadFile(app + "/catlist.dat"), "Lobby\r\nMusic\r\n");
    EXPECT_EQ(ClientStarts(app), (std::vector<std::string>{"lstub 6.4.0.0", "lstub 6.4.0.0"}));
    // Four requests in all: the first run's version page and package, then the second run's
    // version page and list.
    EXPECT_EQ(RequestLines(), (std::vector<std::string>{"GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1",
                                                         "GET /updates/6.4.0.0.cab HTTP/1.1",
                                                         "GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1",
                                                         "GET /catlist.txt HTTP/1.1"}));
}

// A loader killed in the middle of an installation left the new client beside the old library; the
// next start finishes the installation before it reads the client's version, so nothing is offered.
TEST_F(LoaderEndToEnd, InstallationCutShortIsFinishedBeforeTheVersionCheck)
{
    // This is the state a kill during installation leaves: the package in Temp with a .installing
    // marker naming it, a stored version file holding that package's digest, and the new client
    // already copied while libfx.so is still the old one.
    std::filesystem::create_directories(app + "/Temp");
    const std::string cab = app + "/Temp/6.4.0.0.cab";
    MakePackage(cab);
    WriteFile(app + "/lverinfo.ini", VersionInfoText("6.4.0.0", "/updates/6.4.0.0.cab", "", PackageDigest::OfFile(cab)));
    WriteFile(cab + ".installing", "6.4.0.0.cab");
    test::CopyFile(BuiltFile("lstub_new"), app + "/lstub.exe");
    // A package and an offer are published too, so the offer is well formed; the request lines
    // show that only the version page is fetched.
    MakePackage();
    ServeVersionInfo("6.4.0.0", "/updates/6.4.0.0.cab");

    ScriptedPrompt prompt;
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    // The label already shows 6.4.0 here, so the installation was finished during Form_Load,
    // before the version check.
    EXPECT_EQ(loader->lblVersion->text(), QStringLiteral("Version 6.4.0"));
    EXPECT_EQ(VersionOf(app + "/libfx.so"), "1.0.0.2");
    EXPECT_EQ(ReadFile(app + "/libfx.so.registered"), app + "/libfx.so 1.0.0.2\n");
    EXPECT_EQ(ReadFile(app + "/skins/blue.skn"), "[Skin]\r\nName=Blue\r\n");
    EXPECT_FALSE(Exists(cab + ".installing"));
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_TRUE(prompt.asked.empty()) << "the client is current: no update is offered";
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.4.0.0"});
    EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1"});
}

// A real message box answers the update question: No, so the category list is fetched instead.
TEST_F(LoaderEndToEnd, RealMessageBoxDeclinesAndTheCategoryListIsStored)
{
    ServeVersionInfo("6.4.0.0", "/updates/6.4.0.0.cab", "4");
    // With a null prompt the loader asks through its own message boxes on the window.
    auto loader = Loader(nullptr);
    QString seenText, seenTitle;
    bool clicked = false;
    QTimer poll;
    // Polls every 20 ms for the modal box and clicks No once. An ASSERT here ends only the lambda,
    // which leaves clicked false for the EXPECT below to report.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || clicked)
            return;
        seenText = box->text();
        seenTitle = box->windowTitle();
        QAbstractButton* no = box->button(QMessageBox::No);
        ASSERT_NE(no, nullptr);
        ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
        clicked = true;
        QTest::mouseClick(no, Qt::LeftButton);
    });
    poll.start(20);
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_TRUE(clicked);
    // The box shows the text with plain newlines where the scripted prompt receives "\r\n", and
    // its title is the application name.
    EXPECT_EQ(seenText, QStringLiteral("There is a update to your LumoChat, Version 6.4.0.0\n\nBlue skin"));
    EXPECT_EQ(seenTitle, QStringLiteral("lchat"));
    EXPECT_EQ(ReadFile(app + "/catlist.dat"), "Lobby\r\nMusic\r\n");
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.3.0.29"});
    EXPECT_FALSE(loader->fraUpdater->isVisible());
    EXPECT_EQ(RequestLines().back(), "GET /catlist.txt HTTP/1.1");
}

TEST_F(LoaderEndToEnd, StartUpSwapsTheBrowserControlForTheShellLibrary)
{
    using Files = std::map<std::string, std::string>; // support/<name> -> content
    struct Case {
        const char* name;
        std::optional<long> major;
        Files after;
    };
    // The cases resemble those of the browser-control unit tests but run through Form_Load; the
    // support folder is rebuilt before each case.
    const Files before{{"pv.ocx", "current"}, {"pv3.ocx", "three"}, {"pv4.ocx", "four"}, {"pvn.ocx", "n"}};
    const Case cases[] = {
        {"six", 6L, {{"pv.ocx", "four"}, {"pv3.ocx", "current"}, {"pvn.ocx", "n"}}},
        {"two", 2L, {{"pv.ocx", "n"}, {"pv3.ocx", "three"}, {"pv4.ocx", "current"}}},
        {"four", 4L, before},
        {"no_shell_library", std::nullopt, before},
    };
    ServeVersionInfo("6.3.0.0", "/updates/6.4.0.0.cab");
    // starts counts every run, because lstub.log keeps all earlier starts.
    std::size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(app + "/support");
        for (const auto& [name, content] : before)
            WriteFile(app + "/support/" + name, content);
        // Captures the current case by reference, which stays valid only for this iteration's
        // loader.
        shellVersion = [&c] { return c.major; };
        ScriptedPrompt prompt;
        auto loader = Loader(&prompt);
        ASSERT_TRUE(loader->Form_Load());
        Files after;
        for (const char* name : {"pv.ocx", "pv3.ocx", "pv4.ocx", "pvn.ocx"})
            if (Exists(app + "/support/" + name))
                after[name] = ReadFile(app + "/support/" + name);
        EXPECT_EQ(after, c.after);
        ASSERT_TRUE(WaitForClientStarts(++starts));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    }
}

TEST_F(LoaderEndToEnd, UnreachableServerStartsTheClientThroughTheFallbackTimer)
{
    // test::SilentPort supplies the port. With tmrDNS shortened to 700 ms, the only start comes
    // from one tmrDNS timeout, and no version file is stored.
    test::SilentPort silent;
    ScriptedPrompt prompt;
    auto loader = Loader(&prompt, "http://127.0.0.1:" + std::to_string(silent.Port()));
    loader->tmrDNS->setInterval(700);
    QSignalSpy fallback(loader->tmrDNS, &QTimer::timeout);
    ASSERT_TRUE(loader->Form_Load());
    EXPECT_TRUE(loader->tmrDNS->isActive());
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_EQ(fallback.count(), 1) << "the client was started by the fallback timer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    EXPECT_FALSE(loader->tmrDNS->isActive());
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_FALSE(Exists(app + "/lverinfo.ini"));
}

TEST_F(LoaderEndToEnd, HostileVersionServerFailsTheCheckAndTheClientStarts)
{
    // A header that never ends: the control gives up after its header block, and the loader goes
    // on as after any failed version check, without asking anything.
    test::ScriptedServer hostile;
    ASSERT_TRUE(hostile.Listen());
    test::ScriptedResponse flood;
    // The status line is sent once, followed by the stream of filler header lines, so the header
    // block never ends.
    flood.bytes = "HTTP/1.1 200 OK\r\n";
    flood.stream = "X-Filler: 0123456789\r\n";
    hostile.Enqueue(flood);
    ScriptedPrompt prompt;
    auto loader = Loader(&prompt, "http://127.0.0.1:" + std::to_string(hostile.Port()));
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_FALSE(Exists(app + "/lverinfo.ini"));
    // The loader's side closes the connection exactly once, as the server counts it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hostile.ClosedByPeer() == 1; }, Patience));
}

TEST_F(LoaderEndToEnd, RequestSentStopsTheFallbackTimer)
{
    // A server that takes the request and keeps its answer back.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    QByteArray received;
    // Keeps the connection open and collects what the loader sends, without ever answering.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll(); });
    });
    ScriptedPrompt prompt;
    auto loader = Loader(&prompt, "http://127.0.0.1:" + std::to_string(server.serverPort()));
    loader->tmrDNS->setInterval(1000);
    QSignalSpy fallback(loader->tmrDNS, &QTimer::timeout);
    ASSERT_TRUE(loader->Form_Load());
    // Waits for the blank line that ends the request's headers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.contains("\r\n\r\n"); }, Patience));
    EXPECT_TRUE(received.startsWith("GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1\r\n"));
    QTest::qWait(2500); // more than two fallback intervals
    EXPECT_EQ(fallback.count(), 0);
    EXPECT_TRUE(ClientStarts(app).empty());
    EXPECT_TRUE(loader->isVisible());
    // The server gives up without an answer: the failed version check starts the client.
    peer->disconnectFromHost();
    ASSERT_TRUE(WaitForClientStarts(1));
    // The start comes from the failed check, not from tmrDNS.
    EXPECT_EQ(fallback.count(), 0);
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(LoaderEndToEnd, MissingClientIsOfferedNoUpdateAndTheLoaderStillCloses)
{
    MakePackage();
    ServeVersionInfo("6.4.0.0", "/updates/6.4.0.0.cab", "4");
    std::filesystem::remove(app + "/lstub.exe");
    ScriptedPrompt prompt({Answer::Yes});
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    EXPECT_EQ(loader->lblVersion->text(), QStringLiteral("Version 0.0.0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    EXPECT_EQ(launches, std::vector<bool>{false});
    EXPECT_TRUE(prompt.asked.empty());
    EXPECT_EQ(ReadFile(app + "/catlist.dat"), "Lobby\r\nMusic\r\n");
    EXPECT_EQ(RequestLines().back(), "GET /catlist.txt HTTP/1.1");
}

TEST_F(LoaderEndToEnd, UnresolvableDefaultServerStillStartsTheClient)
{
    ScriptedPrompt prompt;
    // The .invalid domain never resolves, so the version request fails and the client still starts
    // once.
    auto loader = Loader(&prompt, "https://updates.lumochat.invalid");
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_EQ(launches, std::vector<bool>{true});
}

TEST_F(LoaderEndToEnd, FailedPackageDownloadAsksAndRetryResumesTheFileFromTheLastWholeBlock)
{
    // The package is not on the server yet: the first download fails.
    std::string cab = root.filePath("ready.cab").toStdString();
    // The cabinet is built outside the server root and the offer carries its digest. The first
    // download therefore gets a 404, and the retry finds the file that the Retry question
    // published.
    const std::uintmax_t cabSize = MakePackage(cab);
    ServeVersionInfo("6.4.0.0", "/updates/6.4.0.0.cab", "", PackageDigest::OfFile(cab));
    // 20,000 bytes of an earlier attempt are on disk.
    std::string partial = app + "/Temp/6.4.0.0.tmp";
    // The partial file of an earlier attempt is 20000 bytes. Rounding down to the last whole block
    // gives 16384, so the retry asks for bytes=16384- and receives cabSize - 16384 body bytes.
    WriteFile(partial, ReadFile(cab).substr(0, 20000));

    ScriptedPrompt prompt({Answer::Yes, Answer::Retry});
    // Called for every question; only the Retry/Cancel question publishes the package.
    prompt.onAsk = [&](const ScriptedPrompt::Question& q) {
        if (q.buttons == Prompt::Buttons::RetryCancel) {
            test::CopyFile(cab, www + "/updates/6.4.0.0.cab");
            std::filesystem::permissions(www + "/updates/6.4.0.0.cab", std::filesystem::perms::others_read,
                                         std::filesystem::perm_options::add);
        }
    };
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));

    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1].title, "Download Aborted");
    EXPECT_EQ(prompt.asked[1].text, "Download of /updates/6.4.0.0.cab was aborted. \r\n\r\nWould you like to "
                                    "retry/resume this download?\r\nOr you may cancel installing this update.");
    auto requests = nginx.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].request, "GET /updates/6.4.0.0.cab HTTP/1.1");
    EXPECT_EQ(requests[1].status, 404);
    EXPECT_EQ(requests[2].request, "GET /updates/6.4.0.0.cab HTTP/1.1");
    EXPECT_EQ(requests[2].range, "bytes=16384-");
    EXPECT_EQ(requests[2].status, 206);
    EXPECT_EQ(static_cast<std::uintmax_t>(requests[2].bodyBytes), cabSize - 16384);
    // The resumed file is the whole package, and it was installed.
    EXPECT_EQ(ReadFile(app + "/Temp/6.4.0.0.cab"), ReadFile(cab));
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.4.0.0"});
}

TEST_F(LoaderEndToEnd, CancelButtonStartsTheClientAndKeepsThePartialFile)
{
    // The package is served under /slow/, so the download is still running when the partial file
    // passes 20000 bytes and Cancel is clicked.
    MakePackage();
    ServeVersionInfo("6.4.0.0", "/slow/updates/6.4.0.0.cab");
    ScriptedPrompt prompt({Answer::Yes});
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    const std::string partial = app + "/Temp/6.4.0.0.tmp";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Exists(partial) && std::filesystem::file_size(partial) > 20000; }, Patience));
    ASSERT_TRUE(loader->fraUpdater->isVisible());
    EXPECT_TRUE(loader->UpdateActive());
    // Cancel ends the download without asking anything more and starts the old client; the partial
    // .tmp file stays.
    QTest::mouseClick(loader->btnCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    EXPECT_FALSE(loader->UpdateActive());
    EXPECT_EQ(prompt.asked.size(), 1u) << "cancelling asks nothing more";
    EXPECT_TRUE(Exists(partial));
    EXPECT_GT(std::filesystem::file_size(partial), 20000u);
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.3.0.29");
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.3.0.29"});
}

// A version file that fails its check changes nothing: no question, no download, the stored
// version file stays, and the client starts as after a failed version check.
TEST_F(LoaderEndToEnd, RefusedVersionFileChangesNothingAndTheClientStarts)
{
    MakePackage();
    // Every case offers an update with YCatList 4; because the file is refused, none of them may
    // ask, download, store the version file or the list, or change the serial.
    const std::string offer = VersionInfoText("6.4.0.0", "/updates/6.4.0.0.cab", "4");
    std::string tampered = SignText(offer, 10);
    // One character of the description is changed after signing: the 14 characters of "Desc=Blue
    // skin" become "Desc=Blue skit".
    tampered.replace(tampered.find("Desc=Blue skin"), 14, "Desc=Blue skit");
    struct Case {
        const char* name;
        std::string served;
        std::optional<std::string> key;
        std::uint64_t storedSerial;
    };
    // In "older serial" the file is signed with serial 10 while 11 is stored. In "expired" it is
    // signed with a past expiry. In "text after the block" a section that would point the package
    // elsewhere is appended after the signed text.
    const Case cases[] = {
        {"tampered", tampered, publicKey, 0},
        {"unsigned", offer, publicKey, 0},
        {"another key", SignText(offer, 10, test::FarFuture, OtherKey()), publicKey, 0},
        {"older serial", SignText(offer, 10), publicKey, 11},
        {"expired", SignText(offer, 10, "2020-01-01T00:00:00Z"), publicKey, 0},
        {"no key configured", SignText(offer, 10), std::string(), 0},
        {"text after the block", SignText(offer, 10) + "[6.4.0.0]\r\nURL=http://elsewhere/x.cab\r\n", publicKey, 0},
    };
    std::size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from this stored version file and serial, so the expectations below
        // compare against them.
        WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=6.3.0.29\r\n");
        QSettings(QStringLiteral("LumoChat"), QStringLiteral("Updates"))
            .setValue(QStringLiteral("Serial"), QString::number(c.storedSerial));
        Publish(c.served);
        // Set before Loader, which reads it.
        publicKey = c.key;
        const std::size_t requestsBefore = nginx.Requests().size();
        ScriptedPrompt prompt({Answer::Yes});
        auto loader = Loader(&prompt);
        ASSERT_TRUE(loader->Form_Load());
        ASSERT_TRUE(WaitForClientStarts(++starts));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
        EXPECT_TRUE(prompt.asked.empty());
        EXPECT_EQ(ReadFile(app + "/lverinfo.ini"), "[LumoChat6]\r\nVersion=6.3.0.29\r\n");
        EXPECT_EQ(StoredSerial(), c.storedSerial);
        EXPECT_FALSE(loader->UpdateActive());
        auto requests = RequestLines();
        EXPECT_EQ(requests.size(), requestsBefore + 1) << "only the version page was asked for";
        EXPECT_EQ(requests.back(), "GET /lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1");
    }
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.3.0.29");
    EXPECT_FALSE(Exists(app + "/catlist.dat"));
    // One start of the old client per case.
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>(std::size(cases), "lstub 6.3.0.29"));
}

// A package that is not what the signed file announces is deleted, nothing of it is installed, the
// user is told, and the client starts: bytes that differ from "SHA256", and a download that runs
// past "Size" (cut off there, long before the server has sent it all).
TEST_F(LoaderEndToEnd, PackageThatFailsItsCheckIsDeletedAndNothingInstalled)
{
    MakePackage();
    // The real cabinet's digest, from which both announced digests are derived.
    const PackageDigest real = *PackageDigest::OfFile(www + "/updates/6.4.0.0.cab");
    // A large answer, so that what the kernel's buffers take cannot pass for the whole.
    const std::uintmax_t bigSize = 3000000;
    WriteFile(www + "/updates/big.bin", std::string(bigSize, 'x'));
    std::filesystem::permissions(www + "/updates/big.bin", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    PackageDigest otherBytes = real;
    // Changes one hex digit of the announced hash to a different digit, so it can never match the
    // real bytes.
    otherBytes.sha256[10] = otherBytes.sha256[10] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        const char* path;
        PackageDigest announced;
        bool cutOff;
    };
    // The first case serves the real cabinet under a wrong hash. The second announces 20000 bytes
    // for a 3000000-byte file under /slow/, so the download has to be cut off once it passes
    // 20000.
    const Case cases[] = {
        {"bytes differ from SHA256", "/updates/6.4.0.0.cab", otherBytes, false},
        {"more than Size", "/slow/updates/big.bin", PackageDigest{20000, real.sha256}, true},
    };
    std::size_t starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeVersionInfo("6.4.0.0", c.path, "", c.announced);
        ScriptedPrompt prompt({Answer::Yes});
        auto loader = Loader(&prompt);
        ASSERT_TRUE(loader->Form_Load());
        ASSERT_TRUE(WaitForClientStarts(++starts));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));

        // The second question offers only OK and shows PackageRefusedText.
        ASSERT_EQ(prompt.asked.size(), 2u);
        EXPECT_EQ(prompt.asked[1].buttons, Prompt::Buttons::Ok);
        EXPECT_EQ(prompt.asked[1].text,
                  "The update package could not be verified. It was deleted and the update was not installed.");
        EXPECT_FALSE(Exists(app + "/Temp/6.4.0.0.tmp")) << "deleted, so that a retry starts clean";
        EXPECT_FALSE(Exists(app + "/Temp/6.4.0.0.cab"));
        EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.3.0.29");
        EXPECT_EQ(VersionOf(app + "/libfx.so"), "1.0.0.1") << "nothing installed";
        EXPECT_FALSE(Exists(app + "/skins/blue.skn"));
        EXPECT_EQ(ClientStarts(app).back(), "lstub 6.3.0.29");
        if (c.cutOff) {
            // nginx logs what it sent before the connection closed: far less than the package.
            ASSERT_TRUE(QTest::qWaitFor([&] { return nginx.Requests().back().request.find("/slow/") != std::string::npos; },
                                        Patience));
            // Less than a third of the 3000000 bytes was sent, so the transfer stopped near the
            // announced 20000.
            EXPECT_LT(static_cast<std::uintmax_t>(nginx.Requests().back().bodyBytes), bigSize / 3);
        }
    }
}

// With AllowUnsignedUpdates an unsigned offer without "Size" and "SHA256" installs, as before
// signatures.
TEST_F(LoaderEndToEnd, AllowUnsignedUpdatesInstallsAnUnsignedOffer)
{
    MakePackage();
    // Unsigned and without Size and SHA256, as VersionInfoText builds it when withDigest is false.
    Publish(VersionInfoText("6.4.0.0", "/updates/6.4.0.0.cab", "", {}, false));
    allowUnsigned = true;
    publicKey = std::string();
    ScriptedPrompt prompt({Answer::Yes});
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.4.0.0"});
    EXPECT_EQ(StoredSerial(), 0u) << "an unsigned file has no serial to keep";
}

TEST_F(LoaderEndToEnd, SecondInstanceClosesAtOnce)
{
    ServeVersionInfo("6.3.0.0", "/updates/6.4.0.0.cab");
    ScriptedPrompt prompt;
    auto first = Loader(&prompt);
    ASSERT_TRUE(first->Form_Load());

    ScriptedPrompt quiet;
    // Both loaders use the same lock file under the temporary root, so the second finds it held.
    auto second = Loader(&quiet);
    EXPECT_FALSE(second->Form_Load());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(second->Unloaded());
    EXPECT_TRUE(second->VersionInfoKey().empty()) << "no version request";
    EXPECT_FALSE(second->tmrDNS->isActive());

    ASSERT_TRUE(WaitForClientStarts(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->Unloaded(); }, Patience));
    // Gives any start by the second loader time to show up in the log.
    QTest::qWait(300);
    EXPECT_EQ(ClientStarts(app).size(), 1u);
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_EQ(RequestLines().size(), 1u);
    EXPECT_TRUE(quiet.asked.empty());
}

// A 401 ends a download with two TransferErrors (the body, then the authentication message).
TEST_F(LoaderEndToEnd, VersionPageAskingForCredentialsStartsTheClientOnce)
{
    ScriptedPrompt prompt;
    // The version page lies under /private, where the server asks for credentials.
    auto loader = Loader(&prompt, nginx.Base() + "/private");
    QStringList failures;
    QObject::connect(loader->objHTTP, &ctlHTTPDownload::TransferError,
                     [&](const std::string& text, const std::string&) { failures << QString::fromStdString(text); });
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(WaitForClientStarts(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    QTest::qWait(500); // a second start would have been written by now
    // Two failure reports arrive, yet there is one launch and no question: the second report must
    // not start the client again.
    EXPECT_EQ(failures.size(), 2) << failures.join(" | ").toStdString();
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_EQ(ClientStarts(app), std::vector<std::string>{"lstub 6.3.0.29"});
    EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /private/lverinfo.php?uid=tester%201%26x%3D2 HTTP/1.1"});
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(LoaderEndToEnd, PackageAskingForCredentialsAsksOnceAndCancelStartsTheClient)
{
    // The package lies under /private: the script answers Yes to the offer, then Cancel to the
    // retry question.
    ServeVersionInfo("6.4.0.0", "/private/updates/6.4.0.0.cab");
    ScriptedPrompt prompt({Answer::Yes, Answer::Cancel});
    auto loader = Loader(&prompt);
    ASSERT_TRUE(loader->Form_Load());
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.asked.size() >= 2; }, Patience));
    QTest::qWait(500); // the download's second failure report arrives right behind the first
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1].title, "Download Aborted");
    EXPECT_EQ(prompt.asked[1].text, "Download of /private/updates/6.4.0.0.cab was aborted. \r\n\r\nWould you "
                                    "like to retry/resume this download?\r\nOr you may cancel installing this "
                                    "update.");
    // Cancel leaves the update frame up; its button ends the wait.
    EXPECT_TRUE(loader->fraUpdater->isVisible());
    EXPECT_TRUE(ClientStarts(app).empty());
    // Here only the update frame's Cancel button starts the old client.
    QTest::mouseClick(loader->btnCancel, Qt::LeftButton);
    ASSERT_TRUE(WaitForClientStarts(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return loader->Unloaded(); }, Patience));
    EXPECT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(launches, std::vector<bool>{true});
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.3.0.29");
}

// The program itself: settings from its configuration folder, the user id from the client's
// settings, and the single-instance rule across processes.
class LoaderProgram : public LoaderEndToEnd {
protected:
    // Runs the built lchat from the program folder, with its settings in config and its runtime
    // folder in runtime.
    void SetUp() override
    {
        LoaderEndToEnd::SetUp();
        if (HasFatalFailure())
            return;
        test::CopyFile(BuiltFile("lchat"), app + "/lchat");
        std::filesystem::permissions(app + "/lchat", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        config = root.filePath("config").toStdString();
        runtime = root.filePath("runtime").toStdString();
        std::filesystem::create_directories(runtime);
        // The runtime folder is owner-only, as a per-user runtime folder is expected to be.
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // lchat.conf holds the loader's settings: the server, the two system folders and the
        // publisher key. The other file holds the client's settings, whose MK value is the user id
        // sent with the request.
        WriteFile(config + "/LumoChat/lchat.conf", "[General]\nUpdateServer=" + nginx.Base() +
                                                       "\nWindowsDir=" + root.filePath("win").toStdString() +
                                                       "/\nSystemDir=" + root.filePath("sys").toStdString() +
                                                       "/\nUpdatePublicKey=" + PublisherKey().Public().Base64() +
                                                       "\n");
        WriteFile(config + "/LumoChat/LumoChat.conf", "[Community]\nMK=user #7/8\n");
        // This process uses the same runtime folder, so a loader created in a test takes its
        // default lock where the program looks for it.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        LoaderEndToEnd::TearDown();
    }

    // Runs lchat and waits for it to end; returns its exit code, or -1 when it did not end.
    int RunProgram()
    {
        QProcess lchat;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(config));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        lchat.setProcessEnvironment(env);
        // The program's output goes to the test's own stdout and stderr.
        lchat.setProcessChannelMode(QProcess::ForwardedChannels);
        lchat.start(QString::fromStdString(app + "/lchat"), {});
        if (!lchat.waitForFinished(Patience)) {
            lchat.kill();
            lchat.waitForFinished();
            return -1;
        }
        // A crash counts as -1, just like a hang.
        return lchat.exitStatus() == QProcess::NormalExit ? lchat.exitCode() : -1;
    }

    std::string config, runtime;
    QByteArray savedRuntime;
};

TEST_F(LoaderProgram, ReadsItsSettingsAndStartsTheClient)
{
    ServeVersionInfo("6.3.0.0", "/updates/6.4.0.0.cab");
    // Exit code 0: the program ended by itself after its window closed.
    EXPECT_EQ(RunProgram(), 0);
    ASSERT_TRUE(WaitForClientStarts(1));
    // The user id comes from the client's settings and is percent-encoded: "user #7/8" becomes
    // user%20%237%2F8.
    EXPECT_EQ(RequestLines(), std::vector<std::string>{"GET /lverinfo.php?uid=user%20%237%2F8 HTTP/1.1"});
    EXPECT_EQ(ReadFile(app + "/lverinfo.ini"), ReadFile(www + "/lverinfo.ini"));
}

TEST_F(LoaderProgram, SecondCopyExitsAtOnce)
{
    ServeVersionInfo("6.3.0.0", "/updates/6.4.0.0.cab");
    ScriptedPrompt prompt;
    // With no instanceLockPath, this loader takes the default per-user lock for app in the runtime
    // folder set by SetUp, the same lock lchat takes.
    frmLoader::Options options;
    options.programFolder = app; // the same installation, and the program's own lock
    options.updateServer = nginx.Base();
    options.prompt = &prompt;
    frmLoader first(options);
    ASSERT_TRUE(first.Form_Load());
    // lchat finds the lock held and exits with 0 while this loader is still showing and has not
    // yet started the client.
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(ClientStarts(app).empty());
    ASSERT_TRUE(WaitForClientStarts(1));
    QTest::qWait(300);
    EXPECT_EQ(ClientStarts(app).size(), 1u);
    EXPECT_EQ(RequestLines().size(), 1u) << "the second copy sent no request";
}

} // namespace
} // namespace lumo
