/*
 * Makes the downloaded installer executable by its owner when it is not, then starts it as a
 * detached process whose working directory is the installer's own folder. Each argument is passed
 * as a separate element. On any failure it returns false and puts the system's error text in
 * reason; on success reason is left as it was.
 */
#include "InstallerLauncher.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace lumo {

bool LaunchInstaller(const std::string& program, const std::vector<std::string>& arguments, std::string& reason)
{
    struct stat info {};
    // A missing or unreachable program fails here, before any mode change or start is tried.
    if (::stat(program.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // A download arrives without modes; the owner may run what the owner fetched.
    if ((info.st_mode & S_IXUSR) == 0 && ::chmod(program.c_str(), info.st_mode | S_IXUSR) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    QStringList args;
    for (const std::string& argument : arguments)
        args << QString::fromStdString(argument);
    // startDetached runs the child independently, so this local QProcess can go out of scope
    // without ending the installer.
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(args);
    process.setWorkingDirectory(QFileInfo(QString::fromStdString(program)).absolutePath());
    if (process.startDetached())
        return true;
    reason = process.errorString().toStdString();
    return false;
}

} // namespace lumo
