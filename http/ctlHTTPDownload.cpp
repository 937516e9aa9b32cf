#include "ctlHTTPDownload.h"

#include "CFileSupport.h"
#include "CWinInet_URL.h"
#include "CodePage.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LumoError.h"
#include "TextSupport.h"
#include "TransferLog.h"
#include "TransferRuntime.h"
#include "ctlCSocket.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

constexpr std::int32_t ErrObjectNotSet = 91;
constexpr std::int32_t ReadBlock = 256 * 1024;
const char* const ErrorSource = "lLoader";

LumoError NoRecord() { return {ErrObjectNotSet, "Object variable or With block variable not set"}; }

// The value of a decimal text (blanks around it allowed), if it is one.
std::optional<std::int64_t> DecimalValue(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A port given as text: a number from 0 to 65535, kept by its 16-bit pattern.
std::int16_t PortFromText(const std::string& text)
{
    std::optional<std::int64_t> value = DecimalValue(text);
    if (!value)
        throw LumoError::TypeMismatch();
    if (*value < 0 || *value > 65535)
        throw LumoError(6, "Overflow");
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
}

std::int32_t PortNumber(std::int16_t pattern) { return static_cast<std::uint16_t>(pattern); }

std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::string SystemMessage(int error) { return std::strerror(error); }

// Writes all bytes at an offset; false (errno set) on failure.
bool WriteAt(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset)
{
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::mt19937_64& KeyGenerator()
{
    static std::mt19937_64 engine(std::random_device{}() ^
                                  static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return engine;
}

std::string RandomKey()
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double value = std::nearbyint(unit(KeyGenerator()) * 1e7); // half to even
    return std::to_string(static_cast<std::int64_t>(value));
}

// Nothing from a URL, a setting or a credential may split the request: the error for the first
// field that holds a control byte.
std::optional<LumoError> UnsafeRequestField(const CTransferDetails& record)
{
    struct Checked {
        const std::string* text;
        const char* what;
    };
    for (const Checked& item : {Checked{&record.RemoteHost, "host name"}, Checked{&record.ByteStart, "range"},
                                Checked{&record.Username, "user name"}, Checked{&record.Password, "password"},
                                Checked{&record.ProxyUser, "proxy user name"},
                                Checked{&record.ProxyPassword, "proxy password"}}) {
        if (HasControlByte(*item.text))
            return LumoError(5, std::string("Invalid procedure call or argument: control character in the ") +
                                    item.what);
    }
    return std::nullopt;
}

bool IsRedirectStatus(std::int16_t status)
{
    return status == 300 || status == 301 || status == 302 || status == 303 || status == 307;
}

} // namespace

// --- construction ---

ctlHTTPDownload::ctlHTTPDownload(QObject* parent) : QObject(parent)
{
    m_tcpHTTP.push_back({0, new ctlCSocket(this)});
    m_tmrCleanup = new QTimer(this);
    m_tmrCleanup->setInterval(DefaultCleanupInterval);
    QObject::connect(m_tmrCleanup, &QTimer::timeout, this, &ctlHTTPDownload::CleanupTick);
    m_tmrCleanup->start();
}

ctlHTTPDownload::~ctlHTTPDownload()
{
    // No socket event may reach a control that is going away.
    for (SocketElement& element : m_tcpHTTP)
        if (element.socket)
            QObject::disconnect(element.socket, nullptr, this, nullptr);
}

// --- records ---

TransferRef ctlHTTPDownload::FindRecord(const std::string& vKey) const { return m_transfers.item(vKey); }

CTransferDetails& ctlHTTPDownload::RecordOf(const std::string& vKey) const
{
    TransferRef record = m_transfers.item(vKey);
    if (!record)
        throw NoRecord();
    return *record;
}

bool ctlHTTPDownload::Alive(const TransferRef& record) const
{
    return record && m_transfers.item(record->TransferKey) == record;
}

std::int16_t ctlHTTPDownload::TransferCount() const { return static_cast<std::int16_t>(m_transfers.Count()); }

void ctlHTTPDownload::SetStateCookies(CookieStoreRef StateCln) { m_stateCookies = std::move(StateCln); }

std::int16_t ctlHTTPDownload::AccessType(const std::string& vKey) const { return RecordOf(vKey).AccessType; }
void ctlHTTPDownload::SetAccessType(const std::string& vKey, std::int32_t iType)
{
    RecordOf(vKey).AccessType = static_cast<std::int16_t>(iType);
}
std::int16_t ctlHTTPDownload::ContentType(const std::string& vKey) const { return RecordOf(vKey).ContentType; }
std::string ctlHTTPDownload::ByteStart(const std::string& vKey) const { return RecordOf(vKey).ByteStart; }
void ctlHTTPDownload::SetByteStart(const std::string& vKey, const std::string& sByteStart)
{
    TransferRef record = FindRecord(vKey);
    if (!record)
        return;
    if (std::optional<std::int64_t> value = DecimalValue(sByteStart))
        record->DownloadedBytes = ClampToInt32(*value);
    record->ByteStart = sByteStart;
}
std::string ctlHTTPDownload::TempFile(const std::string& vKey) const { return RecordOf(vKey).TempFile; }
void ctlHTTPDownload::SetTempFile(const std::string& vKey, const std::string& sTempFile)
{
    CTransferDetails& record = RecordOf(vKey);
    if (sTempFile.empty() || record.TransferState != 2)
        return;
    std::string dir, name;
    CFileSupport::SplitPath(sTempFile, dir, name);
    std::string shortDir = CFileSupport::GetShortPath(dir);
    if (!shortDir.empty())
        dir = shortDir;
    record.TempFile = dir + "/" + name;
}
std::string ctlHTTPDownload::ResponseHeader(const std::string& vKey) const { return RecordOf(vKey).ResponseHeader; }
std::int16_t ctlHTTPDownload::StatusCode(const std::string& vKey) const { return RecordOf(vKey).StatusCode; }
std::string ctlHTTPDownload::Data(const std::string& vKey) const { return RecordOf(vKey).Data; }
void ctlHTTPDownload::SetData(const std::string& vKey, const std::string& sData) { RecordOf(vKey).Data = sData; }
std::string ctlHTTPDownload::SOCKSPort(const std::string& vKey) const { return RecordOf(vKey).SOCKSPort; }
void ctlHTTPDownload::SetSOCKSPort(const std::string& vKey, const std::string& sPort) { RecordOf(vKey).SOCKSPort = sPort; }
std::string ctlHTTPDownload::SOCKSUsername(const std::string& vKey) const { return RecordOf(vKey).SOCKSUsername; }
void ctlHTTPDownload::SetSOCKSUsername(const std::string& vKey, const std::string& sUsername)
{
    RecordOf(vKey).SOCKSUsername = sUsername;
}
std::string ctlHTTPDownload::SOCKSPassword(const std::string& vKey) const { return RecordOf(vKey).SOCKSPassword; }
void ctlHTTPDownload::SetSOCKSPassword(const std::string& vKey, const std::string& sPassword)
{
    RecordOf(vKey).SOCKSPassword = sPassword;
}
std::string ctlHTTPDownload::SOCKSServer(const std::string& vKey) const { return RecordOf(vKey).SOCKSServer; }
void ctlHTTPDownload::SetSOCKSServer(const std::string& vKey, const std::string& sServer)
{
    RecordOf(vKey).SOCKSServer = sServer;
}
std::string ctlHTTPDownload::FilePath(const std::string& vKey) const { return RecordOf(vKey).FilePath; }
void ctlHTTPDownload::SetFilePath(const std::string& vKey, const std::string& sFilePath)
{
    RecordOf(vKey).FilePath = sFilePath;
}
std::string ctlHTTPDownload::Username(const std::string& vKey) const { return RecordOf(vKey).Username; }
void ctlHTTPDownload::SetUsername(const std::string& vKey, const std::string& sUser) { RecordOf(vKey).Username = sUser; }
std::string ctlHTTPDownload::ProxyServer(const std::string& vKey) const { return RecordOf(vKey).ProxyServer; }
void ctlHTTPDownload::SetProxyServer(const std::string& vKey, const std::string& sServer)
{
    RecordOf(vKey).ProxyServer = sServer;
}
std::string ctlHTTPDownload::ProxyPort(const std::string& vKey) const { return RecordOf(vKey).ProxyPort; }
void ctlHTTPDownload::SetProxyPort(const std::string& vKey, const std::string& sPort) { RecordOf(vKey).ProxyPort = sPort; }
std::string ctlHTTPDownload::ProxyUser(const std::string& vKey) const { return RecordOf(vKey).ProxyUser; }
void ctlHTTPDownload::SetProxyUser(const std::string& vKey, const std::string& sUser) { RecordOf(vKey).ProxyUser = sUser; }
std::string ctlHTTPDownload::ProxyPassword(const std::string& vKey) const { return RecordOf(vKey).ProxyPassword; }
void ctlHTTPDownload::SetProxyPassword(const std::string& vKey, const std::string& sPassword)
{
    RecordOf(vKey).ProxyPassword = sPassword;
}
std::string ctlHTTPDownload::Password(const std::string& vKey) const { return RecordOf(vKey).Password; }
void ctlHTTPDownload::SetPassword(const std::string& vKey, const std::string& sPassword)
{
    RecordOf(vKey).Password = sPassword;
}
std::string ctlHTTPDownload::URL(const std::string& vKey) const { return RecordOf(vKey).URL; }
void ctlHTTPDownload::SetURL(const std::string& vKey, const std::string& FullPath) { RecordOf(vKey).URL = FullPath; }
std::int32_t ctlHTTPDownload::DownloadedBytes(const std::string& vKey) const { return RecordOf(vKey).DownloadedBytes; }
std::int32_t ctlHTTPDownload::ContentLength(const std::string& vKey) const { return RecordOf(vKey).ContentLength; }

std::int32_t ctlHTTPDownload::TransferProgress(const std::string& vKey) const
{
    const CTransferDetails& record = RecordOf(vKey);
    if (record.ContentLength <= 0 || record.DownloadedBytes > record.ContentLength)
        return 0;
    return static_cast<std::int32_t>(std::nearbyint(record.DownloadedBytes / (record.ContentLength / 100.0)));
}

void ctlHTTPDownload::ClearStateCookies()
{
    if (!m_stateCookies)
        m_stateCookies = std::make_shared<CookieStore>();
    while (!m_stateCookies->Empty()) {
        auto last = m_stateCookies->end() - 1;
        m_stateCookies->Remove(last->key);
    }
}

Variant ctlHTTPDownload::LogMessage(const std::string& sData)
{
    if (Logging())
        AppendLogRecord(TransferLogPath(), sData);
    return {};
}

void ctlHTTPDownload::SafeLog(const std::string& message)
{
    if (!Logging())
        return;
    try {
        LogMessage(message);
    } catch (const LumoError&) {
        // A log that cannot be written must not stop the transfer.
    }
}

Variant ctlHTTPDownload::Cancel(const std::string& vKey)
{
    // The lowest element with the key, but one that still carries a connection before a closed
    // one: a key used again within a cleanup period also tags the finished transfer's element.
    ctlCSocket* socket = nullptr;
    std::pair<bool, int> best{true, std::numeric_limits<int>::max()}; // (closed, index)
    for (const SocketElement& element : m_tcpHTTP) {
        if (!element.socket || element.socket->Tag() != vKey)
            continue;
        const std::pair<bool, int> rank{element.socket->State() == ctlCSocket::sckClosed, element.index};
        if (rank < best) {
            socket = element.socket;
            best = rank;
        }
    }
    if (!socket)
        return {};
    socket->closesocket();
    TransferRef record = FindRecord(vKey);
    if (record) {
        record->StatusCode = -1;
        if (record->Runtime)
            record->Runtime->CloseFile();
    }
    TransferRuntime* runtime = record ? record->Runtime.get() : nullptr;
    emit TransferError("Transfer cancelled", vKey);
    if (Alive(record) && record->Runtime.get() == runtime)
        m_transfers.Remove(record);
    return {};
}

std::string ctlHTTPDownload::AssignKey(const std::string& vKey, const std::string& sData)
{
    std::string key = vKey.empty() ? RandomKey() : vKey;
    TransferRef record;
    try {
        record = m_transfers.Add(key, sData);
    } catch (const LumoError&) {
        key = RandomKey();
        try {
            record = m_transfers.Add(key, sData);
        } catch (const LumoError&) {
            // A second clash is left alone: the key comes back without a record.
        }
    }
    if (record)
        record->HTTPResponse = std::make_shared<CAnsiString>();
    return key;
}

// --- the socket array ---

int ctlHTTPDownload::tcpHTTPUBound() const
{
    int upper = 0;
    for (const SocketElement& element : m_tcpHTTP)
        upper = std::max(upper, element.index);
    return upper;
}

ctlCSocket* ctlHTTPDownload::tcpHTTP(int index) const
{
    for (const SocketElement& element : m_tcpHTTP)
        if (element.index == index)
            return element.socket;
    return nullptr;
}

int ctlHTTPDownload::tcpHTTPCount() const { return static_cast<int>(m_tcpHTTP.size()); }

ctlCSocket* ctlHTTPDownload::LoadElement(const std::string& tag)
{
    auto* socket = new ctlCSocket(this);
    socket->SetTag(tag);
    m_tcpHTTP.push_back({tcpHTTPUBound() + 1, socket});
    WireSocket(socket);
    return socket;
}

void ctlHTTPDownload::UnloadElement(int index)
{
    if (index == 0)
        return; // the element that exists from the start stays
    auto it = std::find_if(m_tcpHTTP.begin(), m_tcpHTTP.end(),
                           [index](const SocketElement& e) { return e.index == index; });
    if (it == m_tcpHTTP.end())
        return;
    QPointer<ctlCSocket> socket = it->socket;
    m_tcpHTTP.erase(it);
    if (socket) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->closesocket();
        socket->deleteLater(); // it may be inside one of its own events
    }
}

void ctlHTTPDownload::WireSocket(ctlCSocket* socket)
{
    QObject::connect(socket, &ctlCSocket::OnConnect, this, [this, socket] { HandleConnect(socket); });
    QObject::connect(socket, &ctlCSocket::OnSendProgress, this,
                     [this, socket](std::int32_t, std::int32_t) { HandleSendProgress(socket); });
    QObject::connect(socket, &ctlCSocket::OnSendComplete, this, [this, socket] { HandleSendComplete(socket); });
    QObject::connect(socket, &ctlCSocket::OnDataArrival, this,
                     [this, socket](std::int32_t bytesTotal) { HandleDataArrival(socket, bytesTotal); });
    QObject::connect(socket, &ctlCSocket::OnClose, this, [this, socket] { HandleClose(socket); });
    QObject::connect(socket, &ctlCSocket::OnError, this,
                     [this, socket](std::int16_t Number, std::string* Description, std::int32_t Scode,
                                    const std::string& Source, const std::string& HelpFile,
                                    std::int32_t HelpContext, bool* CancelDisplay) {
                         HandleError(socket, Number, Description ? *Description : std::string(), Scode,
                                     Source, HelpFile, HelpContext, CancelDisplay ? *CancelDisplay : false);
                     });
}

int ctlHTTPDownload::CleanupInterval() const { return m_tmrCleanup->interval(); }
void ctlHTTPDownload::SetCleanupInterval(int milliseconds) { m_tmrCleanup->setInterval(milliseconds); }
std::vector<std::string> ctlHTTPDownload::ConnectWatch() const { return m_connectWatch; }

void ctlHTTPDownload::RemoveWatch(const std::string& key)
{
    auto it = std::find_if(m_connectWatch.begin(), m_connectWatch.end(),
                           [&key](const std::string& k) { return EqualsNoCase(k, key); });
    if (it != m_connectWatch.end())
        m_connectWatch.erase(it);
}

void ctlHTTPDownload::CleanupTick()
{
    std::vector<SocketElement> elements = m_tcpHTTP;
    std::sort(elements.begin(), elements.end(),
              [](const SocketElement& a, const SocketElement& b) { return a.index < b.index; });
    for (const SocketElement& element : elements) {
        if (!element.socket)
            continue;
        const std::string tag = element.socket->Tag();
        const std::int16_t state = element.socket->State();
        if (!tag.empty() && state == ctlCSocket::sckConnecting) {
            auto watched = std::find_if(m_connectWatch.begin(), m_connectWatch.end(),
                                        [&tag](const std::string& k) { return EqualsNoCase(k, tag); });
            if (watched != m_connectWatch.end()) {
                UnloadElement(element.index);
                RemoveWatch(tag);
            } else {
                m_connectWatch.push_back(tag);
            }
        } else if (state == ctlCSocket::sckClosed || state == ctlCSocket::sckError) {
            if (tag != "Index")
                UnloadElement(element.index);
        } else if (tag.empty()) {
            UnloadElement(element.index);
        }
    }
}

// --- Navigate ---

void ctlHTTPDownload::RaiseNavigateError(const std::string& key, std::int32_t number, const std::string& description)
{
    emit Error(static_cast<std::int16_t>(number), description, 0, ErrorSource, std::string(), 0, false, key);
}

void ctlHTTPDownload::Navigate(const std::string& vKey, const std::string& URL, std::int32_t iContentType)
{
    try {
        TransferRef record = FindRecord(vKey);
        if (URL.empty()) {
            if (!record)
                throw NoRecord();
            if (record->URL.empty())
                return;
        } else {
            if (!record)
                throw NoRecord();
            record->URL = URL;
        }
        const std::string url = record->URL;
        if (Logging()) {
            LogMessage("\r\n" + vKey + ": Attempting to navigate to " + HideUrlPassword(url));
            LogMessage("\r\n" + vKey + ":  Using Windows Sockets");
        }
        // A connection the key still has belongs to its earlier transfer: what it brings would be
        // taken for this one's.
        for (const SocketElement& element : m_tcpHTTP) {
            if (element.index != 0 && element.socket && EqualsNoCase(element.socket->Tag(), vKey) &&
                element.socket->State() != ctlCSocket::sckClosed) {
                element.socket->closesocket();
                RemoveWatch(vKey);
            }
        }
        ctlCSocket* socket = LoadElement(vKey);
        QPointer<ctlCSocket> guard(socket);
        record->TransferState = 2;
        record->ContentType = static_cast<std::int16_t>(iContentType);
        if (!m_stateCookies)
            m_stateCookies = std::make_shared<CookieStore>();

        CWinInet_URL parts;
        parts.CrackUrl(url);
        std::int32_t port = record->AccessType == atProxy ? 0 : 80;
        if (record->AccessType == atProxy) {
            if (!record->ProxyPort.empty() && !record->ProxyServer.empty()) {
                record->RemoteHost = parts.HostName();
                port = PortNumber(PortFromText(record->ProxyPort));
                // A password in the address is the caller's business, not the proxy's.
                const std::string absolute = WithoutUserInfo(url);
                record->FilePath = absolute.compare(0, 7, "http://") == 0 ? absolute : "http://" + absolute;
            }
        } else {
            record->RemoteHost = parts.HostName();
            std::int32_t urlPort = parts.Port() == 0 ? 80 : parts.Port();
            record->RemotePort = static_cast<std::int16_t>(static_cast<std::uint16_t>(urlPort));
            std::string target = parts.URLPath() + parts.ExtraInfo();
            record->FilePath = target.empty() ? "/" : target;
        }
        record->ResponseReceived = 0;
        record->HeaderReceived = 0;
        record->ContentLength = 0;
        record->DownloadedBytes = 0;
        record->HTTPResponse = std::make_shared<CAnsiString>();
        int redirects = record->Runtime ? record->Runtime->redirects : 0;
        record->Runtime = std::make_unique<TransferRuntime>();
        record->Runtime->redirects = redirects;
        TransferRuntime* runtime = record->Runtime.get();

        emit OnBeforeNavigate(vKey);
        if (!Alive(record) || record->Runtime.get() != runtime || !guard)
            return; // the handler cancelled or restarted this transfer

        if (record->AccessType != atProxy)
            port = PortNumber(record->RemotePort);
        if (Logging()) {
            LogMessage("\r\n" + vKey + ":  HostName> " + record->RemoteHost + "\r\n" + vKey +
                       ":  FilePath> " + record->FilePath + "\r\n" + vKey + ":  RemotePort> " +
                       std::to_string(port) + "\r\n" + vKey + ":  Access Type> " +
                       std::to_string(record->AccessType));
        }
        if (port == 0)
            port = 80;

        if (std::optional<LumoError> unsafe = UnsafeRequestField(*record))
            throw *unsafe;

        if (iContentType == ctFile && record->TempFile.empty()) {
            record->TempFile = CFileSupport::CreateTempFileName("lum");
            runtime->madeTempFile = record->TempFile;
        }

        socket->SetLocalPort(0);
        switch (record->AccessType) {
        case atProxy:
            socket->connect(record->ProxyServer, port);
            break;
        case atSocks:
            socket->SetSOCKSServer(record->SOCKSServer);
            socket->SetSOCKSPort(PortFromText(record->SOCKSPort));
            socket->SetAccessType(atSocks);
            socket->connect(record->RemoteHost, port);
            break;
        case atDirect:
            socket->connect(record->RemoteHost, port);
            break;
        default:
            break; // no route: the idle element goes at the next cleanup tick
        }
    } catch (const LumoError& e) {
        RaiseNavigateError(vKey, e.Number(), e.Description());
    } catch (const std::bad_alloc&) {
        RaiseNavigateError(vKey, 7, "Out of memory");
    }
}

// --- socket events ---

void ctlHTTPDownload::HandleConnect(ctlCSocket* socket)
{
    const std::string key = socket->Tag();
    TransferRef record = FindRecord(key);
    if (!record)
        return;
    // The fields may have changed since Navigate looked at them.
    if (std::optional<LumoError> unsafe = UnsafeRequestField(*record)) {
        TransferRuntime* runtime = record->Runtime.get();
        socket->closesocket();
        RemoveWatch(key);
        RaiseNavigateError(key, unsafe->Number(), unsafe->Description());
        if (Alive(record) && record->Runtime.get() == runtime)
            m_transfers.Remove(record);
        return;
    }
    std::string request = BuildRequest(*record, m_stateCookies.get());
    SafeLog(HideRequestSecrets(request));
    try {
        socket->SendData(Variant(std::move(request)));
    } catch (const LumoError&) {
        // The socket reports its own failures through OnError.
    }
}

void ctlHTTPDownload::HandleSendProgress(ctlCSocket* socket)
{
    const std::string key = socket->Tag();
    if (TransferRef record = FindRecord(key))
        record->TransferState = 0;
    emit OnTransferState(0, key);
}

void ctlHTTPDownload::HandleSendComplete(ctlCSocket* socket)
{
    const std::string key = socket->Tag();
    if (TransferRef record = FindRecord(key)) {
        record->HeaderLen = 0;
        record->TransferState = 1;
    }
    emit OnTransferState(1, key);
    SafeLog("Send Complete: " + key);
}

void ctlHTTPDownload::HandleDataArrival(ctlCSocket* socket, std::int32_t bytesTotal)
{
    if (bytesTotal == 0)
        return;
    QPointer<ctlCSocket> guard(socket);
    const std::string key = socket->Tag();
    // Everything waiting is taken now, in blocks small enough to stay in the processor's cache
    // on their way from the socket to the file; it is still one arrival: one OnDataReceived, and
    // one log record (while logging the arrival is read whole).
    std::int32_t waiting = bytesTotal;
    bool firstBlock = true;
    while (guard && waiting > 0) {
        Variant data;
        try {
            socket->GetData(data, ctlCSocket::vbArrayByte, Logging() ? waiting : std::min(waiting, ReadBlock));
        } catch (const LumoError&) {
            return;
        }
        if (!data.IsBytes() || data.ByteData().empty())
            return;
        const Bytes& bytes = data.ByteData();
        waiting -= static_cast<std::int32_t>(bytes.size());
        TransferRef record = FindRecord(key);
        if (Logging()) {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (record && record->Runtime)
                SafeLog(record->Runtime->logHider.Filter(text));
            else
                SafeLog(SetCookieHider().Filter(text) + SetCookieHider().Flush());
        }
        ProcessIncomingData(key, record, bytes.data(), bytes.size(), socket, firstBlock);
        firstBlock = false;
    }
}

void ctlHTTPDownload::HandleClose(ctlCSocket* socket)
{
    QPointer<ctlCSocket> guard(socket);
    // Whatever is still waiting belongs to the response.
    if (socket->BytesReceived() > 0)
        HandleDataArrival(socket, socket->BytesReceived());
    if (!guard)
        return;
    const std::string key = socket->Tag();
    if (Logging()) {
        TransferRef record = FindRecord(key);
        if (record && record->Runtime) {
            std::string rest = record->Runtime->logHider.Flush();
            if (!rest.empty())
                SafeLog(rest);
        }
    }
    SafeLog("\r\nDisconnected " + key);
    CompleteTransfer(key);
    if (guard)
        guard->closesocket();
}

void ctlHTTPDownload::HandleError(ctlCSocket* socket, std::int16_t Number, const std::string& Description,
                                  std::int32_t Scode, const std::string& Source, const std::string& HelpFile,
                                  std::int32_t HelpContext, bool CancelDisplay)
{
    QPointer<ctlCSocket> guard(socket);
    const std::string key = socket->Tag();
    TransferRef record = FindRecord(key);
    TransferRuntime* runtime = record ? record->Runtime.get() : nullptr;
    emit Error(Number, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay, key);
    SafeLog("\r\n" + key + " Error: " + std::to_string(Number) + " > " + Description);
    if (Alive(record) && record->Runtime.get() == runtime)
        m_transfers.Remove(record);
    if (guard)
        guard->closesocket();
    RemoveWatch(key);
}

// --- receiving ---

void ctlHTTPDownload::FailTransfer(const std::string& key, const TransferRef& record, ctlCSocket* socket,
                                   const std::string& message)
{
    if (socket)
        socket->closesocket();
    RemoveWatch(key);
    TransferRuntime* runtime = record->Runtime.get();
    if (runtime)
        runtime->CloseFile();
    emit TransferError(message, key);
    if (Alive(record) && record->Runtime.get() == runtime)
        m_transfers.Remove(record);
}

void ctlHTTPDownload::ProcessIncomingData(const std::string& key, const TransferRef& record,
                                          const std::uint8_t* data, std::size_t size, ctlCSocket* socket,
                                          bool raiseEvent)
{
    QPointer<ctlCSocket> guard(socket);
    TransferRuntime* runtime = record ? record->Runtime.get() : nullptr;
    if (raiseEvent)
        emit OnDataReceived(key);
    if (!Alive(record) || !runtime || record->Runtime.get() != runtime)
        return; // no transfer (any more) to store it in
    TransferRuntime& rt = *runtime;
    if (!record->HTTPResponse)
        record->HTTPResponse = std::make_shared<CAnsiString>();
    CAnsiString& buffer = *record->HTTPResponse;
    const std::string_view piece(reinterpret_cast<const char*>(data), size);

    record->DownloadedBytes = ClampToInt32(std::int64_t{record->DownloadedBytes} + static_cast<std::int64_t>(size));

    // Hands body bytes to the file or the memory buffer; false when the transfer ended.
    auto sink = [&](const std::uint8_t* bytes, std::size_t count) -> bool {
        if (count == 0)
            return true;
        if (rt.toFile) {
            if (!WriteAt(rt.fd, bytes, count, rt.writeOffset)) {
                FailTransfer(key, record, guard, SystemMessage(errno));
                return false;
            }
            rt.writeOffset += static_cast<std::int64_t>(count);
        } else {
            if (static_cast<std::uint64_t>(buffer.Length()) + count > 0x7FFFFFFFu) {
                FailTransfer(key, record, guard, "Transfer aborted");
                return false;
            }
            buffer.Append(std::string_view(reinterpret_cast<const char*>(bytes), count));
        }
        return true;
    };
    auto takeBody = [&](const std::uint8_t* bytes, std::size_t count) {
        if (rt.chunked)
            rt.decoder.Feed(bytes, count, sink);
        else
            sink(bytes, count);
    };

    if (rt.bodyTaken) {
        takeBody(data, size);
        return;
    }
    if (static_cast<std::uint64_t>(buffer.Length()) + size > 0x7FFFFFFFu) {
        FailTransfer(key, record, guard, "Transfer aborted");
        return;
    }
    buffer.Append(piece);
    if (rt.headerFound)
        return; // an answer other than 200/206: kept whole until the close

    std::size_t headerEnd = rt.scanner.Scan(buffer.View());
    if (headerEnd == HeaderScanner::npos)
        return;
    rt.headerFound = true;
    rt.separatorLength = rt.scanner.SeparatorLength();
    rt.header = std::string(buffer.View().substr(0, headerEnd));
    record->HeaderReceived = -1;
    record->DownloadedBytes = ClampToInt32(std::int64_t{record->DownloadedBytes} - static_cast<std::int64_t>(headerEnd));
    record->HeaderLen = ClampToInt32(std::int64_t{record->HeaderLen} + static_cast<std::int64_t>(headerEnd));

    const std::int16_t status = ParseStatusCode(rt.header);
    if (status != 200 && status != 206)
        return;

    const std::string_view headerPart = std::string_view(rt.header).substr(0, headerEnd - rt.separatorLength);
    rt.chunked = GetHeaderValue(rt.header, "Transfer-Encoding") == "chunked";
    // With chunked coding a Content-Length says nothing about the body.
    rt.contentLength = rt.chunked ? -1 : ParseContentLength(headerPart);
    record->ContentLength = rt.contentLength > 0 ? static_cast<std::int32_t>(rt.contentLength) : 0;

    const std::size_t bodyPart = buffer.View().size() - headerEnd;
    std::int64_t startOffset = 0;
    if (status == 206) {
        // The part starts where the Range asked for it, also when ByteStart was set before Navigate
        // (which resets the counter) or lies beyond what the 32-bit counter holds.
        startOffset = std::max<std::int64_t>(0, DecimalValue(record->ByteStart).value_or(0));
    } else {
        // A full answer counts from 0, also when the server ignored a Range.
        record->DownloadedBytes = ClampToInt32(static_cast<std::int64_t>(bodyPart));
    }
    rt.bodyTaken = true;
    rt.toFile = record->ContentType == ctFile;
    Bytes body(buffer.Data() + headerEnd, buffer.Data() + buffer.View().size());
    buffer.SetLength(0);
    if (rt.toFile) {
        rt.fd = ::open(record->TempFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (rt.fd < 0) {
            FailTransfer(key, record, guard, SystemMessage(errno));
            return;
        }
        if (status == 200 && ::ftruncate(rt.fd, 0) != 0) {
            FailTransfer(key, record, guard, SystemMessage(errno));
            return;
        }
        rt.writeOffset = startOffset;
    }
    takeBody(body.data(), body.size());
}

void ctlHTTPDownload::CompleteTransfer(const std::string& key)
{
    if (key.empty())
        return;
    RemoveWatch(key);
    TransferRef record = FindRecord(key);
    if (!record)
        return;
    if (!record->Runtime)
        record->Runtime = std::make_unique<TransferRuntime>();
    TransferRuntime* runtime = record->Runtime.get();
    TransferRuntime& rt = *runtime;
    if (!record->HTTPResponse)
        record->HTTPResponse = std::make_shared<CAnsiString>();
    auto stillOurs = [&] { return Alive(record) && record->Runtime.get() == runtime; };

    std::int16_t status = record->StatusCode;
    std::string header = record->ResponseHeader;
    if (record->ResponseReceived == 0) {
        std::string body;
        std::int64_t lengthAtClose = -1; // Content-Length of a header first recognised at the close
        if (rt.headerFound) {
            header = rt.header.substr(0, rt.header.size() - rt.separatorLength + 2);
            body = rt.bodyTaken ? record->HTTPResponse->TextData()
                                : std::string(record->HTTPResponse->View().substr(rt.header.size()));
        } else {
            std::string_view all = record->HTTPResponse->View();
            SeparatorMatch sep = FindHeaderSeparator(all);
            if (sep.offset != HeaderScanner::npos) {
                header = std::string(all.substr(0, sep.offset + 2));
                body = std::string(all.substr(sep.offset + sep.length));
                lengthAtClose = ParseContentLength(all.substr(0, sep.offset));
            } else {
                body = std::string(all);
            }
        }
        record->HTTPResponse->SetLength(0); // the body lives on in `body` until the outcome
        record->ResponseHeader = header;
        if (!m_stateCookies)
            m_stateCookies = std::make_shared<CookieStore>();
        StoreCookies(*m_stateCookies, header, record->RemoteHost);
        status = ParseStatusCode(header);
        record->StatusCode = status;

        if (IsRedirectStatus(status)) {
            // A hop's own temporary file is never named to the host: it goes unless something was
            // written to it.
            const std::string madeFile = rt.madeTempFile == record->TempFile ? rt.madeTempFile : std::string();
            FollowRedirect(key, record, header);
            struct stat info {};
            if (!madeFile.empty() && ::lstat(madeFile.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_size == 0)
                ::unlink(madeFile.c_str());
            if (stillOurs())
                m_transfers.Remove(record);
            return;
        }

        const bool fileMode = record->ContentType == ctFile;
        bool chunkComplete = true;
        if (!rt.bodyTaken && GetHeaderValue(header, "Transfer-Encoding") == "chunked") {
            body = DecodeChunked(body, &chunkComplete);
            lengthAtClose = -1; // says nothing about a chunked body
        }
        if (rt.bodyTaken && rt.chunked)
            chunkComplete = rt.decoder.Done();
        // A body that came with its header at the close is held to its length as well: shorter is
        // a failure in both modes, longer in file mode.
        const std::int64_t closeBody = static_cast<std::int64_t>(body.size());
        const bool wrongAtClose = lengthAtClose > 0 && (closeBody < lengthAtClose || (fileMode && closeBody != lengthAtClose));

        if (rt.bodyTaken && fileMode) {
            // The body went to the file as it arrived; check what the file holds now.
            std::string failure;
            struct stat byHandle {}, byPath {};
            if (::fstat(rt.fd, &byHandle) != 0) {
                failure = SystemMessage(errno);
            } else if (::stat(record->TempFile.c_str(), &byPath) != 0) {
                failure = SystemMessage(errno);
            } else if (byPath.st_ino != byHandle.st_ino || byPath.st_dev != byHandle.st_dev) {
                failure = SystemMessage(ENOENT); // the file was replaced behind our back
            }
            int fd = rt.fd;
            rt.fd = -1;
            if (::close(fd) != 0 && failure.empty())
                failure = SystemMessage(errno);
            const std::int64_t fileLength = byHandle.st_size;
            if (!failure.empty()) {
                emit TransferError(failure, key);
            } else if (rt.chunked) {
                if (chunkComplete)
                    emit TransferComplete(Variant(record->TempFile), ctFile, key);
                else
                    emit TransferError("Transfer aborted", key);
            } else if (status == 206) {
                const std::int64_t start = DecimalValue(record->ByteStart).value_or(0);
                if (rt.contentLength >= 0 && fileLength - start != rt.contentLength)
                    emit TransferError("Transfer aborted", key);
                else
                    emit TransferComplete(Variant(record->TempFile), ctFile, key);
            } else if (rt.contentLength < 1 || fileLength == rt.contentLength) {
                emit TransferComplete(Variant(record->TempFile), ctFile, key);
            } else {
                emit TransferError("Transfer aborted", key);
            }
        } else if (fileMode && status == 200) {
            // The header was only recognised at the close: the body is in memory.
            std::string failure;
            int fd = ::open(record->TempFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) {
                failure = SystemMessage(errno);
            } else {
                if (::ftruncate(fd, 0) != 0 ||
                    !WriteAt(fd, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), 0))
                    failure = SystemMessage(errno);
                if (::close(fd) != 0 && failure.empty())
                    failure = SystemMessage(errno);
            }
            if (!failure.empty())
                emit TransferError(failure, key);
            else if (!chunkComplete || wrongAtClose)
                emit TransferError("Transfer aborted", key);
            else
                emit TransferComplete(Variant(record->TempFile), ctFile, key);
        } else if (fileMode && status == 206) {
            // A partial answer whose header was only recognised at the close: nothing of it is in
            // the file, so the file is not what was asked for.
            emit TransferError("Transfer aborted", key);
        } else if (!fileMode && status == 200) {
            const bool shortBody = !rt.chunked && rt.bodyTaken && rt.contentLength > 0 &&
                                   static_cast<std::int64_t>(body.size()) < rt.contentLength;
            if (shortBody || !chunkComplete || wrongAtClose) {
                emit TransferError("Transfer aborted", key);
            } else {
                const std::string type = GetHeaderValue(header, "Content-Type");
                if (type.starts_with("image/"))
                    emit TransferComplete(Variant(ToBytes(body)), ctImage, key);
                else if (type.starts_with("application/"))
                    emit TransferComplete(Variant(ToBytes(body)), ctApplication, key);
                else
                    emit TransferComplete(Variant(std::move(body)), ctText, key);
            }
        } else {
            emit TransferError(body, key);
        }
        if (!stillOurs())
            return;
        record->ResponseReceived = -1;
    }
    if (status == 401 || status == 407)
        emit TransferError(ChallengeMessage(status, header), key);
    if (stillOurs())
        m_transfers.Remove(record);
}

void ctlHTTPDownload::FollowRedirect(const std::string& key, const TransferRef& record, const std::string& header)
{
    const std::string location = GetHeaderValue(header, "Location");
    if (location.empty())
        return;
    if (record->Runtime && record->Runtime->redirects >= MaxRedirects) {
        emit TransferError("Too many redirects", key);
        return;
    }
    std::string newHost, newPath, newURL;
    CWinInet_URL url;
    if (location.compare(0, 7, "http://") != 0) {
        newHost = record->RemoteHost;
        newPath = location;
        std::string base = record->URL.compare(0, 7, "http://") == 0 ? record->URL : "http://" + record->URL;
        newURL = url.CombineUrl(base, location, CWinInet_URL::ICU_NO_ENCODE);
    } else {
        url.CrackUrl(location);
        newHost = url.HostName();
        newPath = url.URLPath() + url.ExtraInfo();
        newURL = location;
    }
    const int hops = (record->Runtime ? record->Runtime->redirects : 0) + 1;
    const std::string newKey = AssignKey("", record->Data);
    emit OnRedirectResponse(Variant(newHost), newPath, key, newKey);
    TransferRef next = FindRecord(newKey);
    if (!next)
        return;
    next->AccessType = record->AccessType;
    next->ProxyServer = record->ProxyServer;
    next->ProxyPort = record->ProxyPort;
    next->SOCKSServer = record->SOCKSServer;
    next->SOCKSPort = record->SOCKSPort;
    next->SOCKSUsername = record->SOCKSUsername;
    next->SOCKSPassword = record->SOCKSPassword;
    next->ProxyPassword = record->ProxyPassword;
    next->ProxyUser = record->ProxyUser;
    next->Runtime = std::make_unique<TransferRuntime>();
    next->Runtime->redirects = hops;
    Navigate(newKey, newURL, record->ContentType);
}

} // namespace lumo
