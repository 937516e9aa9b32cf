#pragma once
// The updater's window: the installed client's version, the version check, the offered full
// version with its download (stop and resume), ending running copies of the client, and the start
// of the downloaded installer.
#include "CFileSupport.h"
#include "PackageDigest.h"
#include "Prompt.h"
#include "Variant.h"
#include "modUpdater.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTextEdit;

namespace lumo {

class ctlHTTPDownload;
class VersionFileTrust;

struct UpdaterOptions {
    // Folder of lstub.exe and of the files the updater reads and writes; ClientFolder() when empty
    // (the executable's folder, unless it is a system folder or a setting names another).
    std::string applicationFolder;
    // Update server address ("https://host[:port]" or "http://host[:port]"); the setting when empty.
    std::string updateServer;
    // Answers the warning box; message boxes on this window when null.
    Prompt* prompt = nullptr;
    // Starts the installer; the real launcher when empty.
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)> startInstaller;
    // The publisher's public key and whether unsigned updates are accepted; the settings
    // "UpdatePublicKey" and "AllowUnsignedUpdates", read when the window is created, when unset.
    std::optional<std::string> updatePublicKey;
    std::optional<bool> allowUnsignedUpdates;
};

class frmUpdater : public QWidget {
    Q_OBJECT

public:
    explicit frmUpdater(UpdaterOptions options = {}, QWidget* parent = nullptr);
    ~frmUpdater() override;

    // The window's Load event: shows the window, reads the version information and the Auto
    // Install setting.
    bool Form_Load();
    void RefreshVersionInfo(bool IsStartup);

    // Controls.
    ctlHTTPDownload* objHTTP = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* lblVersion = nullptr;
    QTextEdit* tInfo = nullptr;
    QPushButton* btnCheckForUpdate = nullptr;
    QPushButton* btnResume = nullptr;
    QPushButton* btnInstall = nullptr;
    QCheckBox* chkAuto = nullptr;
    QPushButton* btnUpdate = nullptr;
    QProgressBar* pbrStatus = nullptr;
    QStatusBar* sbrStatus = nullptr;

    // Window state.
    const std::string& CurrentKey() const { return m_currentKey; }
    std::int32_t UpdateFileSize() const { return m_updateFileSize; }
    bool Unloaded() const { return m_unloaded; }

    // How long the client file may stay in use after the warning box was answered OK before it is
    // asked again (10 s), and how long a client gets to end before it is killed (5 s).
    static constexpr int DefaultClientEndTimeout = 10000;
    void SetClientEndTimeout(int milliseconds) { m_clientEndTimeout = milliseconds; }
    void SetKillGrace(int milliseconds) { m_killGrace = milliseconds; }

    static constexpr const char* CloseClientsWarning =
        "Please close all running copies of LumoChat, then click Ok to continue updating LumoChat";
    static constexpr const char* LaunchFailedText = "The installer could not be started: ";
    static constexpr const char* VersionInfoRefusedText = "The update information could not be verified.";
    static constexpr const char* PackageRefusedText = "The downloaded update could not be verified and was deleted.";

signals:
    // The window has unloaded; the program ends here.
    void Unload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    std::string File(const std::string& name) const;
    void SetStatus(const std::string& text);
    void SetBar(std::int64_t percent);
    void WritePanel(const std::string& headline, const std::string& displayVersion);

    void btnCheckForUpdate_Click();
    void btnUpdate_Click();
    void btnResume_Click();
    void btnInstall_Click();
    void StartDownload(const char* tag);
    void StopDownload();

    // The version page arrived: stored as lverinfo.ini, then shown.
    void VersionInfoArrived(const std::string& text);
    // The download is whole in its .tmp file: it becomes the update file.
    bool DownloadFinished(const std::string& tempPath);
    // Ends running clients (asking first) and starts the installer; false leaves the window open.
    bool InstallUpdate(bool silent);
    bool EndRunningClients();
    bool StartInstaller(const std::vector<std::string>& arguments);
    // The announced length and hash of the offer's installer; false (with the refusal shown) when
    // the offer has none and unsigned updates are not allowed. `package` stays empty for an
    // allowed unsigned offer without them.
    bool AnnouncedPackage(std::optional<PackageDigest>& package);
    // True when the installer file at `path` is what the offer announced; otherwise it is deleted,
    // the refusal is shown and Update is offered again.
    bool PackageVerified(const std::string& path, const std::optional<PackageDigest>& package);
    void PackageRefused(const std::string& path, const std::string& reason);

    bool IsDownload(const std::string& vKey) const;
    std::string TagOf(const std::string& vKey) const;

    void objHTTP_TransferComplete(const Variant& vData, std::int32_t ContentType, const std::string& vKey);
    void objHTTP_OnRedirectResponse(const Variant& sHost, const std::string& sFilePath, const std::string& vKey,
                                    const std::string& vNewKey);
    void objHTTP_TransferError(const std::string& sText, const std::string& vKey);
    void objHTTP_OnDataReceived(const std::string& vKey);
    void objHTTP_OnBeforeNavigate(const std::string& vKey);
    void objHTTP_Error(std::int16_t Number, const std::string& Description, std::int32_t Scode,
                       const std::string& Source, const std::string& HelpFile, std::int32_t HelpContext,
                       bool CancelDisplay, const std::string& vKey);

    UpdaterOptions m_options;
    std::unique_ptr<MessageBoxPrompt> m_ownPrompt;
    Prompt* m_prompt = nullptr;
    std::unique_ptr<VersionFileTrust> m_trust;
    std::string m_appFolder;
    // What the running download must come to; empty only for an allowed unsigned offer.
    std::optional<PackageDigest> m_package;

    std::string m_currentKey;
    std::int32_t m_updateFileSize = 0;
    std::string m_offerFileName;    // "Filename" of the last refresh, when usable
    std::string m_downloadFileName; // the update file of the running download, taken at its start
    std::string m_installFileName;  // the update file that Install runs
    bool m_downloading = false;   // a download of this window has not reported its end yet
    bool m_installing = false;    // inside the install step (its wait lets events run)
    bool m_installerStarted = false; // the installer of the last download was started
    bool m_unloaded = false;
    int m_clientEndTimeout = DefaultClientEndTimeout;
    int m_killGrace = DefaultKillGraceMs;
};

} // namespace lumo
