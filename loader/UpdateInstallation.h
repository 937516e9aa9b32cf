#pragma once
// Installing a downloaded update package: the cabinet named after the server's "Version", its file
// list lsetup.lst, and the listed files extracted, replaced and registered one by one.
#include <string>

namespace lumo {

class Prompt;

class UpdateInstallation {
public:
    // programFolder without a trailing separator; windowsDir and systemDir with one.
    UpdateInstallation(std::string programFolder, std::string windowsDir, std::string systemDir,
                       Prompt& prompt);

    // Installs the package at sFileName (the downloaded file, which is moved into the package
    // folder). Nothing is reported; a step that fails ends the installation or skips one entry.
    // While the files are being installed a marker (CabName + ".installing") lies beside the
    // package, so that an installation cut short by the loader's end is known at the next start.
    void ProcessUpdateFile(const std::string& sFileName);
    // Finishes an installation that the loader did not live to finish (the marker is still there):
    // the package left in the package folder is installed again, once it matches the Size and
    // SHA256 that the stored version file announces for it; without a match the marker is dropped
    // and nothing is installed. A library that the interrupted run may have installed but not
    // registered (its installed version equals the packaged one) is registered again. Returns
    // true when an installation was finished.
    bool ResumeInterruptedInstallation();
    // Removes the package's copy in the Windows folder, if there is one.
    void CleanUpCabs();

    // The package's file name (Version & ".cab"); empty until ProcessUpdateFile has run.
    const std::string& CabName() const { return m_cabName; }
    std::string PackageFolder() const;

private:
    // Installs the entries of the package already in the package folder (steps after the move).
    void InstallPackage(bool resuming);
    std::string MarkerPath(const std::string& cabName) const;

    std::string m_programFolder;
    std::string m_windowsDir;
    std::string m_systemDir;
    Prompt& m_prompt;
    std::string m_cabName;
};

} // namespace lumo
