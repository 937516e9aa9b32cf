/*
 * Sets up the updater window tests' shared fixtures. A Qt widget environment is registered with
 * gtest before any test runs. AppFolder builds a temporary application folder holding a copy of
 * the built demo client and a small lconfig.ini. RunningClient launches that client as a child
 * process and counts it as started once its image file shows in use. The remaining helpers read
 * the window's status bar and panel text back, converted from UTF-8 with Utf8ToAnsi.
 */
#include "UpdaterTestSupport.h"

#include "CFileSupport.h"
#include "WidgetTestEnvironment.h"
#include "CodePage.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <filesystem>

namespace lumo::test {

namespace {

// Registering during static initialisation puts the environment in place before any test runs;
// gtest owns the object from here on.
const auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetTestEnvironment("updater_tests", QStringLiteral("LUpdater")));

} // namespace

AppFolder::AppFolder()
{
    // The folder name has a space in it, so every path built from Path() carries one.
    m_path = m_root.filePath(QStringLiteral("Lumo Chat")).toStdString();
    std::filesystem::create_directories(m_path);
    // nginx workers (nobody, when the tests run as root) read the folders the tests serve.
    std::filesystem::permissions(m_root.path().toStdString(),
                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    // ClientVersion and RunningClient both rely on this copy of the built client under the name
    // lstub.exe.
    CopyFile(BuiltFile("lstub"), File("lstub.exe"));
    WriteFile(File("lconfig.ini"), "[CurrentSettings]\r\nRoomListVer=3\r\n");
}

std::string AppFolder::ClientVersion() const
{
    VS_FIXEDFILEINFO info{};
    // If ReadFileVersion fails, the result is "none" rather than an empty or zeroed version.
    return CFileSupport::ReadFileVersion(File("lstub.exe"), info) ? info.FileVersionText() : "none";
}

RunningClient::RunningClient(const std::string& folder) : m_image(folder + "/lstub.exe")
{
    m_process.setWorkingDirectory(QString::fromStdString(folder));
    m_process.start(QString::fromStdString(m_image), {QStringLiteral("--wait")});
    // A client that does not come up fails the test's own check of Started().
    if (m_process.waitForStarted(Patience) && !QTest::qWaitFor([this] { return Started(); }, Patience))
        ADD_FAILURE() << "the demo client did not start";
}

void RunningClient::Stop()
{
    // Stop runs both when called and from the destructor; once the process has ended, this check
    // makes any later call do nothing.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(Patience);
    }
}

bool RunningClient::Running() const { return m_process.state() == QProcess::Running; }

// Process state alone would count a launched process as running before it holds its image.
bool RunningClient::Started() const { return CFileSupport::IsFileInUse(m_image); }

std::string Status(const frmUpdater& form) { return Utf8ToAnsi(form.sbrStatus->currentMessage().toStdString()); }

std::string Panel(const frmUpdater& form) { return Utf8ToAnsi(form.tInfo->toPlainText().toStdString()); }

// The path comes from the build through the UPDATER_TEST_DEMO_SETUP macro.
std::string DemoSetup() { return UPDATER_TEST_DEMO_SETUP; }

} // namespace lumo::test
