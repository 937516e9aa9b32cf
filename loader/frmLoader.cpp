/*
 * A small frameless window that starts the client after checking for updates. Form_Load takes a
 * lock per installation folder, finishes an interrupted installation, reads the client's version
 * and requests the version file. From then on the HTTP control's events drive the rest, matched to
 * downloads by the key stored for each and by the tag given to that key. The version file is
 * verified, DecideAfterVersionInfo picks the next download, the package is checked and installed,
 * and LoadClient starts the client once. tmrDNS starts the client when no transfer gets under way
 * in time, and tmrUnload closes the window after the launch.
 */
#include "frmLoader.h"

#include "BrowserControl.h"
#include "CFileSupport.h"
#include "ClientFolder.h"
#include "CodePage.h"
#include "LoaderSettings.h"
#include "LumoError.h"
#include "ProgramFolder.h"
#include "SplashPicture.h"
#include "UpdatePackage.h"
#include "VersionCheck.h"
#include "VersionFileTrust.h"
#include "ctlHTTPDownload.h"
#include "ini.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLockFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <filesystem>
#include <system_error>

namespace lumo {

namespace {

// 4815 x 3600 twips at 15 twips per pixel.
constexpr int WindowWidth = 321;
constexpr int WindowHeight = 240;

QString DefaultLockPath(const std::string& programFolder)
{
    // The lock lives in the runtime folder, or in the temporary folder when the platform has none.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // One copy per installation folder: the copies of one installation share its files.
    QByteArray id = QCryptographicHash::hash(QByteArray::fromStdString(programFolder),
                                             QCryptographicHash::Sha1).toHex().left(16);
    // The name takes the first 16 hex digits of the folder's SHA-1, so two installation folders
    // never share a lock, while two runs from one folder do.
    return runtime + QStringLiteral("/lchat-") + QString::fromLatin1(id) + QStringLiteral(".lock");
}

} // namespace

frmLoader::frmLoader(Options options, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_options(std::move(options))
{
    // Trailing separators are stripped, so "/opt/lumo//" becomes "/opt/lumo"; a lone "/" is kept
    // by the size check.
    m_programFolder = m_options.programFolder.empty() ? ClientFolder() : m_options.programFolder;
    while (m_programFolder.size() > 1 && CFileSupport::IsPathSeparator(m_programFolder.back()))
        m_programFolder.pop_back();
    // A prompt given in the options is used but not owned. Otherwise the window owns a message-box
    // prompt parented to itself.
    if (m_options.prompt) {
        m_prompt = m_options.prompt;
    } else {
        m_ownPrompt = std::make_unique<MessageBoxPrompt>(this);
        m_prompt = m_ownPrompt.get();
    }
    // Every host of the window gets the checks: the settings are read here, not by the program.
    const LoaderSettings settings = LoaderSettings::Read();
    // An option that is set wins over the stored setting even when it is empty, so an explicitly
    // empty key means no key at all.
    m_trust = std::make_unique<VersionFileTrust>(
        m_options.updatePublicKey.value_or(settings.updatePublicKey.toStdString()),
        m_options.allowUnsignedUpdates.value_or(settings.allowUnsignedUpdates), "lchat");
    BuildControls();
}

frmLoader::~frmLoader()
{
    // Cabinets are cleaned up only when an installation object exists and it names a cabinet.
    if (!CabName().empty())
        CleanUpCabs();
}

void frmLoader::BuildControls()
{
    setObjectName(QStringLiteral("frmLoader"));
    setWindowTitle(QStringLiteral("LumoChat"));
    setFixedSize(WindowWidth, WindowHeight);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, WindowWidth, WindowHeight);
    Image1->setPixmap(DrawSplashPicture(WindowWidth, WindowHeight));

    lblVersion = new QLabel(QStringLiteral("Version:"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    QFont versionFont(QStringLiteral("Arial"));
    versionFont.setPointSizeF(9.75);
    versionFont.setBold(true);
    lblVersion->setFont(versionFont);
    lblVersion->setAttribute(Qt::WA_TranslucentBackground);
    lblVersion->setStyleSheet(QStringLiteral("color: #c8dcff; background: transparent;"));
    lblVersion->setGeometry(16, 160, 200, 18);

    lblCopyright = new QLabel(this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCopyright->setAttribute(Qt::WA_TranslucentBackground);
    lblCopyright->setStyleSheet(QStringLiteral("color: white; background: transparent; font-size: 8pt;"));
    lblCopyright->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lblCopyright->setGeometry(16, 178, WindowWidth - 32, 56);

    fraUpdater = new QGroupBox(QStringLiteral("Downloading Update"), this);
    fraUpdater->setObjectName(QStringLiteral("fraUpdater"));
    fraUpdater->setStyleSheet(QStringLiteral(
        "QGroupBox { color: white; background: #101830; border: 1px solid #5a78b4; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
        "QLabel { color: white; background: transparent; }"));
    fraUpdater->setGeometry(8, 176, WindowWidth - 16, 60);
    pbrStatus = new QProgressBar(fraUpdater);
    pbrStatus->setObjectName(QStringLiteral("pbrStatus"));
    pbrStatus->setRange(0, 100);
    pbrStatus->setValue(0);
    pbrStatus->setGeometry(8, 16, WindowWidth - 32, 16);
    lblStatus = new QLabel(fraUpdater);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(8, 36, 200, 18);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), fraUpdater);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(WindowWidth - 16 - 80, 34, 72, 22);
    fraUpdater->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });

    objHTTP = new ctlHTTPDownload(this);
    objHTTP->setObjectName(QStringLiteral("objHTTP"));
    // Direct connections run each handler inside the control's emission, so a key cleared or
    // replaced in a handler is seen by the control's very next event.
    connect(objHTTP, &ctlHTTPDownload::TransferComplete, this, &frmLoader::objHTTP_TransferComplete,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnRedirectResponse, this, &frmLoader::objHTTP_OnRedirectResponse,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::TransferError, this, &frmLoader::objHTTP_TransferError,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnDataReceived, this, &frmLoader::objHTTP_OnDataReceived,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnBeforeNavigate, this, &frmLoader::objHTTP_OnBeforeNavigate,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::Error, this, &frmLoader::objHTTP_Error, Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnTransferState, this, &frmLoader::objHTTP_OnTransferState,
            Qt::DirectConnection);

    tmrDNS = new QTimer(this);
    tmrDNS->setObjectName(QStringLiteral("tmrDNS"));
    // tmrDNS is a deadline for the first transfer. OnTransferState stops it when a transfer
    // reaches state 1, and when it fires first, the client is started without waiting.
    tmrDNS->setInterval(DefaultDNSInterval);
    connect(tmrDNS, &QTimer::timeout, this, [this] { tmrDNS_Timer(); });
    tmrUnload = new QTimer(this);
    tmrUnload->setObjectName(QStringLiteral("tmrUnload"));
    // tmrUnload is started by LoadClient and closes the window when it fires.
    tmrUnload->setInterval(DefaultUnloadInterval);
    connect(tmrUnload, &QTimer::timeout, this, [this] { tmrUnload_Timer(); });
}

std::string frmLoader::File(const char* name) const { return JoinPath(m_programFolder, name); }

std::string frmLoader::CabName() const { return m_installation ? m_installation->CabName() : std::string(); }

bool frmLoader::Form_Load()
{
    m_windowsDir = CFileSupport::GetWindowsDir();
    m_systemDir = CFileSupport::GetSystemDir();

    lblCopyright->setText(QStringLiteral("\nCopyright \u00A9 2026 LumoChat\nAll rights reserved."));

    // Unless the options name a lock path, one derived from the installation folder is used.
    QString lockPath = m_options.instanceLockPath.isEmpty() ? DefaultLockPath(m_programFolder)
                                                            : m_options.instanceLockPath;
    m_instanceLock = std::make_unique<QLockFile>(lockPath);
    m_instanceLock->setStaleLockTime(0); // held for the loader's whole life, never stale by age
    // When another run holds the lock, this window closes at once and reports false, so it neither
    // checks for updates nor starts a second client.
    if (!m_instanceLock->tryLock(0)) {
        m_instanceLock.reset();
        close();
        return false;
    }

    // The window is shown before the browser control is selected and any interrupted installation
    // is resumed.
    show();

    SelectBrowserControl(m_programFolder, m_options.shellLibraryVersion ? m_options.shellLibraryVersion()
                                                                        : std::nullopt);

    // An installation that an earlier run did not live to finish is finished first, so that the
    // client's version read below is the one the installation leaves.
    ResumeInterruptedInstallation();

    m_clientVersion = VS_FIXEDFILEINFO{};
    // On failure the version stays all zeros; its zero major version makes DecideAfterVersionInfo
    // offer no update.
    if (!CFileSupport::ReadFileVersion(File("lstub.exe"), m_clientVersion))
        m_clientVersion = VS_FIXEDFILEINFO{};

    lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(m_clientVersion.Major())
                            .arg(m_clientVersion.Minor())
                            .arg(m_clientVersion.Revision()));

    tmrDNS->start();
    SendVersionRequest();
    m_updateActive = false;
    return true;
}

void frmLoader::SendVersionRequest()
{
    // The key is tagged "VerInfo"; objHTTP_TransferComplete reads that tag back to route the
    // finished download.
    m_versionInfoKey = objHTTP->AssignKey("", "VerInfo");
    // A user id given in the options is used even when empty; only its absence makes the stored id
    // be read.
    std::string userId = m_options.userId ? *m_options.userId : ReadUserId();
    std::string server = m_options.updateServer.empty()
                             ? LoaderSettings::Read().updateServer.toStdString()
                             : m_options.updateServer;
    objHTTP->Navigate(m_versionInfoKey, VersionRequestURL(server, userId), ctlHTTPDownload::ctFile);
}

void frmLoader::LoadClient()
{
    // One client per loader: a download can report its end twice (an authentication failure
    // brings a second TransferError), and each report would start the client again.
    if (m_unloaded || m_clientLaunched)
        return;
    m_clientLaunched = true;
    const QString client = QString::fromStdString(File("lstub.exe"));
    // The client runs detached with the program folder as its working folder, so it outlives this
    // window. The signal carries whether the start succeeded.
    bool started = QProcess::startDetached(client, {}, QString::fromStdString(m_programFolder));
    emit ClientLaunched(started);
    // The unload timer starts whether or not the client started, so the window closes either way.
    tmrUnload->start();
}

void frmLoader::CleanUpCabs()
{
    if (m_installation)
        m_installation->CleanUpCabs();
}

void frmLoader::ProcessUpdateFile(const std::string& sFileName)
{
    if (!m_installation)
        m_installation = std::make_unique<UpdateInstallation>(m_programFolder, m_windowsDir, m_systemDir,
                                                              *m_prompt);
    m_installation->ProcessUpdateFile(sFileName);
}

void frmLoader::ResumeInterruptedInstallation()
{
    if (!m_installation)
        m_installation = std::make_unique<UpdateInstallation>(m_programFolder, m_windowsDir, m_systemDir,
                                                              *m_prompt);
    m_installation->ResumeInterruptedInstallation();
}

bool frmLoader::MoveFileReplacing(const std::string& from, const std::string& to) const
{
    std::error_code ec;
    // An existing target is removed first, so the move never has to write over a file.
    if (CFileSupport::FileExists(to))
        std::filesystem::remove(to, ec);
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Across file systems a move is a copy and a delete.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    std::filesystem::remove(from, ec);
    // False only when both the rename and the copy fail; a source that cannot be removed after the
    // copy still counts as moved.
    return true;
}

void frmLoader::ShowUpdater()
{
    lblCopyright->hide();
    fraUpdater->show();
}

void frmLoader::objHTTP_TransferComplete(const Variant& vData, std::int32_t, const std::string& vKey)
{
    std::string tag;
    try {
        // A key the control does not know throws, and that completion is ignored.
        tag = objHTTP->Data(vKey);
    } catch (const LumoError&) {
        return;
    }
    // The completed transfer's data is the downloaded file's path; anything else gives an empty
    // path.
    const std::string path = vData.IsText() ? vData.Text() : std::string();

    if (tag == "VerInfo") {
        VersionInfoArrived(path);
    } else if (tag == "UpdateFile") {
        // Nothing opens the package before its length and hash match the signed announcement.
        std::string reason;
        // With no announced digest, which only an unsigned version file allows, the package is
        // installed unchecked.
        if (m_package && !m_package->Matches(path, reason)) {
            PackageRefused(path, reason);
            return;
        }
        ProcessUpdateFile(path);
        // The client starts after the installation, since the update's end is what the Nothing
        // decision waited for.
        LoadClient();
    } else if (tag == "CatList") {
        MoveFileReplacing(path, File("catlist.dat"));
        // During an update download the category list does not start the client; the package's
        // completion does.
        if (!m_updateActive)
            LoadClient();
    }
}

void frmLoader::VersionInfoArrived(const std::string& path)
{
    // Nothing in the file is used, and the stored copy is not replaced, before it is verified. A
    // refused file goes as a failed version check does: the client starts.
    const VersionFileVerdict verdict = m_trust->CheckFile(path);
    if (!verdict.Usable()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        LoadClient();
        return;
    }
    const bool signedFile = verdict.outcome == VersionFileVerdict::Outcome::Signed;

    const std::string verInfo = File("lverinfo.ini");
    // The verified file replaces lverinfo.ini, and everything later, including a retried download,
    // reads from that copy.
    MoveFileReplacing(path, verInfo);
    VersionDecision decision = DecideAfterVersionInfo(verInfo, File("lconfig.ini"), m_clientVersion,
                                                      m_updateActive, signedFile, *m_prompt);
    if (decision.accepted)
        ShowUpdater();
    switch (decision.next) {
    case VersionDecision::Next::DownloadUpdate:
        m_package = decision.package;
        if (!m_package)
            m_trust->WarnUnchecked("downloading an update package that has no Size and SHA256 to check");
        m_updateKey = objHTTP->AssignKey("", "UpdateFile");
        m_updateActive = true;
        // The version passed IsSafeFileName in the decision, so the temporary file stays inside
        // Temp, as with Temp/6.4.0.0.tmp.
        m_updateFilePath = JoinPath(File("Temp"), decision.version + ".tmp");
        objHTTP->Navigate(m_updateKey, decision.updateURL, ctlHTTPDownload::ctFile);
        break;
    case VersionDecision::Next::DownloadCatList:
        // The category list reuses the version key's slot, so its failure also reaches the
        // LoadClient branch of DownloadFailed.
        m_versionInfoKey = objHTTP->AssignKey("", "CatList");
        objHTTP->Navigate(m_versionInfoKey, decision.catURL, ctlHTTPDownload::ctFile);
        break;
    case VersionDecision::Next::LoadClient:
        LoadClient();
        break;
    case VersionDecision::Next::Nothing:
        break;
    }
}

void frmLoader::PackageRefused(const std::string& path, const std::string& reason)
{
    std::cerr << "lchat: the update package was refused: " << reason << "\n";
    // Abandoning comes first, so the TransferError from the cancellation does not raise a Retry
    // question.
    AbandonUpdateDownload();
    // Deleted, so that a later attempt starts clean.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // The user is told before the client starts.
    m_prompt->Ask(Prompt::Buttons::Ok, PackageRefusedText, "");
    LoadClient();
}

void frmLoader::objHTTP_TransferError(const std::string&, const std::string& vKey) { DownloadFailed(vKey); }

void frmLoader::objHTTP_Error(std::int16_t, const std::string&, std::int32_t, const std::string&,
                              const std::string&, std::int32_t, bool, const std::string& vKey)
{
    DownloadFailed(vKey);
}

void frmLoader::DownloadFailed(const std::string& vKey)
{
    if (!m_updateKey.empty() && EqualsNoCase(vKey, m_updateKey)) {
        // Pending events are handled before the modal question and again before a retry, so the
        // window and the control are up to date.
        QCoreApplication::processEvents();
        std::string filePath;
        try {
            filePath = objHTTP->FilePath(vKey);
        } catch (const LumoError&) {
        }
        Prompt::Answer answer =
            m_prompt->Ask(Prompt::Buttons::RetryCancel, DownloadAbortedQuestion(filePath), DownloadAbortedTitle);
        // The failed download is over whatever the answer: a second report of its end asks nothing
        // more, and the frame's Cancel button has nothing left to cancel.
        m_updateKey.clear();
        if (answer != Prompt::Answer::Retry || m_unloaded)
            return;
        QCoreApplication::processEvents();
        const std::string verInfo = File("lverinfo.ini");
        std::string version = ReadIniString("LumoChat6", "Version", "6.4.0.0", verInfo);
        // The retry reads Version and URL again from the stored lverinfo.ini. m_package is kept,
        // so the retried package is held to the first announcement.
        if (!IsSafeFileName(version))
            return;
        std::string url = ReadIniString(version, "URL", "", verInfo);
        m_updateKey = objHTTP->AssignKey("", "UpdateFile");
        // The retry uses the same key tag and m_updateFilePath, so OnBeforeNavigate can resume
        // from the bytes already saved.
        objHTTP->Navigate(m_updateKey, url, ctlHTTPDownload::ctFile);
    } else if (!m_versionInfoKey.empty() && EqualsNoCase(vKey, m_versionInfoKey)) {
        LoadClient();
    }
}

void frmLoader::objHTTP_OnBeforeNavigate(const std::string& vKey)
{
    // Only the update download is resumed into a file of its own; every other download keeps the
    // control's default handling.
    if (m_updateKey.empty() || !EqualsNoCase(vKey, m_updateKey))
        return;
    std::error_code ec;
    std::filesystem::create_directories(File("Temp"), ec);
    if (CFileSupport::FileExists(m_updateFilePath)) {
        std::uintmax_t length = std::filesystem::file_size(m_updateFilePath, ec);
        // The resume offset is rounded down to a multiple of 8192. A partial file of 20000 bytes
        // restarts at 16384, and one of 8192 bytes or fewer starts from the beginning.
        if (!ec && length > 8192)
            objHTTP->SetByteStart(vKey, std::to_string(length - length % 8192));
    }
    objHTTP->SetTempFile(vKey, m_updateFilePath);
}

void frmLoader::objHTTP_OnDataReceived(const std::string& vKey)
{
    if (m_updateKey.empty() || !EqualsNoCase(vKey, m_updateKey))
        return;
    // More than the announced size ends the download: the package is refused as soon as the file
    // holds more bytes than it may (the event comes before each arrival is written, so this sees
    // the earlier arrivals; the check after completion catches a last one).
    std::error_code ec;
    // The file size is read before ec is tested. A failed read sets ec, and then no refusal
    // follows.
    if (m_package && std::filesystem::file_size(m_updateFilePath, ec) > m_package->size && !ec) {
        PackageRefused(m_updateFilePath, "more than the announced " + std::to_string(m_package->size) +
                                             " bytes arrived");
        return;
    }
    try {
        // Progress that cannot be read for this key leaves the bar and the label as they were.
        pbrStatus->setValue(objHTTP->TransferProgress(vKey));
        lblStatus->setText(QStringLiteral("Received %1").arg(objHTTP->DownloadedBytes(vKey)));
    } catch (const LumoError&) {
    }
}

void frmLoader::objHTTP_OnRedirectResponse(const Variant&, const std::string&, const std::string& vKey,
                                           const std::string& vNewKey)
{
    // While an update download is running, only its key follows redirects. Otherwise the version
    // or category-list key takes the new key.
    if (!m_updateKey.empty()) {
        if (EqualsNoCase(vKey, m_updateKey))
            m_updateKey = vNewKey;
    } else if (EqualsNoCase(vKey, m_versionInfoKey)) {
        m_versionInfoKey = vNewKey;
    }
}

void frmLoader::objHTTP_OnTransferState(std::int32_t NewState, const std::string&)
{
    // State 1 is the one that ends the DNS deadline; other states leave the timer running.
    if (NewState == 1)
        tmrDNS->stop();
}

void frmLoader::btnCancel_Click()
{
    // The download is abandoned before the client starts, so the cancellation's TransferError
    // finds no update key.
    AbandonUpdateDownload();
    LoadClient();
}

void frmLoader::AbandonUpdateDownload()
{
    // The key is forgotten before the transfer is cancelled, so that the cancellation's own
    // TransferError is not taken for a failed download that asks to be retried.
    std::string key = m_updateKey;
    m_updateKey.clear();
    m_updateActive = false;
    if (!key.empty()) {
        try {
            objHTTP->Cancel(key);
        } catch (const LumoError&) {
        }
    }
}

void frmLoader::tmrDNS_Timer()
{
    // Stopped first, so the deadline acts once.
    tmrDNS->stop();
    LoadClient();
}

void frmLoader::tmrUnload_Timer()
{
    tmrUnload->stop();
    close();
}

void frmLoader::closeEvent(QCloseEvent* event)
{
    // The first close stops both timers, cuts the HTTP control's signals to this window and emits
    // Unload. A later close only accepts the event.
    if (!m_unloaded) {
        m_unloaded = true;
        tmrDNS->stop();
        tmrUnload->stop();
        // An unloaded window hears no more of its controls.
        objHTTP->disconnect(this);
        emit Unload();
    }
    event->accept();
}

} // namespace lumo
