#include "UpdateInstallation.h"

#include "CFileSupport.h"
#include "FileIO.h"
#include "LumoError.h"
#include "PackageDigest.h"
#include "ProgramFolder.h"
#include "Prompt.h"
#include "UpdatePackage.h"
#include "ini.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace lumo {

namespace {

const char* const VersionInfoFile = "lverinfo.ini";
const char* const FileListName = "lsetup.lst";

// Read-only files can be replaced once their attributes are cleared; "normal" and "archive" both
// mean a file its owner may write.
void MakeWritable(const std::string& path)
{
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

} // namespace

UpdateInstallation::UpdateInstallation(std::string programFolder, std::string windowsDir,
                                       std::string systemDir, Prompt& prompt)
    : m_programFolder(std::move(programFolder)), m_windowsDir(std::move(windowsDir)),
      m_systemDir(std::move(systemDir)), m_prompt(prompt)
{
}

std::string UpdateInstallation::PackageFolder() const { return JoinPath(m_programFolder, "Temp"); }

std::string UpdateInstallation::MarkerPath(const std::string& cabName) const
{
    return JoinPath(PackageFolder(), cabName + ".installing");
}

void UpdateInstallation::CleanUpCabs()
{
    if (m_cabName.empty() || m_windowsDir.empty())
        return;
    std::string copy = JoinPath(m_windowsDir, m_cabName);
    if (CFileSupport::FileExists(copy)) {
        std::error_code ec;
        std::filesystem::remove(copy, ec);
    }
}

void UpdateInstallation::ProcessUpdateFile(const std::string& sFileName)
{
    std::string version =
        ReadIniString("LumoChat6", "Version", "6.4.0.0", JoinPath(m_programFolder, VersionInfoFile));
    // The version becomes a file name; one that could name another place installs nothing.
    if (!IsSafeFileName(version))
        return;
    m_cabName = version + ".cab";

    CleanUpCabs();

    std::error_code ec;
    const std::string packageFolder = PackageFolder();
    const std::string cabPath = JoinPath(packageFolder, m_cabName);
    const std::string listPath = JoinPath(packageFolder, FileListName);
    if (CFileSupport::DirectoryExists(packageFolder)) {
        std::filesystem::remove(cabPath, ec);
        std::filesystem::remove(listPath, ec);
    } else {
        std::filesystem::create_directories(packageFolder, ec);
    }

    if (std::rename(sFileName.c_str(), cabPath.c_str()) != 0) {
        // A move across file systems is a copy and a delete, as MoveFile does it.
        std::filesystem::copy_file(sFileName, cabPath, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return;
        std::filesystem::remove(sFileName, ec);
    }

    // From here on an end of the loader leaves files of both versions behind: the marker tells
    // the next start to finish the installation.
    if (!FileIO::ReplaceFile(MarkerPath(m_cabName), m_cabName))
        return;
    InstallPackage(false);
}

bool UpdateInstallation::ResumeInterruptedInstallation()
{
    const std::string verInfo = JoinPath(m_programFolder, VersionInfoFile);
    std::string version = ReadIniString("LumoChat6", "Version", "6.4.0.0", verInfo);
    if (!IsSafeFileName(version))
        return false;
    const std::string cabName = version + ".cab";
    const std::string marker = MarkerPath(cabName);
    if (!CFileSupport::FileExists(marker))
        return false;
    // Only the package that the verified version file announces is opened again.
    std::optional<PackageDigest> announced = PackageDigest::Parse(ReadIniString(version, "Size", "", verInfo),
                                                                  ReadIniString(version, "SHA256", "", verInfo));
    std::string reason;
    if (!announced || !announced->Matches(JoinPath(PackageFolder(), cabName), reason)) {
        std::error_code ec;
        std::filesystem::remove(marker, ec);
        return false;
    }
    m_cabName = cabName;
    InstallPackage(true);
    return true;
}

void UpdateInstallation::InstallPackage(bool resuming)
{
    // Whatever ends the installation from here (a missing list, the user's Cancel, the last entry)
    // ends it for good: only the loader's own end leaves the marker.
    struct MarkerRemoval {
        std::string path;
        ~MarkerRemoval()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } markerRemoval{MarkerPath(m_cabName)};

    const std::string packageFolder = PackageFolder();
    const std::string listPath = JoinPath(packageFolder, FileListName);
    const std::string sourceFolder = packageFolder + "/";
    ExtractFileFromCab(m_cabName, std::string("@") + FileListName, listPath, 1, sourceFolder);
    if (!CFileSupport::FileExists(listPath))
        return;

    // The record of the installed file's version is kept from one entry to the next, so a file
    // without a version is compared with whatever the previous entry read.
    VS_FIXEDFILEINFO installed{};
    for (const FileListEntry& entry : ReadFileList(listPath)) {
        const std::string& key = entry.name;
        const std::vector<std::string>& fields = entry.fields;
        std::optional<std::string> folder =
            DestinationFolder(fields[1], m_programFolder, m_systemDir, m_windowsDir);
        if (!folder)
            continue;
        const std::string target = *folder + key;

        const bool existed = CFileSupport::FileExists(target);
        if (existed) {
            while (CFileSupport::IsFileInUse(target)) {
                Prompt::Answer answer = m_prompt.Ask(
                    Prompt::Buttons::RetryCancel,
                    key + " is being used by another application. " +
                        "Please close the application using this file before retrying.\r\n" +
                        "Or you may cancel installing this update.",
                    "File is in user");
                if (answer != Prompt::Answer::Retry)
                    return;
            }
            CFileSupport::ReadFileVersion(target, installed);
            MakeWritable(target);
        }

        const ReplaceMode mode = ReplaceModeOf(fields[4]);
        int comparison = 0;
        if (existed && mode == ReplaceMode::ByVersion) {
            try {
                comparison = CFileSupport::CompareVersion(fields[0], installed);
            } catch (const LumoError&) {
                continue; // a version that is not a number: the installed file is kept
            }
        }
        if (!ShouldInstall(mode, existed, comparison)) {
            // The interrupted run may have installed this very version and ended before (or while)
            // registering it; registering again is harmless, a library left unregistered is not.
            if (resuming && existed && mode == ReplaceMode::ByVersion && comparison == 0 &&
                WantsRegistration(fields[2]))
                DLLSelfRegister(target);
            continue;
        }
        // The packaged file takes the installed one's place only once it has been extracted whole:
        // an entry whose member is missing or damaged leaves the installed file as it was.
        if (!ExtractFileFromCab(m_cabName, "@" + key, target, 1, sourceFolder))
            continue;
        SetInstalledAttributes(target);
        if (WantsRegistration(fields[2]))
            DLLSelfRegister(target);
    }
}

} // namespace lumo
