#pragma once
// The loader's splash window: start-up, the single-instance rule, the browser-control swap, the
// version check and update decision, the update download and installation, the category list, and
// the start of the chat client.
#include "CFileSupport.h"
#include "PackageDigest.h"
#include "Prompt.h"
#include "UpdateInstallation.h"
#include "Variant.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;
class QLockFile;
class QProgressBar;
class QPushButton;
class QTimer;

namespace lumo {

class ctlHTTPDownload;
class VersionFileTrust;

// How a loader window is set up; the defaults are the program's.
struct LoaderOptions {
    // Folder holding lstub.exe and the files the loader writes; ClientFolder() when empty (the
    // executable's folder, unless it is a system folder or a setting names another).
    std::string programFolder;
    // Update server address ("https://host[:port]" or "http://host[:port]"); the setting's default when empty.
    std::string updateServer;
    // The user id sent with the version request; read from the client's settings when unset.
    std::optional<std::string> userId;
    // Answers the loader's questions; message boxes on this window when null.
    Prompt* prompt = nullptr;
    // Major version of the shell library. The library does not exist on this platform, so the
    // default reports none and the browser-control swap is skipped.
    std::function<std::optional<long>()> shellLibraryVersion;
    // Lock file of the single-instance rule; a per-user runtime file for the program folder
    // when empty.
    QString instanceLockPath;
    // The publisher's public key and whether unsigned updates are accepted; the settings
    // "UpdatePublicKey" and "AllowUnsignedUpdates", read when the window is created, when unset.
    std::optional<std::string> updatePublicKey;
    std::optional<bool> allowUnsignedUpdates;
};

// What the user is told when a downloaded package fails its check.
inline constexpr const char* PackageRefusedText =
    "The update package could not be verified. It was deleted and the update was not installed.";

class frmLoader : public QWidget {
    Q_OBJECT

public:
    using Options = LoaderOptions;


    explicit frmLoader(Options options = {}, QWidget* parent = nullptr);
    // Termination: removes the package's copy in the Windows folder when a package was processed.
    ~frmLoader() override;

    // The window's Load event. False when another copy of the loader runs: the window is closed
    // and nothing else happens.
    bool Form_Load();
    // Starts the client without waiting for it and schedules the window's end.
    void LoadClient();
    void CleanUpCabs();
    void ProcessUpdateFile(const std::string& sFileName);

    // Controls.
    QLabel* Image1 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QGroupBox* fraUpdater = nullptr;
    QProgressBar* pbrStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnCancel = nullptr;
    ctlHTTPDownload* objHTTP = nullptr;
    QTimer* tmrDNS = nullptr;
    QTimer* tmrUnload = nullptr;

    // Window state, readable for the program's own checks and tests.
    const std::string& WindowsDir() const { return m_windowsDir; }
    const std::string& SystemDir() const { return m_systemDir; }
    const VS_FIXEDFILEINFO& ClientVersion() const { return m_clientVersion; }
    const std::string& VersionInfoKey() const { return m_versionInfoKey; }
    const std::string& UpdateKey() const { return m_updateKey; }
    bool UpdateActive() const { return m_updateActive; }
    const std::string& UpdateFilePath() const { return m_updateFilePath; }
    std::string CabName() const;
    // True once the window has closed (tmrUnload) or gave way to another copy.
    bool Unloaded() const { return m_unloaded; }

    static constexpr int DefaultDNSInterval = 6000;
    static constexpr int DefaultUnloadInterval = 1;

signals:
    // LoadClient tried to start the client; `started` tells whether the process could be started.
    void ClientLaunched(bool started);
    // The window has closed; the program ends here.
    void Unload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void SendVersionRequest();
    void ShowUpdater();
    std::string File(const char* name) const;
    bool MoveFileReplacing(const std::string& from, const std::string& to) const;
    // Finishes the installation of an earlier run that ended in the middle of it (see
    // UpdateInstallation::ResumeInterruptedInstallation).
    void ResumeInterruptedInstallation();
    void DownloadFailed(const std::string& vKey);
    void VersionInfoArrived(const std::string& path);
    // The downloaded package failed its check: it is deleted, the user is told, the client starts.
    void PackageRefused(const std::string& path, const std::string& reason);
    // Ends the package download, if one runs, without asking anything.
    void AbandonUpdateDownload();

    void objHTTP_TransferComplete(const Variant& vData, std::int32_t ContentType, const std::string& vKey);
    void objHTTP_TransferError(const std::string& sText, const std::string& vKey);
    void objHTTP_Error(std::int16_t Number, const std::string& Description, std::int32_t Scode,
                       const std::string& Source, const std::string& HelpFile, std::int32_t HelpContext,
                       bool CancelDisplay, const std::string& vKey);
    void objHTTP_OnBeforeNavigate(const std::string& vKey);
    void objHTTP_OnDataReceived(const std::string& vKey);
    void objHTTP_OnRedirectResponse(const Variant& sHost, const std::string& sFilePath,
                                    const std::string& vKey, const std::string& vNewKey);
    void objHTTP_OnTransferState(std::int32_t NewState, const std::string& vKey);
    void btnCancel_Click();
    void tmrDNS_Timer();
    void tmrUnload_Timer();

    Options m_options;
    std::unique_ptr<MessageBoxPrompt> m_ownPrompt;
    Prompt* m_prompt = nullptr;
    std::unique_ptr<QLockFile> m_instanceLock;
    std::unique_ptr<UpdateInstallation> m_installation;
    std::unique_ptr<VersionFileTrust> m_trust;

    std::string m_programFolder;
    std::string m_windowsDir;
    std::string m_systemDir;
    VS_FIXEDFILEINFO m_clientVersion{};
    std::string m_versionInfoKey;
    std::string m_updateKey;
    bool m_updateActive = false;
    std::string m_updateFilePath;
    // The package's announced length and hash; none only for an unsigned offer that lacks them.
    std::optional<PackageDigest> m_package;
    bool m_unloaded = false;
    bool m_clientLaunched = false;
};

} // namespace lumo
