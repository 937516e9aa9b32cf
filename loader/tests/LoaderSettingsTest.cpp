/*
 * Tests that LoaderSettings::Read gathers the loader's configuration from per-user settings files
 * or built-in defaults, and that Apply hands the stored folders to CFileSupport. ReadUserId and
 * ClientFolder are checked in the same way. The fixture points QSettings at a fresh temporary
 * folder, so each case writes its own .conf files before reading.
 */
#include "LoaderSettings.h"

#include "CFileSupport.h"
#include "ClientFolder.h"
#include "LoaderTestSupport.h"
#include "ProgramFolder.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumo {
namespace {

// Every case reads from a configuration folder of its own.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Both formats are redirected, so whichever one the code under test opens, it never
        // reaches the real user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    void TearDown() override
    {
        // Apply changes CFileSupport's folders for the whole process, so they are cleared here to
        // keep later cases from seeing this case's values.
        CFileSupport::SetWindowsDir("");
        CFileSupport::SetSystemDir("");
    }
    std::string Conf(const char* application) const
    {
        // Gives the file QSettings uses for organization LumoChat and the named application, e.g.
        // Conf("Updates") is <dir>/LumoChat/Updates.conf.
        return dir.filePath(QStringLiteral("LumoChat/%1.conf").arg(QLatin1String(application))).toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(Settings, DefaultsWhenNothingIsStored)
{
    LoaderSettings s = LoaderSettings::Read();
    EXPECT_EQ(s.updateServer, QStringLiteral("https://updates.lumochat.invalid"));
    EXPECT_TRUE(s.windowsDir.isEmpty());
    EXPECT_TRUE(s.systemDir.isEmpty());
    EXPECT_EQ(s.updatePublicKey, QString::fromLatin1(BuiltInUpdatePublicKey())) << "the build's key";
    EXPECT_FALSE(s.allowUnsignedUpdates);
    EXPECT_EQ(ReadUserId(), "");
}

TEST_F(Settings, StoredValuesAreReadAndApplied)
{
    // The trailing slash is part of the stored value, and the checks after Apply expect it back
    // unchanged.
    std::string win = dir.filePath("win").toStdString() + "/";
    std::string sys = dir.filePath("sys").toStdString() + "/";
    test::WriteFile(Conf("lchat"), "[General]\nUpdateServer=http://127.0.0.1:8080\nWindowsDir=" + win +
                                       "\nSystemDir=" + sys +
                                       "\nUpdatePublicKey=RWSodegXPvtRRyk8bsKw5TSzRLafGdf9It2RNinzbwDURjz9uYfjHHck"
                                       "\nAllowUnsignedUpdates=true\n");
    // é is written as the UTF-8 bytes C3 A9, and ReadUserId must return the single byte E9.
    test::WriteFile(Conf("LumoChat"), "[Community]\nMK=caf\xC3\xA9 42\n");
    LoaderSettings s = LoaderSettings::Read();
    EXPECT_EQ(s.updateServer, QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(s.updatePublicKey, QStringLiteral("RWSodegXPvtRRyk8bsKw5TSzRLafGdf9It2RNinzbwDURjz9uYfjHHck"));
    EXPECT_TRUE(s.allowUnsignedUpdates);
    s.Apply();
    EXPECT_EQ(CFileSupport::GetWindowsDir(), win);
    EXPECT_EQ(CFileSupport::GetSystemDir(), sys);
    EXPECT_EQ(ReadUserId(), "caf\xE9 42") << "in the system's code page";
}

TEST_F(Settings, BlankServerFallsBackToTheDefault)
{
    // A value of only spaces counts as unset.
    test::WriteFile(Conf("lchat"), "[General]\nUpdateServer=  \n");
    EXPECT_EQ(LoaderSettings::Read().updateServer, QStringLiteral("https://updates.lumochat.invalid"));
}

// The client installation: the program's own folder when its user may write it (this test runs from
// the build tree), or the folder the shared setting names (made absolute and clean).
TEST_F(Settings, ClientFolderIsTheProgramFolderUnlessNamed)
{
    ASSERT_FALSE(ProgramFolderIsSystem());
    EXPECT_EQ(ClientFolder(), ProgramFolder());
    const std::string named = dir.filePath("clients/../client").toStdString();
    // The spaces and trailing slash are stripped and the .. segment resolved, so
    // clients/../client/ becomes <dir>/client.
    test::WriteFile(Conf("Updates"), "[General]\nClientFolder= " + named + "/ \n");
    EXPECT_EQ(ClientFolder(), dir.filePath("client").toStdString());
    test::WriteFile(Conf("Updates"), "[General]\nClientFolder=  \n");
    EXPECT_EQ(ClientFolder(), ProgramFolder()) << "a blank setting names nothing";
}

} // namespace
} // namespace lumo
