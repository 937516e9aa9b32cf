// The updater's real window (offscreen) without a server: its controls, the version display, the
// panel, a kept partial download, the Auto Install setting, and the installation step with the
// demo client running.
#include "frmUpdater.h"

#include "UpdaterTestSupport.h"
#include "ctlHTTPDownload.h"
#include "ini.h"
#include "modUpdater.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>

namespace lumo {
namespace {

using test::AppFolder;
using test::Panel;
using test::ReadFile;
using test::ScriptedPrompt;
using test::Status;
using test::WriteFile;
using Answer = Prompt::Answer;

// Each test gets a fresh AppFolder, a scripted prompt and a recording launcher. Form builds a
// window on them, and the window must not outlive the fixture.
class UpdaterWindow : public ::testing::Test {
protected:
    std::unique_ptr<frmUpdater> Form()
    {
        UpdaterOptions options;
        options.applicationFolder = app.Path();
        options.updateServer = "http://127.0.0.1:9";
        // The window keeps this pointer, and the fixture member outlives every form a test
        // creates.
        options.prompt = &prompt;
        // The launcher captures the address of installer, so every start the window asks for lands
        // in installer.calls.
        options.startInstaller = installer.Launcher();
        // The window's rules without a server; the signature and package checks are tested against
        // nginx in the end-to-end tests.
        options.allowUnsignedUpdates = true;
        auto form = std::make_unique<frmUpdater>(options);
        // The same call takes 300 in the held-file test, which then runs through its three
        // answers.
        form->SetClientEndTimeout(1500);
        // Each Unload signal bumps the counter, so a test can check how many times the window
        // unloaded.
        QObject::connect(form.get(), &frmUpdater::Unload, [this] { ++unloads; });
        return form;
    }
    // The panel shows DisplayVersion, which is the version with " final" appended, giving lines
    // such as "Version: 6.4.0 final".
    void VersionFile(const std::string& version, const std::string& fileSize, const std::string& filename = "setup.bin")
    {
        WriteFile(app.File("lverinfo.ini"), "[LumoChat6]\r\nVersion=" + version + "\r\nDisplayVersion=" + version +
                                                " final\r\nFileSize=" + fileSize + "\r\nFilename=" + filename +
                                                "\r\nURL=http://127.0.0.1:9/setup.bin\r\n");
    }

    AppFolder app;
    ScriptedPrompt prompt;
    test::InstallerCalls installer;
    int unloads = 0;
};

// Before Form_Load, the window has only its built-in state: no key, a size of 0, and Update
// disabled.
TEST_F(UpdaterWindow, ControlsAndTheirFirstState)
{
    auto form = Form();
    EXPECT_EQ(form->windowTitle(), "LumoChat Updater");
    EXPECT_EQ(form->size(), QSize(385, 213));
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    EXPECT_FALSE(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Each control must be found by its own object name among the window's children, so names stay
    // distinct and each control is parented to the form.
    for (QObject* control : std::initializer_list<QObject*>{
             form->objHTTP, form->Picture1, form->lblVersion, form->tInfo, form->btnCheckForUpdate, form->btnResume,
             form->btnInstall, form->chkAuto, form->btnUpdate, form->pbrStatus, form->sbrStatus})
        EXPECT_EQ(form->findChild<QObject*>(control->objectName()), control) << control->objectName().toStdString();
    EXPECT_EQ(form->objHTTP->objectName(), "objHTTP");
    EXPECT_FALSE(form->Picture1->pixmap().isNull());
    EXPECT_EQ(form->lblVersion->text(), "Reading version information...");
    EXPECT_TRUE(form->tInfo->isReadOnly());
    EXPECT_EQ(form->btnCheckForUpdate->text(), "Check for Update");
    EXPECT_TRUE(form->btnCheckForUpdate->isEnabled());
    EXPECT_EQ(form->btnResume->text(), "Resume");
    EXPECT_TRUE(form->btnResume->isHidden());
    EXPECT_FALSE(form->btnResume->isEnabled());
    EXPECT_TRUE(form->btnInstall->isHidden());
    EXPECT_TRUE(form->chkAuto->isChecked());
    EXPECT_FALSE(form->chkAuto->isEnabled());
    EXPECT_EQ(form->btnUpdate->text(), "Update");
    EXPECT_FALSE(form->btnUpdate->isEnabled());
    EXPECT_EQ(form->pbrStatus->minimum(), 0);
    EXPECT_EQ(form->pbrStatus->maximum(), 100);
    EXPECT_EQ(form->pbrStatus->value(), 0);
    EXPECT_EQ(form->CurrentKey(), "");
    EXPECT_EQ(form->UpdateFileSize(), 0);
}

TEST_F(UpdaterWindow, LoadShowsTheInstalledVersionAndTheAutoInstallSetting)
{
    struct Case {
        const char* setting; // the lconfig.ini line, or empty for none
        bool checked;
        const char* written;
    };
    // Only the exact lowercase "yes" ticks the box. "YES", "no" or a missing line all leave it
    // clear and are written back as "no".
    const Case cases[] = {{"autoinstall=yes", true, "yes"},
                          {"autoinstall=YES", false, "no"},
                          {"autoinstall=no", false, "no"},
                          {"", false, "no"}};
    for (const Case& c : cases) {
        // The file is replaced outright for each case, so the setting from the previous case does
        // not carry over.
        WriteFile(app.File("lconfig.ini"), std::string("[lUpdater]\r\n") + c.setting + "\r\n");
        auto form = Form();
        ASSERT_TRUE(form->Form_Load());
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->chkAuto->isChecked(), c.checked) << c.setting;
        EXPECT_TRUE(form->chkAuto->isEnabled());
        EXPECT_EQ(form->lblVersion->text().toStdString(),
                  "Your version of LumoChat 6 is 6.3.29\nClick Check for Update to check if a newer version is available.");
        // No version file: the offer is 0.0.0, and a client whose text does not end in 0 is not current.
        EXPECT_TRUE(form->btnUpdate->isEnabled());
        EXPECT_EQ(Panel(*form), "");
        EXPECT_EQ(Status(*form), "");
        form->close();
        // Closing the window writes the box's state back to lconfig.ini.
        EXPECT_EQ(ReadIniString("lUpdater", "autoinstall", "", app.File("lconfig.ini")), c.written) << c.setting;
    }
    // There are four cases and each closes once, so four Unload signals are expected.
    EXPECT_EQ(unloads, 4);

    // Ticked by the user, written on the way out.
    auto form = Form();
    form->Form_Load();
    form->chkAuto->click();
    form->close();
    EXPECT_EQ(ReadIniString("lUpdater", "autoinstall", "", app.File("lconfig.ini")), "yes");
}

TEST_F(UpdaterWindow, MissingOrVersionlessClientShowsTheCorruptionAdvice)
{
    for (bool present : {false, true}) {
        // Both a missing file and a file with no version resource must lead to the same advice.
        std::filesystem::remove(app.File("lstub.exe"));
        if (present)
            WriteFile(app.File("lstub.exe"), "no version here");
        auto form = Form();
        form->Form_Load();
        EXPECT_EQ(form->lblVersion->text().toStdString(),
                  "LumoChat 6 appears to be corrupted.\nClick Check for Update to download and install LumoChat.");
        // 0.0.0 against no offer (0.0.0): current.
        EXPECT_FALSE(form->btnUpdate->isEnabled());
        form->close();
    }
}

TEST_F(UpdaterWindow, PanelHeadlineInformationAndFormats)
{
    struct Case {
        const char* version;
        bool startup;
        bool updateEnabled;
        const char* headline;
    };
    // The startup flag only changes the wording for an equal version. At startup it asks for a
    // check, and afterwards it says that nothing is new.
    const Case cases[] = {
        {"6.4.0", true, true, "An update is available"},
        {"6.3.29", true, false, "Click Check for Update to check for a new version of LumoChat"},
        {"6.3.29", false, false, "No new updates are available"},
        {"6.2.29", false, false, "No new updates are available"},
        {"6.3.28", false, true, "An update is available"},
    };
    for (const Case& c : cases) {
        // 2621440 bytes is 2.5 × 1048576, so the panel shows "Size: 2.5mb".
        VersionFile(c.version, "2621440");
        auto form = Form();
        form->Form_Load();
        form->RefreshVersionInfo(c.startup);
        EXPECT_EQ(form->btnUpdate->isEnabled(), c.updateEnabled) << c.version;
        EXPECT_EQ(Panel(*form), std::string(c.headline) + "\n\nUpdate information\nVersion: " + c.version +
                                    " final\nSize: 2.5mb")
            << c.version;
        EXPECT_EQ(form->UpdateFileSize(), 2621440);
        EXPECT_TRUE(form->btnResume->isHidden());
        EXPECT_TRUE(form->btnInstall->isHidden());
        form->close();
    }

    auto form = Form();
    form->Form_Load();
    // Without a version file, the panel still has a headline block, an empty block and the "Update
    // information" block.
    QTextBlock headline = form->tInfo->document()->begin();
    EXPECT_EQ(headline.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(headline.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(headline.textList(), nullptr);
    // The first next() lands on the empty block between the headline and the information heading.
    QTextBlock info = headline.next().next();
    EXPECT_EQ(info.text(), "Update information");
    EXPECT_EQ(info.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_TRUE(info.begin().fragment().charFormat().fontUnderline());
    EXPECT_NE(info.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(info.textList(), nullptr);
    // Every block after the heading must be a disc-list item without underline.
    for (QTextBlock item = info.next(); item.isValid(); item = item.next()) {
        ASSERT_NE(item.textList(), nullptr) << item.text().toStdString();
        EXPECT_EQ(item.textList()->format().style(), QTextListFormat::ListDisc);
        EXPECT_FALSE(item.begin().fragment().charFormat().fontUnderline());
    }
}

TEST_F(UpdaterWindow, KeptPartialDownloadOffersResumeWithItsProgress)
{
    struct Case {
        std::size_t partial;
        const char* fileSize;
        const char* progress; // the panel's last line, or empty when there is none
        int bar;
    };
    // Progress here is always a multiple of 16384 bytes. 20000 bytes shows as 16kb, and
    // 16384/100000 rounds to 16%. 40000 bytes shows as 32kb, and 32768/10000 rounds to 328% while
    // the bar stops at 100. 8192 and 5000 bytes show no progress line, yet Resume is still
    // offered.
    const Case cases[] = {
        {20000, "100000", "Progress: 16kb (16%)", 16},
        {20000, "0", "Progress: 16kb", 0},  // no size: no percentage, nothing divides by zero
        {20000, "", "Progress: 16kb", 0},
        {8192, "100000", "", 0},
        {5000, "100000", "", 0},
        {40000, "10000", "Progress: 32kb (328%)", 100},
    };
    for (const Case& c : cases) {
        VersionFile("6.4.0", c.fileSize);
        // The partial download sits beside the update file under the same name plus ".tmp".
        WriteFile(app.File("setup.bin.tmp"), std::string(c.partial, 'x'));
        auto form = Form();
        form->Form_Load();
        EXPECT_TRUE(form->btnResume->isVisible()) << c.partial;
        EXPECT_TRUE(form->btnResume->isEnabled());
        EXPECT_TRUE(form->btnUpdate->isEnabled());
        std::string panel = Panel(*form);
        // When the panel has no newline, rfind gives npos, and npos + 1 wraps to 0, so the whole
        // panel is taken.
        std::string last = panel.substr(panel.rfind('\n') + 1);
        // When no progress line is expected, the last line must be the size line.
        EXPECT_EQ(last, *c.progress ? c.progress : "Size: " + FormatSize(c.fileSize, true)) << c.partial;
        EXPECT_EQ(form->pbrStatus->value(), c.bar) << c.partial;
        form->close();
    }
}

TEST_F(UpdaterWindow, FileNamesThatAreNoPlainNameOfferNoUpdate)
{
    // The rejected names include an empty one, ones with separators of either kind, one containing
    // "..", and one with a control character.
    for (const char* name : {"", "../setup.bin", "sub/setup.bin", "a\\b", "x..y", "tab\tname"}) {
        VersionFile("6.4.0", "100000", name);
        // A file that an unchecked name would reach stays untouched.
        WriteFile(app.File("setup.bin.tmp"), std::string(20000, 'p'));
        auto form = Form();
        form->Form_Load();
        EXPECT_FALSE(form->btnUpdate->isEnabled()) << name;
        EXPECT_TRUE(form->btnResume->isHidden()) << name;
        EXPECT_TRUE(form->btnInstall->isHidden()) << name;
        // Forcing the button on checks that the click itself refuses the name, not only that the
        // button was left disabled.
        form->btnUpdate->setEnabled(true);
        form->btnUpdate->click();
        EXPECT_EQ(form->btnUpdate->text(), "Update") << name;
        EXPECT_EQ(form->CurrentKey(), "") << name;
        EXPECT_EQ(ReadFile(app.File("setup.bin.tmp")), std::string(20000, 'p'));
        form->close();
    }
}

TEST_F(UpdaterWindow, AddressesOtherThanHttpStartNoTransfer)
{
    // The status quotes the rejected address verbatim, including an empty one.
    for (const char* url : {"", "ftp://127.0.0.1/setup.bin", "file:///etc/passwd", "setup.bin"}) {
        WriteFile(app.File("lverinfo.ini"), std::string("[LumoChat6]\r\nVersion=6.4.0\r\nFileSize=100\r\n"
                                                        "Filename=setup.bin\r\nURL=") + url + "\r\n");
        auto form = Form();
        form->Form_Load();
        form->btnUpdate->click();
        EXPECT_EQ(Status(*form), std::string("The update address is not an http address: \"") + url + "\"");
        EXPECT_EQ(form->btnUpdate->text(), "Update");
        EXPECT_EQ(form->CurrentKey(), "");
        // No transfer may begin at all, not even one that fails later.
        EXPECT_EQ(form->objHTTP->TransferCount(), 0);
        form->close();
    }
}

TEST_F(UpdaterWindow, MessageBoxAnswersTheOkCancelWarning)
{
    // This runs the real MessageBoxPrompt. Ask blocks in the box's modal loop, so the zero-delay
    // timer fires inside that loop and answers it.
    for (QMessageBox::StandardButton press : {QMessageBox::Ok, QMessageBox::Cancel}) {
        MessageBoxPrompt box;
        QString shown;
        QTimer::singleShot(0, [&] {
            // The timer can fire before the box is the active modal widget, so the callback waits
            // for it first.
            EXPECT_TRUE(QTest::qWaitFor(
                [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                test::Patience));
            auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            shown = open->text();
            EXPECT_EQ(open->icon(), QMessageBox::Warning);
            EXPECT_EQ(open->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            // Clicking the chosen button ends the modal loop and returns Ask's answer.
            open->button(press)->click();
        });
        Answer answer = box.Ask(Prompt::Buttons::OkCancel, frmUpdater::CloseClientsWarning, "");
        EXPECT_EQ(answer, press == QMessageBox::Ok ? Answer::Ok : Answer::Cancel);
        EXPECT_EQ(shown.toStdString(), frmUpdater::CloseClientsWarning);
    }
}

// These install tests start with the demo installer already downloaded as setup.bin and an offer
// of 6.4.0, so Install is shown after load.
class UpdaterInstall : public UpdaterWindow {
protected:
    void SetUp() override
    {
        VersionFile("6.4.0", "100000");
        test::CopyFile(test::DemoSetup(), app.File("setup.bin"));
    }
};

// With no client holding lstub.exe, nothing is asked. The installer is started once with the
// folder as its /DIR= argument, and the window unloads.
TEST_F(UpdaterInstall, InstallWithoutARunningClientStartsTheInstallerAndUnloads)
{
    auto form = Form();
    form->Form_Load();
    ASSERT_TRUE(form->btnInstall->isVisible());
    form->btnInstall->click();
    EXPECT_TRUE(prompt.asked.empty());
    ASSERT_EQ(installer.calls.size(), 1u);
    EXPECT_EQ(installer.calls[0].program, app.File("setup.bin"));
    EXPECT_EQ(installer.calls[0].arguments, std::vector<std::string>{"/DIR=" + app.Path()});
    EXPECT_TRUE(form->Unloaded());
    EXPECT_EQ(unloads, 1);
}

TEST_F(UpdaterInstall, RunningClientIsEndedAfterOkOrKeptOnCancel)
{
    // Cancel runs first so its client survives for the checks. The shared prompt and installer
    // records are cleared for each round.
    for (Answer answer : {Answer::Cancel, Answer::Ok}) {
        test::RunningClient client(app.Path());
        ASSERT_TRUE(client.Started());
        prompt.asked.clear();
        prompt.Push(answer);
        installer.calls.clear();
        auto form = Form();
        form->Form_Load();
        form->btnInstall->click();
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_EQ(prompt.asked[0].buttons, Prompt::Buttons::OkCancel);
        EXPECT_EQ(prompt.asked[0].text, frmUpdater::CloseClientsWarning);
        if (answer == Answer::Cancel) {
            EXPECT_TRUE(client.Running());
            EXPECT_TRUE(installer.calls.empty());
            EXPECT_FALSE(form->Unloaded());
            EXPECT_TRUE(form->btnInstall->isVisible());
            EXPECT_TRUE(test::Exists(app.File("setup.bin")));
            form->close();
        } else {
            // The client may take a while to exit after the window ends it, so the test waits
            // before checking.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !client.Running(); }, test::Patience));
            ASSERT_EQ(installer.calls.size(), 1u);
            EXPECT_TRUE(form->Unloaded());
        }
    }
}

TEST_F(UpdaterInstall, ASecondInstallDuringTheWaitStartsNothing)
{
    test::RunningClient client(app.Path());
    ASSERT_TRUE(client.Started());
    prompt.Push(Answer::Ok);
    auto form = Form();
    form->Form_Load();
    // While the first click waits for the answer, Install is clicked again.
    int nested = 0;
    // The hook fires while the first click is asking. It clicks Install again only on its first
    // call, so a nested question would not recurse.
    prompt.onAsk = [&](const ScriptedPrompt::Question&) {
        if (nested++ == 0)
            form->btnInstall->click();
    };
    form->btnInstall->click();
    // The nested click must neither ask a second question nor start a second installer.
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(installer.calls.size(), 1u);
    EXPECT_TRUE(form->Unloaded());
    // Once started, never again.
    form->btnInstall->click();
    EXPECT_EQ(installer.calls.size(), 1u);
}

TEST_F(UpdaterInstall, FileHeldByAnotherProgramBringsTheWarningBackUntilCancel)
{
    // A process of another name keeps the client file open: nothing of that name is left to end.
    QProcess holder;
    // The shell opens the client file on descriptor 3 and then execs sleep, which inherits the
    // descriptor. The file stays in use under a process that is not named lstub.exe.
    holder.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; exec sleep 600"), QString::fromStdString(app.File("lstub.exe"))});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return CFileSupport::IsFileInUse(app.File("lstub.exe")); }, test::Patience));
    // Each Ok leads to an attempt to end clients that finds none, so the file is still in use and
    // the warning returns. The third answer, Cancel, stops the loop.
    prompt.Push(Answer::Ok);
    prompt.Push(Answer::Ok);
    prompt.Push(Answer::Cancel);
    auto form = Form();
    form->SetClientEndTimeout(300);
    form->Form_Load();
    form->btnInstall->click();
    EXPECT_EQ(prompt.asked.size(), 3u);
    EXPECT_TRUE(installer.calls.empty());
    EXPECT_FALSE(form->Unloaded());
    EXPECT_TRUE(form->btnInstall->isVisible());
    // The window must not have ended a process of another name.
    EXPECT_EQ(holder.state(), QProcess::Running);
    holder.kill();
    holder.waitForFinished();
    form->close();
}

// No startInstaller is set, so the window uses its own launcher.
TEST_F(UpdaterInstall, InstallerThatCannotStartKeepsTheWindowOpen)
{
    // The real launcher, with an update file that is no program.
    UpdaterOptions options;
    options.applicationFolder = app.Path();
    options.prompt = &prompt;
    options.allowUnsignedUpdates = true;
    // The downloaded installer is overwritten with text, so the launch attempt fails.
    WriteFile(app.File("setup.bin"), "this is not a program\n");
    frmUpdater form(options);
    form.Form_Load();
    form.btnInstall->click();
    EXPECT_FALSE(form.Unloaded());
    // The status must begin with LaunchFailedText and add some detail after it.
    EXPECT_EQ(Status(form).rfind(frmUpdater::LaunchFailedText, 0), 0u) << Status(form);
    EXPECT_GT(Status(form).size(), std::string(frmUpdater::LaunchFailedText).size());
    EXPECT_TRUE(form.btnInstall->isVisible());
    // Made executable by its owner on the way.
    EXPECT_NE(std::filesystem::status(app.File("setup.bin")).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    form.close();
}

} // namespace
} // namespace lumo
