/*
 * End-to-end tests of UpdateInstallation on real cabinets. Each test fills a temporary program
 * folder, a Windows folder and a system folder, builds a package with gcab that holds lsetup.lst
 * and its members, and runs ProcessUpdateFile or ResumeInterruptedInstallation. It then checks the
 * files, their versions and the .registered file that a registered demo library leaves beside
 * itself. ScriptedPrompt answers and records each question. A Holder process keeps a file open so
 * that it counts as in use.
 */
#include "UpdateInstallation.h"

#include "CFileSupport.h"
#include "LoaderTestSupport.h"
#include "PackageDigest.h"
#include "UpdatePackage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo {
namespace {

using test::BuiltFile;
using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Answer = Prompt::Answer;

// The version is read from the file's version resource; a file that has none gives "none", which
// never equals a version string.
std::string VersionOf(const std::string& path)
{
    VS_FIXEDFILEINFO info{};
    if (!CFileSupport::ReadFileVersion(path, info))
        return "none";
    return info.FileVersionText();
}

// A program folder with a Windows and a system folder beside it, and a package to install.
class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        app = root.filePath("app").toStdString();
        // win and sys end in '/' but app does not, so the tests join them as win + "last.txt" but
        // app + "/x.so".
        win = root.filePath("win").toStdString() + "/";
        sys = root.filePath("sys").toStdString() + "/";
        std::filesystem::create_directories(app);
        std::filesystem::create_directories(win);
        std::filesystem::create_directories(sys);
        stage = root.filePath("stage").toStdString();
        std::filesystem::create_directories(stage);
        WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=6.4.0.2\r\n");
    }

    // Writes the content into the stage folder and returns its path for use as a member's source;
    // a second call with the same name overwrites the earlier content.
    std::string Staged(const std::string& name, const std::string& content)
    {
        std::string path = stage + "/" + name;
        WriteFile(path, content);
        return path;
    }

    // Builds the package at root/download.tmp: lsetup.lst from `list` plus the members.
    std::string Package(const std::string& list, std::vector<std::pair<std::string, std::string>> members)
    {
        // lsetup.lst goes last. members is taken by value, so the caller's vector does not change.
        members.emplace_back("lsetup.lst", Staged("lsetup.lst", list));
        std::string cab = root.filePath("download.tmp").toStdString();
        std::string error;
        // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value; gcab's message is still shown when the build fails.
        EXPECT_EQ(test::MakeCab(cab, members, error), 0) << error;
        return cab;
    }

    QTemporaryDir root;
    std::string app, win, sys, stage;
    test::ScriptedPrompt prompt;
};

TEST_F(Installation, InstallsByReplaceModeAndRegistersWhatFieldThreeAsks)
{
    test::CopyFile(BuiltFile("regdemo_old"), app + "/x.so");
    test::CopyFile(BuiltFile("regdemo_new"), app + "/same.so");
    test::CopyFile(BuiltFile("lstub"), app + "/lstub.exe");
    WriteFile(app + "/mode3.txt", "installed");
    WriteFile(app + "/always.txt", "installed");
    // Only the owner may read always.txt, so its replacement shows that a read-only target does
    // not stop mode 1.
    std::filesystem::permissions(app + "/always.txt", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    // This stale copy in the Windows folder must be removed by the time the installation has run.
    WriteFile(win + "6.4.0.2.cab", "stale copy");

    // Each entry is name=version,destination,field 3,field 4,field 5. The rows cover each replace
    // mode, registration by field 3, and each way an entry can be refused.
    std::string list =
        "[Files]\r\n"
        "x.so=1.0.0.2,%APP%,1,0,0\r\n"
        "same.so=1.0.0.2,%APP%,1,0,0\r\n"
        "lstub.exe=6.4.0.0,%APP%,0,0,0\r\n"
        "mode3.txt=1.0.0.0,%APP%,0,0,3\r\n"
        "always.txt=1.0.0.0,%APP%,0,0,1\r\n"
        "sub.txt=1.0.0.0,%SYS%\\sub,0,0,1\r\n"
        "skin.txt=1.0.0.0,%APP%\\skins\\blue,0,0,3\r\n"
        "four.txt=1.0.0.0,%APP%,0,0\r\n"
        "reg0.so=1.0.0.2,%APP%,0,0,1\r\n"
        "regx.so=1.0.0.2,%APP%,x,0,1\r\n"
        "notlib.so=1.0.0.0,%APP%,1,0,1\r\n"
        "climb.txt=1.0.0.0,%APP%\\..\\outside,0,0,1\r\n"
        "sub\\evil.txt=1.0.0.0,%APP%,0,0,1\r\n"
        "missing.txt=1.0.0.0,%APP%,0,0,1\r\n"
        "last.txt=1.0.0.0,%WIN%,0,0,1\r\n";
    // missing.txt is listed but not packaged, and sub\\evil.txt is stored by MakeCab under the sub
    // folder.
    std::string cab = Package(list, {{"x.so", BuiltFile("regdemo_new")},
                                     {"same.so", BuiltFile("regdemo_new")},
                                     {"lstub.exe", BuiltFile("lstub_new")},
                                     {"mode3.txt", Staged("mode3.txt", "packaged")},
                                     {"always.txt", Staged("always.txt", "packaged")},
                                     {"sub.txt", Staged("sub.txt", "system file")},
                                     {"skin.txt", Staged("skin.txt", "blue skin")},
                                     {"four.txt", Staged("four.txt", "four")},
                                     {"reg0.so", BuiltFile("regdemo_new")},
                                     {"regx.so", BuiltFile("regdemo_new")},
                                     {"notlib.so", Staged("notlib.so", "not a library")},
                                     {"climb.txt", Staged("climb.txt", "climb")},
                                     {"sub\\evil.txt", Staged("evil.txt", "evil")},
                                     {"last.txt", Staged("last.txt", "last")}});

    UpdateInstallation install(app, win, sys, prompt);
    install.ProcessUpdateFile(cab);

    EXPECT_EQ(install.CabName(), "6.4.0.2.cab");
    EXPECT_FALSE(Exists(cab)) << "the download is moved into the package folder";
    EXPECT_TRUE(Exists(app + "/Temp/6.4.0.2.cab"));
    EXPECT_TRUE(Exists(app + "/Temp/lsetup.lst"));
    EXPECT_FALSE(Exists(win + "6.4.0.2.cab")) << "the Windows folder's copy is cleaned up first";
    EXPECT_FALSE(Exists(app + "/Temp/6.4.0.2.cab.installing")) << "a finished installation leaves no marker";

    // Replaced by version, and registered at its destination.
    EXPECT_EQ(VersionOf(app + "/x.so"), "1.0.0.2");
    EXPECT_EQ(ReadFile(app + "/x.so.registered"), app + "/x.so 1.0.0.2\n");
    // Same version: kept and not registered.
    EXPECT_EQ(VersionOf(app + "/same.so"), "1.0.0.2");
    EXPECT_FALSE(Exists(app + "/same.so.registered"));
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_EQ(access((app + "/lstub.exe").c_str(), X_OK), 0) << "an installed program can be run";
    // sub.txt, placed in a new folder under sys, must not gain the owner's execute bit.
    EXPECT_NE(std::filesystem::status(sys + "sub/sub.txt").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    EXPECT_EQ(ReadFile(app + "/mode3.txt"), "installed");
    EXPECT_EQ(ReadFile(app + "/always.txt"), "packaged") << "a read-only file is replaced too";
    EXPECT_EQ(ReadFile(sys + "sub/sub.txt"), "system file");
    EXPECT_EQ(ReadFile(app + "/skins/blue/skin.txt"), "blue skin");
    // four.txt has only four fields, so the file list drops it before installation.
    EXPECT_FALSE(Exists(app + "/four.txt")) << "four fields are not enough";
    // Registration only when field 3 is the number 1.
    EXPECT_TRUE(Exists(app + "/reg0.so"));
    EXPECT_FALSE(Exists(app + "/reg0.so.registered"));
    EXPECT_TRUE(Exists(app + "/regx.so"));
    EXPECT_FALSE(Exists(app + "/regx.so.registered"));
    // Not a library: installed, registration skipped, the installation goes on.
    EXPECT_EQ(ReadFile(app + "/notlib.so"), "not a library");
    // Nothing outside the named folder, nothing under a key with a separator.
    EXPECT_FALSE(Exists(root.filePath("outside/climb.txt").toStdString()));
    // climb.txt is refused outright, not placed in app instead.
    EXPECT_FALSE(Exists(app + "/climb.txt"));
    EXPECT_FALSE(Exists(app + "/sub\\evil.txt"));
    EXPECT_FALSE(Exists(app + "/sub/evil.txt"));
    EXPECT_FALSE(Exists(app + "/missing.txt"));
    EXPECT_EQ(ReadFile(win + "last.txt"), "last");
    // No registration ever ran from the package folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path().toStdString())) {
        if (entry.path().extension() == ".registered") {
            EXPECT_EQ(entry.path().string(), app + "/x.so.registered");
        }
    }
    // No file was in use, so no question was asked.
    EXPECT_TRUE(prompt.asked.empty());

    install.CleanUpCabs(); // nothing left to clean; must not touch the package folder
    EXPECT_TRUE(Exists(app + "/Temp/6.4.0.2.cab"));
    // A new copy in the Windows folder is removed by CleanUpCabs, while the copy in Temp stays.
    WriteFile(win + "6.4.0.2.cab", "copy");
    install.CleanUpCabs();
    EXPECT_FALSE(Exists(win + "6.4.0.2.cab"));
}

TEST_F(Installation, InstalledFileStaysWhenItsMemberCannotBeExtracted)
{
    test::CopyFile(BuiltFile("lstub"), app + "/lstub.exe");
    test::CopyFile(BuiltFile("regdemo_old"), app + "/x.so");
    WriteFile(app + "/always.txt", "installed");
    WriteFile(app + "/ok.txt", "installed");
    // Every entry asks for replacement; only ok.txt is in the cabinet.
    std::string list = "[Files]\r\n"
                       "lstub.exe=6.4.0.0,%APP%,0,0,1\r\n"
                       "x.so=1.0.0.2,%APP%,1,0,0\r\n"
                       "always.txt=1.0.0.0,%APP%,0,0,x\r\n"
                       "ok.txt=1.0.0.0,%APP%,0,0,1\r\n";
    UpdateInstallation install(app, win, sys, prompt);
    install.ProcessUpdateFile(Package(list, {{"ok.txt", Staged("ok.txt", "packaged")}}));

    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.3.0.29");
    EXPECT_EQ(access((app + "/lstub.exe").c_str(), X_OK), 0);
    // x.so keeps the old build's version and stays unregistered, even though the packaged entry is
    // newer.
    EXPECT_EQ(VersionOf(app + "/x.so"), "1.0.0.1");
    EXPECT_FALSE(Exists(app + "/x.so.registered"));
    EXPECT_EQ(ReadFile(app + "/always.txt"), "installed");
    EXPECT_EQ(ReadFile(app + "/ok.txt"), "packaged");
    // No file with the .part extension may be left in app after the failed extractions.
    for (const auto& entry : std::filesystem::directory_iterator(app))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(Installation, NothingHappensWithoutAUsablePackage)
{
    struct Case {
        const char* name;
        std::string version; // "Version" of the version file
        std::string list;    // lsetup.lst, empty for a cabinet without one
        // A version that is not a safe name stops everything before the download moves, while a
        // missing list or a missing [Files] section is found only after the move.
        bool downloadMoved;
    };
    const Case cases[] = {
        {"version_climbs_out", "..\\..\\evil", "[Files]\r\na.txt=1.0.0.0,%APP%,0,0,1\r\n", false},
        {"version_with_slash", "x/6.4", "[Files]\r\na.txt=1.0.0.0,%APP%,0,0,1\r\n", false},
        {"no_file_list", "6.4.0.2", "", true},
        {"no_files_section", "6.4.0.2", "[Other]\r\na.txt=1.0.0.0,%APP%,0,0,1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites Version, so the package name comes from this case.
        WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=" + c.version + "\r\n");
        std::vector<std::pair<std::string, std::string>> members{{"a.txt", Staged("a.txt", "a")}};
        std::string cab = root.filePath("download.tmp").toStdString();
        std::string error;
        if (!c.list.empty())
            members.emplace_back("lsetup.lst", Staged("lsetup.lst", c.list));
        ASSERT_EQ(test::MakeCab(cab, members, error), 0) << error;
        UpdateInstallation install(app, win, sys, prompt);
        install.ProcessUpdateFile(cab);
        EXPECT_FALSE(Exists(app + "/a.txt"));
        // The download should still exist exactly when it was not moved.
        EXPECT_EQ(Exists(cab), !c.downloadMoved);
        // Removed so that a cabinet left by this case cannot carry into the next one.
        std::filesystem::remove(cab);
    }
    // A download that is missing installs nothing and leaves no cabinet behind.
    WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=6.4.0.3\r\n");
    UpdateInstallation install(app, win, sys, prompt);
    // nothing.tmp is never created, so the download is missing.
    install.ProcessUpdateFile(root.filePath("nothing.tmp").toStdString());
    EXPECT_FALSE(Exists(app + "/Temp/6.4.0.3.cab"));
}

// A process that holds `path` open until it is killed.
class Holder {
public:
    // bash opens path on descriptor 3 and then prints ready, so waitForReadyRead returns once the
    // file is held. The path is passed as $1 and is never placed into the script text.
    explicit Holder(const std::string& path)
    {
        process.start(QStringLiteral("bash"),
                      {QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo ready; exec sleep 120"),
                       QStringLiteral("holder"), QString::fromStdString(path)});
        // Waits at most 10 seconds; the first block of the in-use test also checks IsFileInUse
        // before it goes on.
        process.waitForReadyRead(10000);
    }
    ~Holder() { Release(); }
    // Kills the holder and waits for it to end, so the file is free when this returns. A second
    // call, such as the one from the destructor after a manual release, does nothing.
    void Release()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    QProcess process;
};

TEST_F(Installation, FileInUseAsksRetryOrCancel)
{
    WriteFile(app + "/busy.txt", "installed");
    std::string list = "[Files]\r\nbusy.txt=1.0.0.0,%APP%,0,0,1\r\nafter.txt=1.0.0.0,%APP%,0,0,1\r\n";
    // A lambda, so each package gets freshly staged copies of busy.txt and after.txt.
    auto members = [&] {
        return std::vector<std::pair<std::string, std::string>>{{"busy.txt", Staged("busy.txt", "packaged")},
                                                                {"after.txt", Staged("after.txt", "after")}};
    };

    {   // Cancel ends the whole installation.
        Holder holder(app + "/busy.txt");
        ASSERT_TRUE(CFileSupport::IsFileInUse(app + "/busy.txt"));
        // Cancel is the only queued answer; a further RetryCancel question would also get Cancel
        // from ScriptedPrompt's default.
        prompt.Push(Answer::Cancel);
        UpdateInstallation install(app, win, sys, prompt);
        install.ProcessUpdateFile(Package(list, members()));
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].buttons, Prompt::Buttons::RetryCancel);
        EXPECT_EQ(prompt.asked[0].title, "File is in user");
        EXPECT_EQ(prompt.asked[0].text,
                  "busy.txt is being used by another application. Please close the application using this "
                  "file before retrying.\r\nOr you may cancel installing this update.");
        EXPECT_EQ(ReadFile(app + "/busy.txt"), "installed");
        EXPECT_FALSE(Exists(app + "/after.txt"));
        EXPECT_FALSE(Exists(app + "/Temp/6.4.0.2.cab.installing")) << "a cancelled installation is not resumed";
    }
    {   // Retry tests again: still in use asks again; released, the file is replaced.
        prompt.asked.clear();
        // The holder is reached through a pointer so that the onAsk callback can release it in the
        // middle of ProcessUpdateFile.
        auto holder = std::make_unique<Holder>(app + "/busy.txt");
        prompt.Push(Answer::Retry);
        prompt.Push(Answer::Retry);
        // onAsk runs before each answer. At the second question the file is released, so the
        // second Retry finds it free and no third question follows.
        prompt.onAsk = [&](const auto&) {
            if (prompt.asked.size() == 2)
                holder->Release();
        };
        UpdateInstallation install(app, win, sys, prompt);
        install.ProcessUpdateFile(Package(list, members()));
        EXPECT_EQ(prompt.asked.size(), 2u);
        EXPECT_EQ(ReadFile(app + "/busy.txt"), "packaged");
        EXPECT_EQ(ReadFile(app + "/after.txt"), "after");
    }
}

// An installation that ended with the loader (killed while it registered a library) leaves files of
// both versions; the next start finishes it, and registers the library it replaced.
TEST_F(Installation, AnInstallationCutShortIsFinishedAtTheNextStart)
{
    test::CopyFile(BuiltFile("lstub"), app + "/lstub.exe");
    test::CopyFile(BuiltFile("regdemo_old"), app + "/x.so");
    std::string list = "[Files]\r\n"
                       "lstub.exe=6.4.0.0,%APP%,0,0,0\r\n"
                       "x.so=1.0.0.2,%APP%,1,0,0\r\n"
                       "skin.txt=1.0.0.0,%APP%\\skins,0,0,1\r\n";
    std::string cab = Package(list, {{"lstub.exe", BuiltFile("lstub_new")},
                                     {"x.so", BuiltFile("regdemo_new")},
                                     {"skin.txt", Staged("skin.txt", "blue skin")}});
    // The cabinet's exact size and SHA256 are written under its version's section, which the
    // resume checks before it reuses a package in Temp.
    std::optional<PackageDigest> digest = PackageDigest::OfFile(cab);
    ASSERT_TRUE(digest);
    WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=6.4.0.2\r\n[6.4.0.2]\r\nSize=" +
                                         std::to_string(digest->size) + "\r\nSHA256=" + digest->sha256 + "\r\n");

    // The installing process is killed while the demo library's registration waits.
    ::setenv("REGDEMO_REGISTER_DELAY_MS", "600000", 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child runs the installation and leaves through _exit, so it never returns into gtest in
    // the copied process.
    if (child == 0) {
        UpdateInstallation install(app, win, sys, prompt);
        install.ProcessUpdateFile(cab);
        ::_exit(0);
    }
    ::unsetenv("REGDEMO_REGISTER_DELAY_MS");
    const bool replaced = test::WaitUntil([&] { return VersionOf(app + "/x.so") == "1.0.0.2"; }, 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(replaced);
    // A child that exited by itself would mean the delay never held it, and the checks below would
    // then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the installation ended before it was killed";

    // What the kill left: the client and the library new, the library unregistered, the skin missing.
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_FALSE(Exists(app + "/x.so.registered"));
    EXPECT_FALSE(Exists(app + "/skins/skin.txt"));
    // The marker in Temp is what tells the next start that an installation was left unfinished.
    EXPECT_TRUE(Exists(app + "/Temp/6.4.0.2.cab.installing"));

    UpdateInstallation next(app, win, sys, prompt);
    EXPECT_TRUE(next.ResumeInterruptedInstallation());
    EXPECT_EQ(next.CabName(), "6.4.0.2.cab");
    EXPECT_EQ(ReadFile(app + "/x.so.registered"), app + "/x.so 1.0.0.2\n");
    EXPECT_EQ(ReadFile(app + "/skins/skin.txt"), "blue skin");
    EXPECT_EQ(VersionOf(app + "/lstub.exe"), "6.4.0.0");
    EXPECT_FALSE(Exists(app + "/Temp/6.4.0.2.cab.installing"));

    UpdateInstallation third(app, win, sys, prompt);
    EXPECT_FALSE(third.ResumeInterruptedInstallation()) << "nothing is left to finish";
    EXPECT_EQ(ReadFile(app + "/x.so.registered"), app + "/x.so 1.0.0.2\n") << "registered once more only when resumed";
}

TEST_F(Installation, OnlyTheAnnouncedPackageIsResumed)
{
    struct Case {
        const char* name;
        bool marker;
        bool cab;
        std::string announcement; // the version section's Size and SHA256 lines; @SIZE@/@SHA@ are the package's
    };
    const std::string zeros(64, '0');
    const Case cases[] = {
        {"no marker", false, true, "Size=@SIZE@\r\nSHA256=@SHA@\r\n"},
        {"no package", true, false, "Size=@SIZE@\r\nSHA256=@SHA@\r\n"},
        {"another hash", true, true, "Size=@SIZE@\r\nSHA256=" + zeros + "\r\n"},
        {"another size", true, true, "Size=7\r\nSHA256=@SHA@\r\n"},
        {"nothing announced", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty app with only Temp, so no marker or package from an
        // earlier case can count.
        std::filesystem::remove_all(app);
        std::filesystem::create_directories(app + "/Temp");
        WriteFile(app + "/ok.txt", "installed");
        std::string cab = Package("[Files]\r\nok.txt=1.0.0.0,%APP%,0,0,1\r\n", {{"ok.txt", Staged("ok.txt", "packaged")}});
        std::optional<PackageDigest> digest = PackageDigest::OfFile(cab);
        ASSERT_TRUE(digest);
        std::string announcement = c.announcement;
        // The first @SIZE@ and @SHA@ are replaced by the package's own size and hash; for example
        // "Size=@SIZE@" becomes "Size=" followed by the byte count. Lines without them stay
        // literal.
        for (auto [from, to] : {std::pair<std::string, std::string>{"@SIZE@", std::to_string(digest->size)},
                                {"@SHA@", digest->sha256}})
            if (std::size_t at = announcement.find(from); at != std::string::npos)
                announcement.replace(at, from.size(), to);
        WriteFile(app + "/lverinfo.ini", "[LumoChat6]\r\nVersion=6.4.0.2\r\n[6.4.0.2]\r\n" + announcement);
        // Moving the cabinet puts it where an interrupted installation would have left it; without
        // this it stays at download.tmp.
        if (c.cab)
            std::filesystem::rename(cab, app + "/Temp/6.4.0.2.cab");
        if (c.marker)
            WriteFile(app + "/Temp/6.4.0.2.cab.installing", "6.4.0.2.cab");

        UpdateInstallation install(app, win, sys, prompt);
        // Each case lacks one of the marker, the package, or a size and hash that match the
        // announcement, so nothing is resumed.
        EXPECT_FALSE(install.ResumeInterruptedInstallation());
        EXPECT_EQ(ReadFile(app + "/ok.txt"), "installed");
        EXPECT_FALSE(Exists(app + "/Temp/6.4.0.2.cab.installing")) << "a marker that cannot be acted on is dropped";
        EXPECT_EQ(install.CabName(), "");
    }
}

TEST(SelfRegistration, LoadsOnlyLibrariesThatExportTheEntryPoint)
{
    QTemporaryDir dir;
    std::string lib = dir.filePath("r.so").toStdString();
    test::CopyFile(BuiltFile("regdemo_old"), lib);
    EXPECT_TRUE(DLLSelfRegister(lib));
    EXPECT_EQ(ReadFile(lib + ".registered"), lib + " 1.0.0.1\n");

    // The content starts like an ELF file but is not one, so loading it fails.
    WriteFile(dir.filePath("text.so").toStdString(), "\x7F" "ELF but not really");
    EXPECT_FALSE(DLLSelfRegister(dir.filePath("text.so").toStdString()));
    EXPECT_FALSE(DLLSelfRegister(dir.filePath("missing.so").toStdString()));
    EXPECT_FALSE(DLLSelfRegister("r.so")) << "a bare name is never searched for";
    EXPECT_FALSE(DLLSelfRegister(BuiltFile("lstub"))) << "a program has no entry point to call";
}

} // namespace
} // namespace lumo
