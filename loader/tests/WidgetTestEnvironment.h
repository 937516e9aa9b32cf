#pragma once
// One QApplication for a whole widget test program, with the user's settings (and the accepted
// update serial among them) kept in a folder of the run.
#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lumo::test {

class WidgetTestEnvironment : public ::testing::Environment {
public:
    WidgetTestEnvironment(std::string programName, QString applicationName)
        : m_programName(std::move(programName)), m_applicationName(std::move(applicationName))
    {
    }
    void SetUp() override
    {
        m_argv[0] = m_programName.data();
        app = std::make_unique<QApplication>(m_argc, m_argv);
        QCoreApplication::setApplicationName(m_applicationName);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    }
    void TearDown() override { app.reset(); }

    std::unique_ptr<QApplication> app;
    QTemporaryDir settingsFolder;

private:
    // QApplication keeps references to argc and argv for its whole life.
    std::string m_programName;
    QString m_applicationName;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
};

} // namespace lumo::test
