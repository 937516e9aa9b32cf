/*
 * File helpers for the loader's tests: they check that a path exists, copy a file and create the
 * target folder first, build a cabinet by running gcab over a staged copy of each member, and give
 * the path of a built program chosen by a fixed name.
 */
#include "LoaderTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumo::test {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

void CopyFile(const std::string& from, const std::string& to)
{
    // The target's folders are created first, so a copy into a new subfolder such as
    // app/skins/blue still works; a file already at the target is overwritten.
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

int MakeCab(const std::string& cabPath, const std::vector<std::pair<std::string, std::string>>& members,
            std::string& error)
{
    // gcab names each member after its file, so the members are staged under their names.
    QTemporaryDir stage;
    if (!stage.isValid()) {
        error = "no staging folder";
        return -1;
    }
    QStringList args{QStringLiteral("-c"), QString::fromStdString(cabPath)};
    for (const auto& [name, source] : members) {
        // A backslash in a cabinet name becomes '/', so "sub\\x" is staged as sub/x and passed to
        // gcab as a relative path that keeps its folder.
        QString relative = QString::fromStdString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString staged = stage.filePath(relative);
        QDir().mkpath(QFileInfo(staged).absolutePath());
        // QFile::copy refuses to overwrite an existing file, so a staged copy left under the same
        // relative path is removed first.
        QFile::remove(staged);
        if (!QFile::copy(QString::fromStdString(source), staged)) {
            error = "cannot stage " + source;
            return -1;
        }
        args << relative;
    }
    QProcess gcab;
    // gcab runs inside the staging folder, so it finds each relative name in args and stores it
    // without the staging path.
    gcab.setWorkingDirectory(stage.path());
    gcab.start(QStringLiteral("gcab"), args);
    // The wait lasts at most 60 seconds; a gcab that hangs or never starts gives -1.
    if (!gcab.waitForFinished(60000)) {
        error = "gcab did not finish";
        return -1;
    }
    error = gcab.readAllStandardError().toStdString();
    // A crash gives -1 instead of an exit code; a normal exit gives gcab's own code, which is 0 on
    // success.
    return gcab.exitStatus() == QProcess::NormalExit ? gcab.exitCode() : -1;
}

// Each known name maps to a path compiled in as a macro; "lchat" is known only when its macro is
// defined, and any other name throws.
std::string BuiltFile(const char* which)
{
    std::string name(which);
    if (name == "lstub")
        return LOADER_TEST_LSTUB;
    if (name == "lstub_new")
        return LOADER_TEST_LSTUB_NEW;
    if (name == "regdemo_old")
        return LOADER_TEST_REGDEMO_OLD;
    if (name == "regdemo_new")
        return LOADER_TEST_REGDEMO_NEW;
#ifdef LOADER_TEST_LCHAT
    if (name == "lchat")
        return LOADER_TEST_LCHAT;
#endif
    throw std::runtime_error("unknown built file " + name);
}

} // namespace lumo::test
