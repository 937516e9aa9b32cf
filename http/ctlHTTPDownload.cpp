/*
 * Runs HTTP transfers keyed by text: each key's record holds the request fields, and Navigate
 * gives it a fresh TransferRuntime and a new socket element tagged with the key. Socket events
 * find their record through that tag. HandleConnect sends the request, or first a CONNECT to the
 * proxy. HandleDataArrival feeds the ResponseReceiver while the idle timer and TransferPace watch
 * the speed, and HandleClose lets CompleteTransfer decide the outcome, follow a redirect or raise
 * the end event. Because a handler of any emitted event may cancel, restart or remove a transfer,
 * each step takes a TransferTicket first and checks it before touching the record again. A
 * periodic cleanup timer unloads socket elements that are closed, failed or stuck connecting.
 */
#include "ctlHTTPDownload.h"

#include "CFileSupport.h"
#include "CWinInet_URL.h"
#include "LumoError.h"
#include "RequestText.h"
#include "ResponseHeader.h"
#include "TextSupport.h"
#include "TransferLog.h"
#include "TransferOutcome.h"
#include "TransferRuntime.h"
#include "TransferTicket.h"
#include "UrlUserInfo.h"
#include "ctlCSocket.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// Error number of NoRecord: the accessors and Navigate use it to report that no record is filed
// under the key.
constexpr std::int32_t ErrObjectNotSet = 91;
// The platform's number for an address whose scheme the control does not speak.
constexpr std::int32_t ErrUnsupportedProtocol = 12006;
// Largest block HandleDataArrival takes per read while not logging: 256 KiB.
constexpr std::int32_t ReadBlock = 256 * 1024;
// Source named in the Error events raised by RaiseNavigateError.
const char* const ErrorSource = "lLoader";

LumoError NoRecord() { return {ErrObjectNotSet, "Object variable or With block variable not set"}; }

// A port given as text: a number from 0 to 65535, kept by its 16-bit pattern.
std::int16_t PortFromText(const std::string& text)
{
    // Non-numeric text raises a type mismatch and anything outside 0 to 65535 an overflow; a valid
    // port is then stored by its bit pattern, so 40000 becomes -25536, and PortNumber turns it
    // back into 40000.
    std::optional<std::int64_t> value = DecimalValue(text);
    if (!value)
        throw LumoError::TypeMismatch();
    if (*value < 0 || *value > 65535)
        throw LumoError(6, "Overflow");
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
}

// PortNumber and PortPattern convert between a port number and its 16-bit pattern through
// uint16_t, so a port above 32767 is negative only as the pattern.
std::int32_t PortNumber(std::int16_t pattern) { return static_cast<std::uint16_t>(pattern); }
std::int16_t PortPattern(std::int32_t port) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(port)); }

// The request target in origin form ("/" when the address has no path).
std::string OriginTarget(const CWinInet_URL& parts)
{
    // Path plus extra information (the query part): "/a" and "?b" give "/a?b"; an address with
    // neither yields "/".
    std::string target = parts.URLPath() + parts.ExtraInfo();
    return target.empty() ? "/" : target;
}

// Whether an address starts with this scheme and "://" (any case).
bool HasScheme(const std::string& address, std::string_view scheme)
{
    return address.size() > scheme.size() + 3 && EqualsNoCase(std::string_view(address).substr(0, scheme.size()), scheme) &&
           address.compare(scheme.size(), 3, "://") == 0;
}

// Saturates instead of wrapping: values beyond the int32_t range become its minimum or maximum.
std::int32_t ClampToInt32(std::int64_t value)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// One engine for the whole process, seeded once on first use from random_device mixed with the
// steady clock.
std::mt19937_64& KeyGenerator()
{
    static std::mt19937_64 engine(std::random_device{}() ^
                                  static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return engine;
}

std::string RandomKey()
{
    // A uniform value in [0, 1), scaled by 1e7 and rounded, gives a whole number from 0 to
    // 10000000; for example 0.12345675 gives 1234567.5, which rounds to the even 1234568.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double value = std::nearbyint(unit(KeyGenerator()) * 1e7); // half to even
    // The key is the decimal text of that number, so two keys can clash; AssignKey retries once on
    // a clash.
    return std::to_string(static_cast<std::int64_t>(value));
}

} // namespace

// --- construction ---

ctlHTTPDownload::ctlHTTPDownload(QObject* parent) : QObject(parent)
{
    // Element 0 exists from the start and UnloadElement never removes it; each Navigate loads its
    // own element above it.
    m_tcpHTTP.push_back({0, new ctlCSocket(this)});
    // A child of the control, repeating every interval and running CleanupTick until the control
    // goes away.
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

// Accessors built on this throw NoRecord for an unknown key instead of returning a default.
CTransferDetails& ctlHTTPDownload::RecordOf(const std::string& vKey) const
{
    TransferRef record = m_transfers.item(vKey);
    if (!record)
        throw NoRecord();
    return *record;
}

// The count is narrowed to int16_t.
std::int16_t ctlHTTPDownload::TransferCount() const { return static_cast<std::int16_t>(m_transfers.Count()); }

void ctlHTTPDownload::SetStateCookies(CookieStoreRef StateCln) { m_stateCookies = std::move(StateCln); }

std::int16_t ctlHTTPDownload::AccessType(const std::string& vKey) const { return RecordOf(vKey).AccessType; }
// Only the low 16 bits of iType are kept.
void ctlHTTPDownload::SetAccessType(const std::string& vKey, std::int32_t iType)
{
    RecordOf(vKey).AccessType = static_cast<std::int16_t>(iType);
}
std::int16_t ctlHTTPDownload::ContentType(const std::string& vKey) const { return RecordOf(vKey).ContentType; }
std::string ctlHTTPDownload::ByteStart(const std::string& vKey) const { return RecordOf(vKey).ByteStart; }
// Unlike the other setters, this one ignores an unknown key without an error.
void ctlHTTPDownload::SetByteStart(const std::string& vKey, const std::string& sByteStart)
{
    TransferRef record = FindRecord(vKey);
    if (!record)
        return;
    // Decimal text also sets DownloadedBytes, clamped to int32_t; other text is stored as it is
    // and leaves the count alone.
    if (std::optional<std::int64_t> value = DecimalValue(sByteStart))
        record->DownloadedBytes = ClampToInt32(*value);
    record->ByteStart = sByteStart;
}
std::string ctlHTTPDownload::TempFile(const std::string& vKey) const { return RecordOf(vKey).TempFile; }
// Accepted only while the record is in tsConnecting, and ignored for empty text.
void ctlHTTPDownload::SetTempFile(const std::string& vKey, const std::string& sTempFile)
{
    CTransferDetails& record = RecordOf(vKey);
    if (sTempFile.empty() || record.TransferState != tsConnecting)
        return;
    std::string dir, name;
    CFileSupport::SplitPath(sTempFile, dir, name);
    // The directory is replaced by its short form when GetShortPath returns one; the name is kept
    // as given and joined with "/".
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

// Percent of ContentLength received: 250 of 1000 bytes gives 250 / 10.0 = 25. An unknown or zero
// length, or more bytes than announced, gives 0.
std::int32_t ctlHTTPDownload::TransferProgress(const std::string& vKey) const
{
    const CTransferDetails& record = RecordOf(vKey);
    if (record.ContentLength <= 0 || record.DownloadedBytes > record.ContentLength)
        return 0;
    return static_cast<std::int32_t>(std::nearbyint(record.DownloadedBytes / (record.ContentLength / 100.0)));
}

// Creates an empty store when none is set, so the host can clear cookies before any transfer has
// run.
void ctlHTTPDownload::ClearStateCookies()
{
    if (!m_stateCookies)
        m_stateCookies = std::make_shared<CookieStore>();
    // Removes entries from the end, one key at a time, until the store is empty.
    while (!m_stateCookies->Empty()) {
        auto last = m_stateCookies->end() - 1;
        m_stateCookies->Remove(last->key);
    }
}

// A write failure propagates as LumoError; SafeLog is the variant that swallows it.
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
    // Pairs compare the closed flag first, so an open element beats any closed one and the lower
    // index breaks ties. With index 3 closed and index 5 connecting under the same key, (false, 5)
    // < (true, 3), so index 5 is the one closed.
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
    // No element is tagged with the key: nothing is cancelled and no event is raised, even when a
    // record exists.
    if (!socket)
        return {};
    socket->closesocket();
    TransferRef record = FindRecord(vKey);
    // Taken before the event: a handler of TransferError may start a new run under the same key,
    // and that run must not be removed.
    const TransferTicket ticket(record);
    if (record) {
        // StatusCode reads -1 during and after the cancellation event.
        record->StatusCode = -1;
        StopReceiving(*record);
    }
    emit TransferError("Transfer cancelled", vKey);
    if (ticket.Current(m_transfers))
        m_transfers.Remove(record);
    return {};
}

std::string ctlHTTPDownload::AssignKey(const std::string& vKey, const std::string& sData)
{
    // An empty key gets a random one; an Add that throws on a clash is retried once with a fresh
    // random key.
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
    // A new record starts with an empty response buffer.
    if (record)
        record->HTTPResponse = std::make_shared<CAnsiString>();
    return key;
}

// --- the socket array ---

int ctlHTTPDownload::tcpHTTPUBound() const
{
    // The highest index in use; 0 when only element 0 remains.
    int upper = 0;
    for (const SocketElement& element : m_tcpHTTP)
        upper = std::max(upper, element.index);
    return upper;
}

// Looks up by index, not by position; returns nullptr for an index that is not loaded.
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
    // The new index is one above the highest present, so a freed index below it is not reused
    // while a higher one exists.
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
    // The QPointer is copied out before erase destroys the element; it is null if the socket was
    // already deleted.
    QPointer<ctlCSocket> socket = it->socket;
    m_tcpHTTP.erase(it);
    if (socket) {
        // Disconnected first, so closing the socket cannot reach the control's handlers for an
        // element that is no longer listed.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->closesocket();
        socket->deleteLater(); // it may be inside one of its own events
    }
}

void ctlHTTPDownload::WireSocket(ctlCSocket* socket)
{
    // Each handler captures the socket and finds its transfer through the socket's tag, read at
    // the time of the event.
    QObject::connect(socket, &ctlCSocket::OnConnect, this, [this, socket] { HandleConnect(socket); });
    QObject::connect(socket, &ctlCSocket::OnSOCKSConnect, this, [this, socket] { HandleSOCKSConnect(socket); });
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
                         // A null Description reads as empty and a null CancelDisplay as false;
                         // nothing is written back through either pointer.
                         HandleError(socket, Number, Description ? *Description : std::string(), Scode,
                                     Source, HelpFile, HelpContext, CancelDisplay ? *CancelDisplay : false);
                     });
}

int ctlHTTPDownload::CleanupInterval() const { return m_tmrCleanup->interval(); }
void ctlHTTPDownload::SetCleanupInterval(int milliseconds) { m_tmrCleanup->setInterval(milliseconds); }
// A copy of the keys the cleanup tick has seen still connecting.
std::vector<std::string> ctlHTTPDownload::ConnectWatch() const { return m_connectWatch; }

// Removes only the first key that matches regardless of case.
void ctlHTTPDownload::RemoveWatch(const std::string& key)
{
    auto it = std::find_if(m_connectWatch.begin(), m_connectWatch.end(),
                           [&key](const std::string& k) { return EqualsNoCase(k, key); });
    if (it != m_connectWatch.end())
        m_connectWatch.erase(it);
}

void ctlHTTPDownload::CleanupTick()
{
    // Works on a sorted copy, because UnloadElement erases from m_tcpHTTP while the loop runs.
    std::vector<SocketElement> elements = m_tcpHTTP;
    std::sort(elements.begin(), elements.end(),
              [](const SocketElement& a, const SocketElement& b) { return a.index < b.index; });
    for (const SocketElement& element : elements) {
        if (!element.socket)
            continue;
        const std::string tag = element.socket->Tag();
        const std::int16_t state = element.socket->State();
        // A tagged element still connecting is noted at one tick and unloaded at the next if it is
        // still connecting, so a connect attempt gets between one and two intervals; the record is
        // left as it is.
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
            // Closed or failed elements go unless they are tagged "Index".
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
    // The number is narrowed to int16_t; the numbers raised in this file fit.
    emit Error(static_cast<std::int16_t>(number), description, 0, ErrorSource, std::string(), 0, false, key);
}

void ctlHTTPDownload::Navigate(const std::string& vKey, const std::string& URL, std::int32_t iContentType)
{
    // Every LumoError or allocation failure below becomes an Error event for the key instead of an
    // exception for the caller.
    try {
        TransferRef record = FindRecord(vKey);
        // An empty URL reruns the record's last address, and does nothing when it has none; an
        // unknown key raises NoRecord through the Error event either way.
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
            // Element 0 is skipped and a closed element is left to cleanup; keys match regardless
            // of case.
            if (element.index != 0 && element.socket && EqualsNoCase(element.socket->Tag(), vKey) &&
                element.socket->State() != ctlCSocket::sckClosed) {
                element.socket->closesocket();
                // That element no longer counts as connecting for the key, so its cleanup watch is
                // dropped.
                RemoveWatch(vKey);
            }
        }
        ctlCSocket* socket = LoadElement(vKey);
        // Becomes null if a handler deletes the socket during OnBeforeNavigate.
        QPointer<ctlCSocket> guard(socket);
        record->TransferState = tsConnecting;
        record->ContentType = static_cast<std::int16_t>(iContentType);
        if (!m_stateCookies)
            m_stateCookies = std::make_shared<CookieStore>();

        CWinInet_URL parts;
        const bool cracked = parts.CrackUrl(url);
        const bool overTls = cracked && parts.Scheme() == CWinInet_URL::INTERNET_SCHEME_HTTPS;
        // Only an address that cracks and names another scheme is refused; one that fails to crack
        // goes on with empty parts.
        if (cracked && parts.Scheme() != CWinInet_URL::INTERNET_SCHEME_HTTP && !overTls)
            throw LumoError(ErrUnsupportedProtocol, "Unsupported protocol");
        const std::int32_t defaultPort = overTls ? 443 : 80;
        // Through a proxy the port comes only from ProxyPort; if ProxyServer or ProxyPort is
        // empty, the port stays 0 and RemoteHost and FilePath are not set here.
        std::int32_t port = record->AccessType == atProxy ? 0 : defaultPort;
        bool tunnel = false;
        if (record->AccessType == atProxy) {
            if (!record->ProxyPort.empty() && !record->ProxyServer.empty()) {
                record->RemoteHost = parts.HostName();
                // PortFromText raises on a bad ProxyPort, which ends Navigate through the catch
                // below.
                port = PortNumber(PortFromText(record->ProxyPort));
                if (overTls) {
                    // The proxy only relays: the request inside the tunnel is the server's own.
                    tunnel = true;
                    // RemotePort is the server's port for the CONNECT, while port is the proxy's.
                    record->RemotePort = PortPattern(parts.Port() == 0 ? defaultPort : parts.Port());
                    record->FilePath = OriginTarget(parts);
                } else {
                    // A password in the address is the caller's business, not the proxy's.
                    const std::string absolute = WithoutUserInfo(url);
                    record->FilePath = absolute.compare(0, 7, "http://") == 0 ? absolute : "http://" + absolute;
                }
            }
        } else {
            record->RemoteHost = parts.HostName();
            record->RemotePort = PortPattern(parts.Port() == 0 ? defaultPort : parts.Port());
            record->FilePath = OriginTarget(parts);
        }
        // A rerun starts from clean counters and an empty response.
        record->ResponseReceived = 0;
        record->HeaderReceived = 0;
        record->ContentLength = 0;
        record->DownloadedBytes = 0;
        record->HTTPResponse = std::make_shared<CAnsiString>();
        // The hop count carries over. The new runtime's fresh serial makes tickets of the previous
        // run stale, so that run's idle timer and pending handlers leave this run alone, and the
        // old runtime's receiver and timer are released with it.
        int redirects = record->Runtime ? record->Runtime->redirects : 0;
        record->Runtime = std::make_unique<TransferRuntime>();
        record->Runtime->redirects = redirects;
        record->Runtime->socket = socket;
        record->Runtime->overTls = overTls;
        record->Runtime->tunnel = tunnel ? TransferRuntime::Tunnel::ToAsk : TransferRuntime::Tunnel::None;
        TransferRuntime* runtime = record->Runtime.get();
        // Taken after the new runtime exists, so it names this run.
        const TransferTicket ticket(record);

        emit OnBeforeNavigate(vKey);
        if (!ticket.Current(m_transfers) || !guard)
            return; // the handler cancelled or restarted this transfer

        // Read again after the event, because its handler may have changed the record.
        if (record->AccessType != atProxy)
            port = PortNumber(record->RemotePort);
        if (Logging()) {
            LogMessage("\r\n" + vKey + ":  HostName> " + record->RemoteHost + "\r\n" + vKey +
                       ":  FilePath> " + record->FilePath + "\r\n" + vKey + ":  RemotePort> " +
                       std::to_string(port) + "\r\n" + vKey + ":  Access Type> " +
                       std::to_string(record->AccessType));
        }
        // A port still 0 here, with the proxy fields missing, falls back to 80.
        if (port == 0)
            port = 80;

        // Checked after OnBeforeNavigate, so fields set by its handler are checked too;
        // HandleConnect checks once more.
        if (std::optional<LumoError> unsafe = UnsafeRequestField(*record))
            throw *unsafe;

        // A temporary file is made only in file mode when none is set; madeTempFile remembers it
        // so CompleteTransfer can delete it when a redirect leaves it empty.
        if (iContentType == ctFile && record->TempFile.empty()) {
            record->TempFile = CFileSupport::CreateTempFileName("lum");
            runtime->madeTempFile = record->TempFile;
        }

        socket->SetLocalPort(0);
        // TLS starts at connect for the direct and SOCKS routes; through a proxy it starts only
        // after the CONNECT tunnel opens.
        socket->SetSecure(overTls && record->AccessType != atProxy);
        socket->SetCACertificates(m_caCertificates);
        switch (record->AccessType) {
        case atProxy:
            // The proxy route connects to ProxyServer; the server's name travels in FilePath or in
            // the CONNECT.
            socket->connect(record->ProxyServer, port);
            break;
        case atSocks:
            socket->SetSOCKSServer(record->SOCKSServer);
            // SOCKS connects to the server's name and port through the SOCKS server; a bad
            // SOCKSPort raises here.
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
        // The TLS handshake comes before OnConnect: a server that stalls it is a stalled peer too.
        if (overTls && guard && ticket.Current(m_transfers))
            WatchIdle(record);
    } catch (const LumoError& e) {
        RaiseNavigateError(vKey, e.Number(), e.Description());
    } catch (const std::bad_alloc&) {
        RaiseNavigateError(vKey, 7, "Out of memory");
    }
}

// --- socket events ---

void ctlHTTPDownload::HandleConnect(ctlCSocket* socket)
{
    // The key is the socket's tag; a connection whose record is gone is left alone.
    const std::string key = socket->Tag();
    TransferRef record = FindRecord(key);
    if (!record)
        return;
    // The fields may have changed since Navigate looked at them.
    if (std::optional<LumoError> unsafe = UnsafeRequestField(*record)) {
        // Taken before the Error event, so a run restarted by its handler is not removed.
        const TransferTicket ticket(record);
        socket->closesocket();
        RemoveWatch(key);
        RaiseNavigateError(key, unsafe->Number(), unsafe->Description());
        if (ticket.Current(m_transfers))
            m_transfers.Remove(record);
        return;
    }
    if (!record->Runtime)
        record->Runtime = std::make_unique<TransferRuntime>();
    // A tunnelled run first asks the proxy for the server's host and RemotePort. AwaitReply then
    // sends this socket's send events and data to the tunnel reply instead of the transfer.
    if (record->Runtime->tunnel == TransferRuntime::Tunnel::ToAsk) {
        record->Runtime->tunnel = TransferRuntime::Tunnel::AwaitReply;
        std::string ask = BuildConnectRequest(*record, PortNumber(record->RemotePort));
        WatchIdle(record);
        SafeLog(HideRequestSecrets(ask));
        try {
            socket->SendData(Variant(std::move(ask)));
        } catch (const LumoError&) {
            // The socket reports its own failures through OnError.
        }
        return;
    }
    // Built at connect time from the record as it stands now, including cookies from the shared
    // store and whether the run is over TLS.
    std::string request = BuildRequest(*record, m_stateCookies.get(), record->Runtime->overTls);
    // The response is read as the request was made: its Range, its file, its mode.
    record->Runtime->receiver = std::make_unique<ResponseReceiver>(ResponseReceiver::Request{
        record->ContentType == ctFile, record->TempFile, record->ByteStart});
    // Started before SendData, so a send that never completes still times out.
    WatchIdle(record);
    SafeLog(HideRequestSecrets(request));
    try {
        socket->SendData(Variant(std::move(request)));
    } catch (const LumoError&) {
        // The socket reports its own failures through OnError.
    }
}

void ctlHTTPDownload::HandleSOCKSConnect(ctlCSocket* socket)
{
    // The handshake has begun: a SOCKS server that stops answering is a stalled peer too.
    if (TransferRef record = FindRecord(socket->Tag()))
        WatchIdle(record);
}

namespace {

// The CONNECT of a tunnel is not the transfer's request: its sending is not reported.
bool AskingForTunnel(const TransferRef& record, ctlCSocket* socket)
{
    // True only for the run's current socket while its CONNECT awaits an answer; a stale
    // connection with the same tag is reported as usual.
    return record && record->Runtime && record->Runtime->socket == socket &&
           record->Runtime->tunnel == TransferRuntime::Tunnel::AwaitReply;
}

} // namespace

void ctlHTTPDownload::HandleSendProgress(ctlCSocket* socket)
{
    const std::string key = socket->Tag();
    TransferRef record = FindRecord(key);
    if (AskingForTunnel(record, socket))
        return;
    if (record)
        record->TransferState = tsSending;
    // Raised even when no record exists for the tag.
    emit OnTransferState(tsSending, key);
}

void ctlHTTPDownload::HandleSendComplete(ctlCSocket* socket)
{
    const std::string key = socket->Tag();
    TransferRef tunnelled = FindRecord(key);
    if (AskingForTunnel(tunnelled, socket))
        return;
    if (TransferRef record = std::move(tunnelled)) {
        // HeaderLen restarts at 0 for each request; ProcessIncomingData adds each header's length
        // to it.
        record->HeaderLen = 0;
        record->TransferState = tsRequestSent;
    }
    emit OnTransferState(tsRequestSent, key);
    SafeLog("Send Complete: " + key);
}

void ctlHTTPDownload::HandleDataArrival(ctlCSocket* socket, std::int32_t bytesTotal)
{
    // A zero count carries nothing to read.
    if (bytesTotal == 0)
        return;
    QPointer<ctlCSocket> guard(socket);
    const std::string key = socket->Tag();
    // While the CONNECT awaits its answer, everything waiting goes to ReadTunnelReply, which
    // always reports it handled.
    if (TransferRef record = FindRecord(key); AskingForTunnel(record, socket) && ReadTunnelReply(key, record, socket))
        return;
    // Everything waiting is taken now, in blocks small enough to stay in the processor's cache
    // on their way from the socket to the file; it is still one arrival: one OnDataReceived, and
    // one log record (while logging the arrival is read whole).
    std::int32_t waiting = bytesTotal;
    bool firstBlock = true;
    // For example, 600 KiB waiting while not logging is read as 256, 256 and 88 KiB, and only the
    // first block raises OnDataReceived; the guard ends the loop if a handler deleted the socket.
    while (guard && waiting > 0) {
        Variant data;
        try {
            socket->GetData(data, ctlCSocket::vbArrayByte, Logging() ? waiting : std::min(waiting, ReadBlock));
        } catch (const LumoError&) {
            return;
        }
        // A failed or empty read ends this arrival.
        if (!data.IsBytes() || data.ByteData().empty())
            return;
        const Bytes& bytes = data.ByteData();
        waiting -= static_cast<std::int32_t>(bytes.size());
        // Looked up again for each block, because a handler of an earlier block may have removed
        // or replaced the record.
        TransferRef record = FindRecord(key);
        if (Logging()) {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // The run's hider keeps a Set-Cookie line that is split across blocks hidden; without
            // a runtime, a fresh hider is flushed at once.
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
    // Handlers of that last arrival may have deleted the socket.
    if (!guard)
        return;
    const std::string key = socket->Tag();
    if (Logging()) {
        TransferRef record = FindRecord(key);
        if (record && record->Runtime) {
            // Bytes the run's hider still holds back are logged before the end.
            std::string rest = record->Runtime->logHider.Flush();
            if (!rest.empty())
                SafeLog(rest);
        }
    }
    SafeLog("\r\nDisconnected " + key);
    // Runs before the socket is closed; its handlers may delete the socket, hence the guard.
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
    const TransferTicket ticket(record);
    // Only an error of the run's own socket stops its receiver and timer; an older connection with
    // the same tag leaves them running.
    if (record && record->Runtime && record->Runtime->socket == socket)
        StopReceiving(*record);
    emit Error(Number, Description, Scode, Source, HelpFile, HelpContext, CancelDisplay, key);
    SafeLog("\r\n" + key + " Error: " + std::to_string(Number) + " > " + Description);
    // Removed after the event only if no handler started a new run under the key.
    if (ticket.Current(m_transfers))
        m_transfers.Remove(record);
    if (guard)
        guard->closesocket();
    RemoveWatch(key);
}

// --- the proxy's tunnel ---

bool ctlHTTPDownload::ReadTunnelReply(const std::string& key, const TransferRef& record, ctlCSocket* socket)
{
    // Far more than any proxy's answer; a header that does not end by then is not one.
    constexpr std::size_t MaxTunnelReply = 64 * 1024;
    TransferRuntime& runtime = *record->Runtime;
    Variant data;
    try {
        // Reads everything waiting as text.
        socket->GetData(data, ctlCSocket::vbString);
    } catch (const LumoError&) {
        return true;
    }
    const std::string& text = data.Text();
    // Logged through a fresh hider that is flushed at once.
    SafeLog(SetCookieHider().Filter(text) + SetCookieHider().Flush());
    // Each piece of the reply restarts the idle timer.
    WatchIdle(record);
    runtime.tunnelReply += text;
    const std::size_t end = runtime.tunnelReply.find("\r\n\r\n");
    // Waits for more until the blank line that ends the header arrives or the cap is reached.
    if (end == std::string::npos && runtime.tunnelReply.size() < MaxTunnelReply)
        return true;
    // A reply cut off at the cap has status 0, so it takes the no-tunnel path below.
    const std::int16_t status = end == std::string::npos ? 0 : ParseStatusCode(runtime.tunnelReply);
    if (status >= 200 && status <= 299) {
        runtime.tunnel = TransferRuntime::Tunnel::Open;
        runtime.tunnelReply.clear();
        socket->SetRemoteHost(record->RemoteHost); // the name the certificate must carry
        try {
            // A StartTLS that raises fails the transfer with its description.
            socket->StartTLS();
        } catch (const LumoError& e) {
            FailTransfer(key, record, socket, e.Description());
        }
        return true;
    }
    // No tunnel: the proxy's answer (a 407 challenge, an error page) is the transfer's response,
    // read as any other.
    runtime.tunnel = TransferRuntime::Tunnel::None;
    // Moved out and then cleared, because a moved-from string is valid but in an unspecified
    // state.
    const std::string reply = std::move(runtime.tunnelReply);
    runtime.tunnelReply.clear();
    // Fed as the first block of an arrival, so OnDataReceived is raised for it.
    ProcessIncomingData(key, record, reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size(), socket,
                        true);
    // Always true: the caller has nothing left to read for this arrival.
    return true;
}

// --- receiving ---

void ctlHTTPDownload::StopReceiving(CTransferDetails& record)
{
    if (record.Runtime) {
        record.Runtime->receiver.reset(); // closes the file before the host hears of the end
        // The deleter stops the timer at once and leaves its deletion to the event loop.
        record.Runtime->idleTimer.reset();
    }
}

void ctlHTTPDownload::FailTransfer(const std::string& key, const TransferRef& record, ctlCSocket* socket,
                                   const std::string& message)
{
    // The socket may be null, for example a QPointer whose socket is gone.
    if (socket)
        socket->closesocket();
    RemoveWatch(key);
    const TransferTicket ticket(record);
    // The receiver is closed before TransferError is raised, and the record is removed after it
    // only if the ticket is still current.
    StopReceiving(*record);
    emit TransferError(message, key);
    if (ticket.Current(m_transfers))
        m_transfers.Remove(record);
}

void ctlHTTPDownload::WatchIdle(const TransferRef& record)
{
    TransferRuntime* runtime = record->Runtime.get();
    // An IdleTimeout of 0 or less disables the idle check.
    if (!runtime || m_idleTimeout <= 0)
        return;
    // One single-shot timer per run, made at the first call; the ticket it captures names that
    // run, so a later run ignores its timeout.
    if (!runtime->idleTimer) {
        runtime->idleTimer.reset(new QTimer);
        runtime->idleTimer->setSingleShot(true);
        QObject::connect(runtime->idleTimer.get(), &QTimer::timeout, this,
                         [this, ticket = TransferTicket(record)] { IdleTimedOut(ticket); });
    }
    // Each call restarts the countdown, so the timer fires only after IdleTimeout ms without
    // another call.
    runtime->idleTimer->start(m_idleTimeout);
}

void ctlHTTPDownload::IdleTimedOut(const TransferTicket& ticket)
{
    // A stale ticket, from a removed or rerun record, leaves nothing to time out.
    if (!ticket.Current(m_transfers))
        return;
    const TransferRef record = ticket.Record();
    const std::string key = record->TransferKey;
    SafeLog("\r\n" + key + " Timed out after " + std::to_string(m_idleTimeout) + " ms without data");
    // The run's socket may be null; FailTransfer then only stops and reports.
    FailTransfer(key, record, record->Runtime->socket, "Connection timed out");
}

void ctlHTTPDownload::ProcessIncomingData(const std::string& key, const TransferRef& record,
                                          const std::uint8_t* data, std::size_t size, ctlCSocket* socket,
                                          bool raiseEvent)
{
    QPointer<ctlCSocket> guard(socket);
    const TransferTicket ticket(record);
    // The event comes first; its handler may cancel or restart the transfer, which the ticket
    // check after it detects.
    if (raiseEvent)
        emit OnDataReceived(key);
    if (!ticket.Current(m_transfers) || !record->Runtime)
        return; // no transfer (any more) to store it in
    TransferRuntime& runtime = *record->Runtime;
    if (!runtime.receiver) // data before the request went out: read as the record stands now
        runtime.receiver = std::make_unique<ResponseReceiver>(
            ResponseReceiver::Request{record->ContentType == ctFile, record->TempFile, record->ByteStart});
    WatchIdle(record);

    // Header bytes are counted and then subtracted: a first block of 1000 bytes with a 300-byte
    // header leaves DownloadedBytes at 700.
    record->DownloadedBytes = ClampToInt32(std::int64_t{record->DownloadedBytes} + static_cast<std::int64_t>(size));
    const ResponseReceiver::Arrival arrival = runtime.receiver->Feed(data, size);
    if (arrival.headerEnded) {
        const auto headerLength = static_cast<std::int64_t>(arrival.headerLength);
        // -1 marks the header as received.
        record->HeaderReceived = -1;
        record->DownloadedBytes = ClampToInt32(std::int64_t{record->DownloadedBytes} - headerLength);
        record->HeaderLen = ClampToInt32(std::int64_t{record->HeaderLen} + headerLength);
    }
    if (arrival.bodyStarted) {
        // A length of 0 or less is kept as 0.
        record->ContentLength = arrival.contentLength > 0 ? static_cast<std::int32_t>(arrival.contentLength) : 0;
        // A full answer counts from 0, also when the server ignored a Range; a partial one from
        // the resume offset.
        if (arrival.status == 200)
            record->DownloadedBytes = ClampToInt32(static_cast<std::int64_t>(arrival.bodyBytes));
    }
    // The receiver's failure text is logged and becomes the TransferError message.
    if (arrival.failure) {
        SafeLog("\r\n" + key + " " + *arrival.failure);
        FailTransfer(key, record, guard, *arrival.failure);
        return;
    }
    // Created at the first arrival with IdleTimeout as its window, so an IdleTimeout of 0 turns
    // off the speed and header checks too.
    if (!runtime.pace)
        runtime.pace.emplace(std::chrono::milliseconds(m_idleTimeout), m_lowSpeedLimit);
    // Judged after the bytes were fed, with whether the header has ended so far.
    if (std::optional<std::string> slow =
            runtime.pace->Arrived(TransferPace::Clock::now(), size, runtime.receiver->HeaderComplete())) {
        SafeLog("\r\n" + key + " " + *slow + " (IdleTimeout " + std::to_string(m_idleTimeout) + " ms, LowSpeedLimit " +
                std::to_string(m_lowSpeedLimit) + " bytes/s)");
        FailTransfer(key, record, guard, *slow);
    }
}

void ctlHTTPDownload::CompleteTransfer(const std::string& key)
{
    if (key.empty())
        return;
    // The key no longer counts as connecting for cleanup.
    RemoveWatch(key);
    TransferRef record = FindRecord(key);
    if (!record)
        return;
    // A close may come before HandleConnect made the runtime or receiver; Finish then works on an
    // empty receiver built from the record as it stands.
    if (!record->Runtime)
        record->Runtime = std::make_unique<TransferRuntime>();
    if (!record->Runtime->receiver)
        record->Runtime->receiver = std::make_unique<ResponseReceiver>(
            ResponseReceiver::Request{record->ContentType == ctFile, record->TempFile, record->ByteStart});
    // The idle timer is stopped before any event is raised.
    record->Runtime->idleTimer.reset();
    const TransferTicket ticket(record);

    std::int16_t status = record->StatusCode;
    std::string header = record->ResponseHeader;
    // ResponseReceived 0 means no outcome has been raised for this record yet; it is set to -1
    // afterwards, so a later completion only repeats the challenge event below.
    if (record->ResponseReceived == 0) {
        ResponseReceiver& receiver = *record->Runtime->receiver;
        ResponseReceiver::Finished done = receiver.Finish();
        header = done.header;
        status = done.status;
        record->ResponseHeader = header;
        if (!m_stateCookies)
            m_stateCookies = std::make_shared<CookieStore>();
        // Cookies of every response, redirects included, go into the shared store under this run's
        // host and TLS flag.
        StoreCookies(*m_stateCookies, header, record->RemoteHost, record->Runtime->overTls);
        record->StatusCode = status;

        const Outcome outcome = DecideOutcome(status, done.body);
        if (outcome == Outcome::Redirect) {
            // A hop's own temporary file is never named to the host: it goes unless something was
            // written to it.
            const std::string& made = record->Runtime->madeTempFile;
            // Only a file that Navigate made and the record still names can be deleted; a file the
            // host set is never touched.
            const std::string madeFile = made == record->TempFile ? made : std::string();
            // Runs before the deletion check, so the next hop's Navigate has already started.
            FollowRedirect(key, record, header);
            // lstat with S_ISREG excludes symbolic links and anything else that is not a regular
            // file, and only a zero-length file is unlinked.
            struct stat info {};
            if (!madeFile.empty() && ::lstat(madeFile.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_size == 0)
                ::unlink(madeFile.c_str());
            if (ticket.Current(m_transfers))
                m_transfers.Remove(record);
            return;
        }
        RaiseOutcome(outcome, key, *record, done.body);
        // A handler of the outcome event may have removed or restarted the record.
        if (!ticket.Current(m_transfers))
            return;
        record->ResponseReceived = -1;
    }
    // A 401 or 407 has just been raised as FailWithBody, so the host hears two TransferErrors: the
    // body text, then the challenge text.
    if (status == 401 || status == 407)
        emit TransferError(ChallengeMessage(status, header), key);
    if (ticket.Current(m_transfers))
        m_transfers.Remove(record);
}

void ctlHTTPDownload::RaiseOutcome(Outcome outcome, const std::string& key, CTransferDetails& record,
                                   const BodyFacts& body)
{
    // Complete outcomes pass the temporary file's path or the body taken from the receiver;
    // failure outcomes pass a message through TransferError.
    ResponseReceiver& receiver = *record.Runtime->receiver;
    switch (outcome) {
    case Outcome::CompleteFile:
        emit TransferComplete(Variant(record.TempFile), ctFile, key);
        break;
    case Outcome::CompleteText:
        emit TransferComplete(Variant(receiver.TakeBodyText()), ctText, key);
        break;
    case Outcome::CompleteApplication:
        emit TransferComplete(Variant(receiver.TakeBodyBytes()), ctApplication, key);
        break;
    case Outcome::CompleteImage:
        emit TransferComplete(Variant(receiver.TakeBodyBytes()), ctImage, key);
        break;
    case Outcome::Aborted:
        emit TransferError("Transfer aborted", key);
        break;
    case Outcome::FailWithMessage:
        emit TransferError(body.failure, key);
        break;
    case Outcome::FailWithBody:
        emit TransferError(receiver.TakeBodyText(), key);
        break;
    case Outcome::Redirect:
        break; // followed by the caller
    }
}

void ctlHTTPDownload::FollowRedirect(const std::string& key, const TransferRef& record, const std::string& header)
{
    const std::string location = GetHeaderValue(header, "Location");
    // With no Location, nothing is followed and no event is raised here.
    if (location.empty())
        return;
    // Counts the hops that led to this record, so the limit is checked before another hop is
    // taken.
    if (record->Runtime && record->Runtime->redirects >= MaxRedirects) {
        emit TransferError("Too many redirects", key);
        return;
    }
    const bool fromTls = record->Runtime && record->Runtime->overTls;
    // Only an absolute http address is refused after TLS; a relative Location is combined with the
    // record's own address.
    if (fromTls && HasScheme(location, "http")) {
        // What was asked over TLS is not fetched again in the clear.
        emit TransferError("Insecure redirect", key);
        return;
    }
    std::string newHost, newPath, newURL;
    CWinInet_URL url;
    // A Location without an http or https scheme is resolved against the record's URL, which gets
    // an http scheme if it has none; the host stays the record's.
    if (!HasScheme(location, "http") && !HasScheme(location, "https")) {
        newHost = record->RemoteHost;
        newPath = location;
        std::string base = HasScheme(record->URL, "http") || HasScheme(record->URL, "https") ? record->URL
                                                                                             : "http://" + record->URL;
        newURL = url.CombineUrl(base, location, CWinInet_URL::ICU_NO_ENCODE);
    } else {
        url.CrackUrl(location);
        newHost = url.HostName();
        newPath = url.URLPath() + url.ExtraInfo();
        newURL = location;
    }
    const int hops = (record->Runtime ? record->Runtime->redirects : 0) + 1;
    // The next hop gets a fresh random key and this record's Data; CompleteTransfer removes the
    // old key afterwards.
    const std::string newKey = AssignKey("", record->Data);
    // The host learns the new host, the path and both keys; if its handler removes the new record,
    // the redirect stops here.
    emit OnRedirectResponse(Variant(newHost), newPath, key, newKey);
    TransferRef next = FindRecord(newKey);
    if (!next)
        return;
    // Route settings are copied; the user name, password, temporary file and byte start are not.
    next->AccessType = record->AccessType;
    next->ProxyServer = record->ProxyServer;
    next->ProxyPort = record->ProxyPort;
    next->SOCKSServer = record->SOCKSServer;
    next->SOCKSPort = record->SOCKSPort;
    next->SOCKSUsername = record->SOCKSUsername;
    next->SOCKSPassword = record->SOCKSPassword;
    next->ProxyPassword = record->ProxyPassword;
    next->ProxyUser = record->ProxyUser;
    // A fresh runtime carries the hop count, which Navigate keeps when it makes its own new
    // runtime.
    next->Runtime = std::make_unique<TransferRuntime>();
    next->Runtime->redirects = hops;
    // The new hop uses the same content type as this one.
    Navigate(newKey, newURL, record->ContentType);
}

} // namespace lumo
