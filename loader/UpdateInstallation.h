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
    void ProcessUpdateFile(const std::string& sFileName);
    // Removes the package's copy in the Windows folder, if there is one.
    void CleanUpCabs();

    // The package's file name (Version & ".cab"); empty until ProcessUpdateFile has run.
    const std::string& CabName() const { return m_cabName; }
    std::string PackageFolder() const;

private:
    std::string m_programFolder;
    std::string m_windowsDir;
    std::string m_systemDir;
    Prompt& m_prompt;
    std::string m_cabName;
};

} // namespace lumo
