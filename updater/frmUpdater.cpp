/*
 * The updater window shows the installed client's version and the offer in lverinfo.ini, and
 * fetches a new version file on request. It downloads the offered installer to "<name>.tmp" in the
 * application folder, verifies it against the announced FileSize and FileSHA256, and starts it
 * with /DIR= set to that folder. Control flows through the button slots and the ctlHTTPDownload
 * signals; each transfer has a key tagged VersionInfo, UpdateFile or ResumeFile. m_downloading
 * together with m_currentKey marks the single active installer download, and IsDownload drops
 * signals from any other transfer. A version file is stored only after VersionFileTrust accepts
 * it, and the installer is checked again before each start.
 */
#include "frmUpdater.h"

#include "CFileSupport.h"
#include "CodePage.h"
#include "LumoError.h"
#include "ClientFolder.h"
#include "ProgramFolder.h"
#include "UpdateOffer.h"
#include "UpdaterSettings.h"
#include "VersionCheck.h"
#include "VersionFileTrust.h"
#include "ctlHTTPDownload.h"
#include "ini.h"
#include "modUpdater.h"
#include "platform/InstallerLauncher.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextListFormat>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>

namespace lumo {

namespace {

// 5,775 x 3,195 twips at 15 twips per pixel.
constexpr int WindowWidth = 385;
constexpr int WindowHeight = 213;
// Between two rounds of ending the client, events run for this long.
constexpr int ClientEndRoundMs = 100;

// The Update button's caption doubles as state: while it reads anything else (Stop), the Update
// and Resume slots stop instead of starting.
constexpr const char* UpdateCaption = "Update";
constexpr const char* StopCaption = "Stop";
// The tags are stored with each transfer key and read back through TagOf to tell the kinds of
// transfer apart.
constexpr const char* TagUpdateFile = "UpdateFile";
constexpr const char* TagResumeFile = "ResumeFile";
constexpr const char* TagVersionInfo = "VersionInfo";
constexpr const char* ClientName = "Lstub.exe";

// Texts are converted from the ANSI code page to UTF-8 before they reach Qt.
QString Ui(const std::string& text) { return QString::fromStdString(AnsiToUtf8(text)); }

// The product picture at the window's left edge: a chat bubble over a download arrow.
QPixmap DrawUpdaterPicture(int width, int height)
{
    QPixmap picture(width, height);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(0x1c, 0x3f, 0x8c));
    sky.setColorAt(1, QColor(0x08, 0x14, 0x30));
    p.fillRect(picture.rect(), sky);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(8, 16, width - 16, 36), 10, 10);
    bubble.moveTo(18, 50);
    bubble.lineTo(14, 62);
    bubble.lineTo(28, 50);
    p.fillPath(bubble, QColor(0xf4, 0xf8, 0xff));
    p.setPen(QColor(0x1c, 0x3f, 0x8c));
    QFont letter = p.font();
    letter.setBold(true);
    letter.setPixelSize(22);
    p.setFont(letter);
    p.drawText(QRectF(8, 16, width - 16, 36), Qt::AlignCenter, QStringLiteral("L6"));
    const qreal mid = width / 2.0;
    QPainterPath arrow;
    arrow.moveTo(mid - 8, 78);
    arrow.lineTo(mid + 8, 78);
    arrow.lineTo(mid + 8, 104);
    arrow.lineTo(mid + 18, 104);
    arrow.lineTo(mid, 124);
    arrow.lineTo(mid - 18, 104);
    arrow.lineTo(mid - 8, 104);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(0x6c, 0xd0, 0x7a));
    p.fillRect(QRectF(mid - 20, 130, 40, 5), QColor(0x6c, 0xd0, 0x7a));
    return picture;
}

// Gives -1 when the size cannot be read, for example for a missing file, so that every comparison
// against ResumeBlockSize fails.
std::int64_t FileLength(const std::string& path)
{
    std::error_code ec;
    auto length = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(length);
}

} // namespace

frmUpdater::frmUpdater(UpdaterOptions options, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_options(std::move(options))
{
    // Trailing separators are dropped so that File() joins with exactly one separator; a lone root
    // separator is kept by the size > 1 test.
    m_appFolder = m_options.applicationFolder.empty() ? ClientFolder() : m_options.applicationFolder;
    while (m_appFolder.size() > 1 && CFileSupport::IsPathSeparator(m_appFolder.back()))
        m_appFolder.pop_back();
    if (m_options.updateServer.empty())
        m_options.updateServer = ReadUpdaterServer();
    // An injected prompt is only borrowed; otherwise the window owns a MessageBoxPrompt through
    // m_ownPrompt.
    if (m_options.prompt) {
        m_prompt = m_options.prompt;
    } else {
        m_ownPrompt = std::make_unique<MessageBoxPrompt>(this);
        m_prompt = m_ownPrompt.get();
    }
    // Every host of the window gets the checks: the settings are read here, not by the program.
    const UpdaterTrustSettings trust = ReadUpdaterTrustSettings();
    // Each option that is set overrides its stored setting on its own; the checker tags its
    // messages "LUpdater".
    m_trust = std::make_unique<VersionFileTrust>(m_options.updatePublicKey.value_or(trust.publicKey),
                                                 m_options.allowUnsignedUpdates.value_or(trust.allowUnsignedUpdates),
                                                 "LUpdater");
    BuildControls();
}

frmUpdater::~frmUpdater() = default;

void frmUpdater::BuildControls()
{
    setObjectName(QStringLiteral("frmUpdater"));
    setWindowTitle(QStringLiteral("LumoChat Updater"));
    setFixedSize(WindowWidth, WindowHeight);
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    auto button = [this](const char* name, const char* caption, int y) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(278, y, 103, 24);
        return b;
    };

    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(0, 0, 56, 172);
    Picture1->setPixmap(DrawUpdaterPicture(56, 172));

    lblVersion = new QLabel(QStringLiteral("Reading version information..."), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setWordWrap(true);
    QFont labelFont = small;
    labelFont.setPointSizeF(7.5);
    lblVersion->setFont(labelFont);
    lblVersion->setGeometry(58, 1, 325, 34);

    tInfo = new QTextEdit(this);
    tInfo->setObjectName(QStringLiteral("tInfo"));
    tInfo->setReadOnly(true);
    tInfo->setGeometry(60, 36, 212, 134);

    btnCheckForUpdate = button("btnCheckForUpdate", "Check for Update", 36);
    btnUpdate = button("btnUpdate", UpdateCaption, 64);
    btnUpdate->setEnabled(false);
    btnResume = button("btnResume", "Resume", 92);
    btnResume->setEnabled(false);
    // Resume and Install start hidden; RefreshVersionInfo shows them when a partial download or a
    // stored installer is found.
    btnResume->hide();
    btnInstall = button("btnInstall", "Install", 120);
    btnInstall->hide();
    chkAuto = new QCheckBox(QStringLiteral("Auto Install"), this);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    chkAuto->setGeometry(280, 148, 101, 20);
    chkAuto->setChecked(true);
    chkAuto->setEnabled(false);

    pbrStatus = new QProgressBar(this);
    pbrStatus->setObjectName(QStringLiteral("pbrStatus"));
    pbrStatus->setRange(0, 100);
    pbrStatus->setValue(0);
    pbrStatus->setGeometry(4, 175, WindowWidth - 8, 14);

    sbrStatus = new QStatusBar(this);
    sbrStatus->setObjectName(QStringLiteral("sbrStatus"));
    sbrStatus->setSizeGripEnabled(false);
    sbrStatus->setGeometry(0, WindowHeight - 22, WindowWidth, 22);

    connect(btnCheckForUpdate, &QPushButton::clicked, this, [this] { btnCheckForUpdate_Click(); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { btnUpdate_Click(); });
    connect(btnResume, &QPushButton::clicked, this, [this] { btnResume_Click(); });
    connect(btnInstall, &QPushButton::clicked, this, [this] { btnInstall_Click(); });

    objHTTP = new ctlHTTPDownload(this);
    objHTTP->setObjectName(QStringLiteral("objHTTP"));
    // With direct connections, the slots run inside the emitting call. State they change, such as
    // m_downloading, is therefore already visible when Navigate returns (see StartDownload).
    connect(objHTTP, &ctlHTTPDownload::TransferComplete, this, &frmUpdater::objHTTP_TransferComplete,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnRedirectResponse, this, &frmUpdater::objHTTP_OnRedirectResponse,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::TransferError, this, &frmUpdater::objHTTP_TransferError,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnDataReceived, this, &frmUpdater::objHTTP_OnDataReceived,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::OnBeforeNavigate, this, &frmUpdater::objHTTP_OnBeforeNavigate,
            Qt::DirectConnection);
    connect(objHTTP, &ctlHTTPDownload::Error, this, &frmUpdater::objHTTP_Error, Qt::DirectConnection);
}

std::string frmUpdater::File(const std::string& name) const { return JoinPath(m_appFolder, name); }

void frmUpdater::SetStatus(const std::string& text)
{
    if (text.empty())
        sbrStatus->clearMessage();
    else
        sbrStatus->showMessage(Ui(text));
}

void frmUpdater::SetBar(std::int64_t percent)
{
    // Values outside the bar's range are ignored, not clamped.
    if (percent >= pbrStatus->minimum() && percent <= pbrStatus->maximum())
        pbrStatus->setValue(static_cast<int>(percent));
}

bool frmUpdater::Form_Load()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // Lets the window paint before the version read, which may take a while.
    QCoreApplication::processEvents();
    RefreshVersionInfo(true);
    // Only the exact text "yes" ticks Auto Install; a missing file or key gives "no".
    const std::string autoInstall = ReadIniString("lUpdater", "autoinstall", "no", File("lconfig.ini"));
    chkAuto->setChecked(autoInstall == "yes");
    chkAuto->setEnabled(true);
    return true;
}

void frmUpdater::closeEvent(QCloseEvent* event)
{
    // m_unloaded makes a second close write nothing and emit nothing. EndRunningClients and
    // InstallUpdate also read it to give up once the window is gone.
    if (!m_unloaded) {
        m_unloaded = true;
        WriteIniString("lUpdater", "autoinstall", chkAuto->isChecked() ? "yes" : "no", File("lconfig.ini"));
        // An unloaded window hears no more of its control.
        objHTTP->disconnect(this);
        emit Unload();
    }
    event->accept();
}

void frmUpdater::RefreshVersionInfo(bool IsStartup)
{
    SetStatus("Checking for interrupted download");
    VS_FIXEDFILEINFO fileVersion{};
    GetInstalledVersion(File("lstub.exe"), fileVersion, [this](const std::string& text) { SetStatus(text); });
    const std::string installedText = InstalledVersionText(fileVersion);
    // Parsing the installed text back moves its revision into the build field, which IsCurrent
    // compares with the offer's third number.
    const VS_FIXEDFILEINFO installed = ParsedVersion(installedText);
    const UpdateOffer offer = ReadUpdateOffer(File("lverinfo.ini"));

    lblVersion->setText(Ui(VersionLabelText(installedText)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const bool current = IsCurrent(installed, offer.offered);
    // A running download keeps its Stop button whatever the new offer says.
    btnUpdate->setEnabled((!current && !offer.fileNameRefused) || m_downloading);

    // The name is cleared first, so that a missing or refused offer also turns off the detection
    // of a partial download below.
    m_offerFileName.clear();
    if (offer.present) {
        m_updateFileSize = offer.fileSize;
        m_offerFileName = offer.fileName;
        // An installer already in the folder shows Install; InstallUpdate verifies it before it
        // can start.
        if (!m_offerFileName.empty() && CFileSupport::FileExists(File(m_offerFileName))) {
            m_installFileName = m_offerFileName;
            btnInstall->setVisible(true);
        }
        WritePanel(PanelHeadline(current, IsStartup), offer.displayVersion);
    }

    // A partial "<name>.tmp" shows Resume and enables Update, even when the client is current.
    if (!m_offerFileName.empty() && CFileSupport::FileExists(File(m_offerFileName + ".tmp"))) {
        btnResume->setVisible(true);
        btnResume->setEnabled(true);
        btnUpdate->setEnabled(true);
        const std::int64_t length = FileLength(File(m_offerFileName + ".tmp"));
        // A progress line appears only above one block, matching KeptLength, which keeps nothing
        // up to one block.
        if (length > ResumeBlockSize) {
            const std::int64_t kept = KeptLength(length);
            QTextCursor cursor(tInfo->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock();
            cursor.insertText(Ui(ProgressLineText(kept, m_updateFileSize)), QTextCharFormat());
            if (std::optional<std::int64_t> percent = PercentOf(kept, m_updateFileSize))
                pbrStatus->setValue(static_cast<int>(std::clamp<std::int64_t>(*percent, 0, 100)));
        }
    }
    SetStatus("");
}

void frmUpdater::WritePanel(const std::string& headline, const std::string& displayVersion)
{
    // The panel's layout: a bold, centred headline and two empty centred lines, then an underlined
    // heading and a bulleted version and size.
    tInfo->clear();
    QTextCursor cursor(tInfo->document());
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.setBlockFormat(centred);
    cursor.insertText(Ui(headline), bold);
    cursor.insertBlock(centred, bold);
    cursor.insertBlock(centred, bold);

    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    cursor.setBlockFormat(left);
    cursor.setBlockCharFormat(underlined);
    cursor.insertText(QStringLiteral("Update information"), underlined);

    const QTextCharFormat plain;
    cursor.insertBlock(left, plain);
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    cursor.createList(bullets);
    cursor.insertText(Ui("Version: " + displayVersion), plain);
    cursor.insertBlock();
    cursor.insertText(Ui("Size: " + FormatSize(std::to_string(m_updateFileSize), true)), plain);
}

std::string frmUpdater::TagOf(const std::string& vKey) const
{
    try {
        // Data throws LumoError for an unknown key; an empty tag then matches none of the tags.
        return objHTTP->Data(vKey);
    } catch (const LumoError&) {
        return {};
    }
}

bool frmUpdater::IsDownload(const std::string& vKey) const
{
    // Keys are compared without regard to case; a redirect moves m_currentKey to the new key.
    if (!m_downloading || m_currentKey.empty() || !EqualsNoCase(vKey, m_currentKey))
        return false;
    const std::string tag = TagOf(vKey);
    return tag == TagUpdateFile || tag == TagResumeFile;
}

void frmUpdater::btnCheckForUpdate_Click()
{
    const std::string verInfo = File("lverinfo.ini");
    // The old version file is deleted before the request, so a refused answer leaves no earlier
    // offer on disk.
    if (CFileSupport::FileExists(verInfo)) {
        std::error_code ec;
        std::filesystem::remove(verInfo, ec);
    }
    const std::string key = objHTTP->AssignKey("", TagVersionInfo);
    // ctText makes TransferComplete deliver the answer's body as text.
    objHTTP->Navigate(key, VersionRequestURL(m_options.updateServer, ""), ctlHTTPDownload::ctText);
}

void frmUpdater::btnUpdate_Click()
{
    if (btnUpdate->text() != QLatin1String(UpdateCaption)) {
        StopDownload();
        return;
    }
    StartDownload(TagUpdateFile);
}

void frmUpdater::btnResume_Click()
{
    if (btnUpdate->text() != QLatin1String(UpdateCaption)) {
        // Stopping here and leaving the transfer running would let the next click start a second
        // download into the same file.
        if (m_downloading) {
            StopDownload();
            return;
        }
        // The caption still reads Stop but no download runs (the transfer ended short): only the
        // buttons and the caption are reset.
        SetStatus("Update Stopped");
        btnResume->setEnabled(true);
        btnResume->setVisible(true);
        btnUpdate->setText(QLatin1String(UpdateCaption));
        return;
    }
    StartDownload(TagResumeFile);
}

void frmUpdater::StopDownload()
{
    SetStatus("Update Stopped");
    // The cancellation reports itself as a failed transfer; it is no failure to show.
    m_downloading = false;
    try {
        objHTTP->Cancel(m_currentKey);
    } catch (const LumoError&) {
    }
    btnResume->setVisible(true);
    btnResume->setEnabled(true);
    btnUpdate->setText(QLatin1String(UpdateCaption));
}

void frmUpdater::StartDownload(const char* tag)
{
    // Only one download at a time; a second click while one runs does nothing.
    if (m_downloading)
        return;
    SetStatus("Connecting to update server...");
    // The file is read again rather than the last refresh being used, so the checks see what is on
    // disk now.
    const UpdateOffer offer = ReadUpdateOffer(File("lverinfo.ini"));
    if (!IsDownloadAddress(offer.url)) {
        SetStatus("The update address is not an http address: \"" + offer.url + "\"");
        return;
    }
    if (offer.fileName.empty()) {
        SetStatus("The update has no usable file name");
        return;
    }
    // The announced digest is kept in m_package for the whole download; OnDataReceived and
    // TransferComplete check against it.
    if (!AnnouncedPackage(m_package))
        return;
    m_downloadFileName = offer.fileName;
    m_installerStarted = false;
    const std::string key = objHTTP->AssignKey("", tag);
    m_currentKey = key;
    // Set before Navigate, because its direct signals may arrive inside the call and IsDownload
    // needs both values.
    m_downloading = true;
    objHTTP->Navigate(key, offer.url, ctlHTTPDownload::ctFile);
    if (!m_downloading) // Navigate failed at once and reported it
        return;
    btnResume->setEnabled(false);
    btnUpdate->setText(QLatin1String(StopCaption));
}

void frmUpdater::VersionInfoArrived(const std::string& text)
{
    // Nothing in the answer is used, nor stored, before it is verified.
    if (!m_trust->Check(text).Usable()) {
        SetStatus(VersionInfoRefusedText);
        return;
    }
    // An accepted but empty answer writes no file, so the refresh finds no offer.
    if (!text.empty()) {
        std::ofstream file(File("lverinfo.ini"), std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    RefreshVersionInfo(false);
}

bool frmUpdater::AnnouncedPackage(std::optional<PackageDigest>& package)
{
    package = ReadUpdateOffer(File("lverinfo.ini")).package;
    if (package)
        return true;
    // Without a valid announced digest the download is refused, unless unsigned updates are
    // allowed. In that case a warning is given and `package` stays empty, so PackageVerified lets
    // any file through.
    if (!m_trust->AllowUnsigned()) {
        std::cerr << "LUpdater: the offer has no valid FileSize and FileSHA256 to check the installer by\n";
        SetStatus(VersionInfoRefusedText);
        return false;
    }
    m_trust->WarnUnchecked("using an installer that has no FileSize and FileSHA256 to check");
    return true;
}

bool frmUpdater::PackageVerified(const std::string& path, const std::optional<PackageDigest>& package)
{
    std::string reason;
    // An empty digest passes; otherwise Matches checks the length first and then the SHA-256.
    if (!package || package->Matches(path, reason))
        return true;
    PackageRefused(path, reason);
    return false;
}

void frmUpdater::PackageRefused(const std::string& path, const std::string& reason)
{
    std::cerr << "LUpdater: the downloaded update was refused: " << reason << "\n";
    // m_downloading is cleared before Cancel, so the TransferError that the cancellation raises
    // fails IsDownload and is ignored.
    if (m_downloading) {
        // The cancellation reports itself as a failed transfer; it is no failure to show.
        m_downloading = false;
        try {
            objHTTP->Cancel(m_currentKey);
        } catch (const LumoError&) {
        }
    }
    // Deleted, so that the next attempt starts clean.
    std::error_code ec;
    // Resume is hidden as well, since the partial file it would continue is gone.
    std::filesystem::remove(path, ec);
    SetStatus(PackageRefusedText);
    pbrStatus->setValue(0);
    btnResume->setEnabled(false);
    btnResume->hide();
    btnInstall->hide();
    btnUpdate->setText(QLatin1String(UpdateCaption));
    btnUpdate->setEnabled(true);
}

bool frmUpdater::DownloadFinished(const std::string& tempPath)
{
    const std::string target = File(m_downloadFileName);
    std::error_code ec;
    // Any previous installer of the same name is replaced; the rename reports its own errors
    // through `ec`.
    if (CFileSupport::FileExists(target))
        std::filesystem::remove(target, ec);
    std::filesystem::rename(tempPath, target, ec);
    if (ec) {
        SetStatus("The update could not be stored: " + ec.message());
        return false;
    }
    // Install and InstallUpdate now use the stored file, not the partial one.
    m_installFileName = m_downloadFileName;
    return true;
}

bool frmUpdater::EndRunningClients()
{
    const std::string client = File("lstub.exe");
    // Each round asks first: Cancel, or the window closing, ends the wait without an install.
    while (CFileSupport::IsFileInUse(client)) {
        if (m_prompt->Ask(Prompt::Buttons::OkCancel, CloseClientsWarning, "") != Prompt::Answer::Ok || m_unloaded)
            return false;
        // A client that will not go (or a file held by something else) brings the question back
        // instead of waiting for ever.
        QDeadlineTimer deadline(m_clientEndTimeout);
        while (CFileSupport::IsFileInUse(client) && !deadline.hasExpired()) {
            // Kills the client by name with grace m_killGrace, then runs events for 100 ms, so the
            // window stays responsive and a close can set m_unloaded.
            KillProcessesByName(ClientName, m_killGrace);
            QEventLoop round;
            QTimer::singleShot(ClientEndRoundMs, &round, &QEventLoop::quit);
            round.exec();
            if (m_unloaded)
                return false;
        }
    }
    return true;
}

bool frmUpdater::StartInstaller(const std::vector<std::string>& arguments)
{
    const std::string program = File(m_installFileName);
    std::string reason;
    bool started = false;
    // An injected launcher reports only true or false, so its failure gets a fixed reason.
    if (m_options.startInstaller) {
        started = m_options.startInstaller(program, arguments);
        reason = "the launcher refused it";
    } else {
        started = LaunchInstaller(program, arguments, reason);
    }
    if (!started)
        SetStatus(LaunchFailedText + reason);
    return started;
}

bool frmUpdater::InstallUpdate(bool silent)
{
    // One installer per download, and none while the client wait of another click runs.
    if (m_installing || m_installerStarted || m_unloaded || m_installFileName.empty())
        return false;
    // This stays set while EndRunningClients runs nested event loops, so a click that arrives
    // meanwhile returns at once.
    m_installing = true;
    bool started = false;
    // The installer is what the offer announced before it is made executable or started (it may
    // have lain in the folder since an earlier run).
    std::optional<PackageDigest> package;
    // A refused or unverifiable installer clears m_installFileName, so Install cannot start it
    // again until a refresh finds a file.
    if (!AnnouncedPackage(package) || !PackageVerified(File(m_installFileName), package)) {
        m_installFileName.clear();
        m_installing = false;
        return false;
    }
    if (EndRunningClients() && !m_unloaded) {
        // The folder is passed as a short path; an automatic install also passes /SILENT.
        const std::string dir = "/DIR=" + CFileSupport::GetShortPath(m_appFolder);
        started = StartInstaller(silent ? std::vector<std::string>{"/SILENT", dir} : std::vector<std::string>{dir});
    }
    m_installing = false;
    if (!started)
        return false;
    // No second installer is started for this download; close() runs closeEvent, which saves the
    // setting and emits Unload.
    m_installerStarted = true;
    close();
    return true;
}

void frmUpdater::btnInstall_Click()
{
    InstallUpdate(false);
}

void frmUpdater::objHTTP_TransferComplete(const Variant& vData, std::int32_t, const std::string& vKey)
{
    if (TagOf(vKey) == TagVersionInfo) {
        // A non-text answer is treated as empty, which the trust check then judges.
        VersionInfoArrived(vData.IsText() ? vData.Text() : std::string());
        return;
    }
    if (!IsDownload(vKey))
        return;
    m_downloading = false;
    std::int32_t downloaded = 0, announced = 0;
    try {
        // If a call throws, both values stay 0 and the transfer counts as complete.
        downloaded = objHTTP->DownloadedBytes(vKey);
        announced = objHTTP->ContentLength(vKey);
    } catch (const LumoError&) {
    }
    // Fewer bytes than the Content-Length counts as an interrupted download. The caption still
    // reads Stop and m_downloading is false, so btnResume_Click takes its reset branch: "Update
    // Stopped", Resume shown, caption Update.
    if (downloaded < announced) {
        btnResume_Click();
        return;
    }
    // A text value carries the temporary file's path; otherwise the path set before navigation is
    // assumed.
    const std::string tempPath = vData.IsText() ? vData.Text() : File(m_downloadFileName + ".tmp");
    // Verified before the rename, so a refused file never takes the installer's name.
    if (!PackageVerified(tempPath, m_package))
        return;
    SetStatus(chkAuto->isChecked() ? "Update downloaded. Installing..." : "Click Install to install the update.");
    pbrStatus->setValue(100);
    if (!DownloadFinished(tempPath))
        return;
    if (!chkAuto->isChecked()) {
        btnInstall->setVisible(true);
        return;
    }
    // If the automatic install does not start, Install is offered instead.
    if (!InstallUpdate(true))
        btnInstall->setVisible(true);
}

void frmUpdater::objHTTP_OnRedirectResponse(const Variant&, const std::string&, const std::string& vKey,
                                            const std::string& vNewKey)
{
    // Follows the download across redirects, so that IsDownload keeps recognising the new key.
    if (!m_currentKey.empty() && EqualsNoCase(vKey, m_currentKey))
        m_currentKey = vNewKey;
}

void frmUpdater::objHTTP_TransferError(const std::string& sText, const std::string& vKey)
{
    if (!IsDownload(vKey))
        return;
    m_downloading = false;
    SetStatus(sText);
    try {
        // Resume is offered only when more than one block was kept.
        if (FileLength(objHTTP->TempFile(vKey)) > ResumeBlockSize) {
            btnResume->setEnabled(true);
            btnResume->setVisible(true);
        }
    } catch (const LumoError&) {
    }
    btnUpdate->setText(QLatin1String(UpdateCaption));
    // The refresh rebuilds the buttons and the panel from the files now on disk.
    RefreshVersionInfo(false);
    // The refresh clears the status; the failure stays readable.
    SetStatus(sText);
}

void frmUpdater::objHTTP_OnDataReceived(const std::string& vKey)
{
    if (!IsDownload(vKey))
        return;
    // More than the announced size ends the download (the event comes before each arrival is
    // written, so this sees the earlier ones; the check after completion catches a last one).
    const std::string partial = File(m_downloadFileName + ".tmp");
    if (m_package && FileLength(partial) > static_cast<std::int64_t>(m_package->size)) {
        PackageRefused(partial, "more than the announced " + std::to_string(m_package->size) + " bytes arrived");
        return;
    }
    try {
        const std::int32_t received = objHTTP->DownloadedBytes(vKey);
        // A zero Content-Length resets the bar. Otherwise the percentage is taken against the
        // announced FileSize, not the Content-Length.
        if (objHTTP->ContentLength(vKey) == 0)
            pbrStatus->setValue(0);
        else if (std::optional<std::int64_t> percent = PercentOf(received, m_updateFileSize))
            SetBar(*percent);
        // Without the file's size there is no percentage: the received size stands in for it.
        if (m_updateFileSize > 0)
            SetStatus("Downloading... (" + std::to_string(pbrStatus->value()) + "%)");
        else
            SetStatus("Downloading... (" + FormatSize(std::to_string(received), true) + ")");
    } catch (const LumoError&) {
    }
}

void frmUpdater::objHTTP_OnBeforeNavigate(const std::string& vKey)
{
    const std::string tag = TagOf(vKey);
    // Every other transfer, such as the version request, gets only a generic status.
    if (tag != TagUpdateFile && tag != TagResumeFile) {
        SetStatus("Downloading...");
        return;
    }
    if (!IsDownload(vKey))
        return;
    const std::string partial = File(m_downloadFileName + ".tmp");
    SetStatus("Beginning Download...");
    try {
        if (tag == TagResumeFile) {
            // A resume continues from the partial length rounded down to whole blocks: 20000 bytes
            // resumes at 16384. Up to one block, no start offset is set.
            std::int64_t kept = CFileSupport::FileExists(partial) ? FileLength(partial) : 0;
            if (kept > ResumeBlockSize) {
                kept = KeptLength(kept);
                objHTTP->SetByteStart(vKey, std::to_string(kept));
            }
            SetBar(PercentOf(kept, m_updateFileSize).value_or(0));
        } else {
            // A fresh download deletes any old partial file and starts at byte 0.
            if (CFileSupport::FileExists(partial)) {
                std::error_code ec;
                std::filesystem::remove(partial, ec);
            }
            pbrStatus->setValue(0);
            objHTTP->SetByteStart(vKey, "0");
        }
        // Both kinds of download write to the same "<name>.tmp" file.
        objHTTP->SetTempFile(vKey, partial);
    } catch (const LumoError&) {
    }
}

void frmUpdater::objHTTP_Error(std::int16_t, const std::string& Description, std::int32_t, const std::string&,
                               const std::string&, std::int32_t, bool, const std::string& vKey)
{
    try {
        // Any key that reports an error is cancelled first, whether or not it is the download.
        objHTTP->Cancel(vKey);
    } catch (const LumoError&) {
    }
    // A download without a connection to cancel reports no TransferError: it ends here.
    if (IsDownload(vKey)) {
        m_downloading = false;
        // As in TransferError, Resume is offered only when more than one block of the partial file
        // remains.
        if (FileLength(File(m_downloadFileName + ".tmp")) > ResumeBlockSize) {
            btnResume->setEnabled(true);
            btnResume->setVisible(true);
        }
        btnUpdate->setText(QLatin1String(UpdateCaption));
    }
    // The error's description is shown for every key, the version request included.
    SetStatus(Description);
}

} // namespace lumo
