/*
 * Implements a Winsock-style TCP control on top of QTcpSocket and QTcpServer, reporting everything
 * through Qt signals the host handles. Connections go direct or through a built-in SOCKS client,
 * and can be upgraded to TLS through a TlsChannel, either on connect when m_secure is set or later
 * by StartTLS. Incoming bytes take one path: readyRead, then SOCKS reply parsing, then the TLS
 * handshake and decryption, then OnDataArrival; the host then pulls them with GetData or PeekData.
 * Outgoing bytes all pass through WriteBytes, which records wire/host segments so
 * HandleBytesWritten can report host progress. Every emit may let the host close or reconnect, so
 * handlers capture a QPointer to this and the current socket and stop if either changed.
 */
#include "ctlCSocket.h"

#include "LumoError.h"
#include "MSocketSupport.h"
#include "TlsChannel.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>

namespace lumo {

namespace {

// Ored with each socket error number to form the scode given to OnError; SOCKS failures pass 0 as
// scode instead.
constexpr std::int32_t kAutomationFacility = static_cast<std::int32_t>(0x800A0000u);
const char* const kBadStateText =
    "Wrong protocol or connection state for the requested transaction or request";
// Source names for OnError: socket and TLS errors carry this one, SOCKS handshake errors the next.
const std::string kSocketSource = "ctlCSocket";
const std::string kSocksSource = "0";
// A socket closed with data still unsent gets this long to hand it to a peer that reads slowly.
constexpr int kLingerMs = 30000;
// What an encrypted connection reads and decrypts ahead of the host: unbounded, everything that
// has come would be decrypted into an ever larger buffer (tens of MiB while the host writes to
// disk), out of the processor's cache again before the host reads it.
constexpr qint64 kTlsReadBuffer = 256 * 1024;

// The Winsock error numbers for what Qt reports, so that hosts see the numbers they know.
std::int32_t WinsockNumber(QAbstractSocket::SocketError error)
{
    // Anything Qt reports that has no case here falls to 10022. OperationError becomes the
    // control's own sckBadState.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10053;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::OperationError: return ctlCSocket::sckBadState;
    default: return 10022; // invalid argument: nothing closer for Qt's remaining errors
    }
}

std::string AddressText(const QHostAddress& address)
{
    if (address.isNull())
        return {};
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString().toStdString();
    return address.toString().toStdString();
}

// Event arguments are 32-bit, so larger counts are capped, e.g. 3 GiB waiting reports 2147483647.
// Values at or below the maximum, negatives included, pass unchanged.
std::int32_t Clamp32(qint64 value)
{
    return static_cast<std::int32_t>(
        std::min<qint64>(value, std::numeric_limits<std::int32_t>::max()));
}

// Connections announced by OnConnectionRequest, waiting for accept.
struct PendingConnections {
    // Ids count up from 1. They wrap from the int32 maximum back to 1 and skip any id still in the
    // map, so 0 and negatives are never issued.
    std::int32_t lastId = 0;
    std::map<std::int32_t, QPointer<QTcpSocket>> sockets;

    std::int32_t Add(QTcpSocket* socket)
    {
        do {
            lastId = lastId == std::numeric_limits<std::int32_t>::max() ? 1 : lastId + 1;
        } while (sockets.count(lastId) != 0);
        sockets[lastId] = socket;
        return lastId;
    }

    // Removes the entry whether or not the socket still exists. A QPointer whose socket was
    // destroyed reads null, so an unknown id and a dead socket both give nullptr.
    QTcpSocket* Take(std::int32_t id)
    {
        const auto it = sockets.find(id);
        if (it == sockets.end())
            return nullptr;
        QTcpSocket* socket = it->second.data();
        sockets.erase(it);
        return socket;
    }
};

// One table for the whole process, so an id announced by one control's OnConnectionRequest can be
// accepted by any control.
PendingConnections& Pending()
{
    static PendingConnections pending;
    return pending;
}

} // namespace

ctlCSocket::ctlCSocket(QObject* parent) : QObject(parent) {}

// Passes true so unsent data may still linger out and a TLS session gets its close_notify.
ctlCSocket::~ctlCSocket()
{
    DropSocket(true);
    DropServer();
}

// The listening server's port comes first, then a socket that is not unconnected. Otherwise the
// configured port is returned, the one listen will use.
std::int32_t ctlCSocket::LocalPort() const
{
    if (m_server && m_server->isListening())
        return m_server->serverPort();
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState)
        return m_socket->localPort();
    return m_localPort;
}

// m_errored overrides every other state until ResetConnectionState. An unconnected socket after
// the peer closed stays sckClosing until the host closes or reconnects.
std::int16_t ctlCSocket::State() const
{
    if (m_errored)
        return sckError;
    if (m_server && m_server->isListening())
        return sckListening;
    if (!m_socket)
        return sckClosed;
    switch (m_socket->state()) {
    case QAbstractSocket::UnconnectedState: return m_peerClosed ? sckClosing : sckClosed;
    case QAbstractSocket::HostLookupState: return sckResolvingHost;
    case QAbstractSocket::ConnectingState: return sckConnecting;
    case QAbstractSocket::ConnectedState: return sckConnected;
    case QAbstractSocket::BoundState: return sckOpen;
    case QAbstractSocket::ListeningState: return sckListening;
    case QAbstractSocket::ClosingState: return sckClosing;
    }
    return sckClosed;
}

// With TLS this counts decrypted bytes waiting, not encrypted bytes in the socket, so it agrees
// with what GetData returns.
std::int32_t ctlCSocket::BytesReceived() const
{
    if (m_tls)
        return Clamp32(static_cast<qint64>(m_tls->Available()));
    return m_socket ? Clamp32(m_socket->bytesAvailable()) : 0;
}

std::string ctlCSocket::LocalHostName() const { return QHostInfo::localHostName().toStdString(); }

std::string ctlCSocket::LocalIP() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return AddressText(m_socket->localAddress());
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return AddressText(address);
    }
    return "127.0.0.1";
}

std::string ctlCSocket::RemoteHostIP() const
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        return AddressText(m_socket->peerAddress());
    return {};
}

// An empty host or a port of 0 or less keeps the earlier value. The old socket is aborted without
// lingering. Under SOCKS the TCP connection goes to the SOCKS server, and the AwaitTcp stage tells
// HandleConnected to begin the greeting.
void ctlCSocket::connect(const std::string& strRemoteHost, std::int32_t lngRemotePort)
{
    if (!strRemoteHost.empty())
        m_remoteHost = strRemoteHost;
    if (lngRemotePort > 0)
        m_remotePort = lngRemotePort;

    DropSocket(false);
    DropServer();
    ResetConnectionState();
    AttachSocket(new QTcpSocket(this));

    QTcpSocket* socket = m_socket;
    if (m_accessType == AccessSocks) {
        m_socks = SocksStage::AwaitTcp;
        socket->connectToHost(QString::fromLatin1(m_socksServer),
                              static_cast<quint16>(m_socksPort));
    } else {
        socket->connectToHost(QString::fromLatin1(m_remoteHost),
                              static_cast<quint16>(m_remotePort));
    }
}

// Throws sckBadState unless connected. Values that are neither bytes nor text are sent as their
// ToText form. While a TLS handshake runs, WriteBytes holds the bytes back.
void ctlCSocket::SendData(const Variant& varData)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw LumoError(sckBadState, kBadStateText);
    if (varData.IsBytes()) {
        const Bytes& bytes = varData.ByteData();
        WriteBytes(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::int64_t>(bytes.size()), false);
    } else if (varData.IsText()) {
        const std::string& text = varData.Text();
        WriteBytes(text.data(), static_cast<std::int64_t>(text.size()), false);
    } else {
        const std::string text = varData.ToText();
        WriteBytes(text.data(), static_cast<std::int64_t>(text.size()), false);
    }
}

void ctlCSocket::GetData(Variant& varData, std::int32_t varType, std::int32_t maxLen)
{
    ReadInto(varData, varType, maxLen, true);
}

void ctlCSocket::PeekData(Variant& varData, std::int32_t varType, std::int32_t maxLen)
{
    ReadInto(varData, varType, maxLen, false);
}

// A negative maxLen takes everything waiting; otherwise the smaller wins, e.g. 10 waiting and
// maxLen 4 gives 4. On the plain path the result shrinks to what read or peek actually returned,
// and a -1 from them becomes 0 bytes.
void ctlCSocket::ReadInto(Variant& varData, std::int32_t varType, std::int32_t maxLen, bool remove)
{
    if (varType != vbString && varType != vbArrayByte)
        throw LumoError::TypeMismatch();
    const qint64 waiting = BytesReceived();
    const std::size_t wanted = static_cast<std::size_t>(maxLen < 0 ? waiting : std::min<qint64>(waiting, maxLen));
    if (m_tls) {
        // Decrypted bytes are copied once, straight from where they wait.
        const auto* from = reinterpret_cast<const std::uint8_t*>(m_tls->Waiting());
        if (varType == vbString)
            varData = Variant(std::string(reinterpret_cast<const char*>(from), wanted));
        else
            varData = Variant(Bytes(from, from + wanted));
        if (remove)
            m_tls->Consume(wanted);
    } else {
        auto fill = [&](char* target) -> std::size_t {
            if (wanted == 0)
                return 0;
            const auto size = static_cast<qint64>(wanted);
            return static_cast<std::size_t>(
                std::max<qint64>(remove ? m_socket->read(target, size) : m_socket->peek(target, size), 0));
        };
        if (varType == vbString) {
            std::string text(wanted, '\0');
            text.resize(fill(text.data()));
            varData = Variant(std::move(text));
        } else {
            Bytes bytes(wanted);
            bytes.resize(fill(reinterpret_cast<char*>(bytes.data())));
            varData = Variant(std::move(bytes));
        }
    }
    // The host made room: decrypt what waits behind it (not now, the host is still busy).
    if (remove && m_tls && m_tls->Established() && !m_decryptPending && m_tls->HasUndecrypted() &&
        m_tls->Available() < static_cast<std::size_t>(kTlsReadBuffer)) {
        // Decrypt stops near kTlsReadBuffer, so records can stay undecrypted with no readyRead
        // left to come for them. The queued call keeps OnDataArrival out of the host's GetData,
        // and m_decryptPending allows only one such call at a time.
        m_decryptPending = true;
        QMetaObject::invokeMethod(this, &ctlCSocket::ContinueDecrypting, Qt::QueuedConnection);
    }
}

// Same teardown as the destructor, plus a reset so State reports sckClosed and no SOCKS or TLS
// stage carries over.
void ctlCSocket::closesocket()
{
    DropSocket(true);
    DropServer();
    ResetConnectionState();
}

bool ctlCSocket::Encrypted() const
{
    return m_tls && m_tls->Established();
}

bool ctlCSocket::HandshakeRunning() const
{
    return m_tls && !m_tls->Established();
}

// Throws unless a plain connection is up. The handshake starts on the existing connection, and the
// host's writes are held until it completes.
void ctlCSocket::StartTLS()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_tls)
        throw LumoError(sckBadState, kBadStateText);
    BeginTls();
}

// A failed listen deletes the server before throwing, so no server is left behind. With
// m_localPort 0 the system picks a port, and LocalPort then reports it.
void ctlCSocket::listen()
{
    DropSocket(false);
    DropServer();
    ResetConnectionState();

    auto* server = new QTcpServer(this);
    server->setProxy(QNetworkProxy::NoProxy);
    if (!server->listen(QHostAddress::Any, static_cast<quint16>(m_localPort))) {
        const std::int32_t number = WinsockNumber(server->serverError());
        const std::string text = server->errorString().toStdString();
        delete server;
        throw LumoError(number, text);
    }
    m_server = server;
    QObject::connect(server, &QTcpServer::newConnection, this, &ctlCSocket::HandleNewConnection);
}

// Only ids still in the table work. HandleNewConnection takes back every unaccepted id right after
// OnConnectionRequest returns, so accept has to be called from within that handler.
void ctlCSocket::accept(std::int32_t requestID)
{
    QTcpSocket* socket = Pending().Take(requestID);
    if (!socket)
        throw LumoError(sckBadState, kBadStateText);
    // The connection may belong to this control's own listener: take it out before that goes.
    socket->setParent(nullptr);
    // Safe even when the socket came from this control's own server, because it was detached from
    // that server before this call.
    DropSocket(false);
    DropServer();
    ResetConnectionState();
    AttachSocket(socket);

    // Data or a close that came before the accept produced no signal this control saw.
    m_adoptCheckPending = true;
    // CheckAdopted runs after the host's handler returns. A readyRead arriving first clears the
    // flag, so the host never hears the same data twice.
    QMetaObject::invokeMethod(this, &ctlCSocket::CheckAdopted, Qt::QueuedConnection);
}

// Each call wires the socket's signals to this control. DropSocket undoes that with
// disconnect(this).
void ctlCSocket::AttachSocket(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    // No cap on what Qt buffers: each notification then reads all the kernel holds in one go, so
    // the host gets large blocks instead of many small ones.
    socket->setReadBufferSize(0);
    // The control makes its own way (direct or its own SOCKS client); no proxy of the environment.
    socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(socket, &QAbstractSocket::connected, this, &ctlCSocket::HandleConnected);
    QObject::connect(socket, &QIODevice::readyRead, this, &ctlCSocket::HandleReadyRead);
    QObject::connect(socket, &QIODevice::bytesWritten, this, &ctlCSocket::HandleBytesWritten);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, &ctlCSocket::HandleError);
    QObject::connect(socket, &QAbstractSocket::disconnected, this, &ctlCSocket::HandleDisconnected);
}

// With flush, a connected socket that still has bytes to write is left to finish on its own;
// otherwise it is aborted at once. Either way it is detached from this control immediately.
void ctlCSocket::DropSocket(bool flush)
{
    QTcpSocket* socket = m_socket;
    if (!socket)
        return;
    // The channel is moved out and destroyed at the end of this statement whether or not flush is
    // set, so m_tls is null from here. Close only runs when flushing.
    if (std::unique_ptr<TlsChannel> tls = std::move(m_tls); tls && flush)
        tls->Close(); // close_notify goes out before the connection ends
    m_socket = nullptr;
    // The socket may be the sender of the signal being handled right now: it is never deleted
    // directly, only detached and left to the event loop.
    socket->disconnect(this);
    socket->setParent(nullptr);
    // The lingering socket deletes itself on disconnected, or is aborted after kLingerMs. The
    // timer has the socket as context, so it is dropped if the socket goes first.
    // disconnectFromHost can finish immediately, hence the state check after it.
    if (flush && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kLingerMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

// Sockets the server handed out are its children unless reparented, so unaccepted ones go with it.
void ctlCSocket::DropServer()
{
    QTcpServer* server = m_server;
    if (!server)
        return;
    m_server = nullptr;
    server->disconnect(this);
    server->close();
    server->setParent(nullptr);
    server->deleteLater();
}

// Clears every per-connection flag and queue. Configuration such as host, port, access type and
// m_secure is kept.
void ctlCSocket::ResetConnectionState()
{
    m_socks = SocksStage::Off;
    m_errored = false;
    m_tlsHeld.clear();
    m_decryptPending = false;
    m_peerClosed = false;
    m_adoptCheckPending = false;
    m_sending.clear();
    m_hostBytesQueued = 0;
}

// Internal bytes (SOCKS requests) are sent but never count toward the host's queue. Plain writes
// record a segment with host equal to wire, or host 0 when internal. TLS writes record the wire
// bytes the records took against the host length, e.g. {1029, 1000}.
void ctlCSocket::WriteBytes(const char* data, std::int64_t length, bool internal)
{
    if (length <= 0 || !m_socket)
        return;
    if (!internal)
        m_hostBytesQueued += length;
    if (HandshakeRunning()) {
        // Already counted in m_hostBytesQueued above; DriveHandshake records their segment once
        // they are encrypted.
        m_tlsHeld.append(data, static_cast<std::size_t>(length));
        return;
    }
    if (!m_tls) {
        m_socket->write(data, length);
        m_sending.push_back({length, internal ? 0 : length});
        return;
    }
    const std::int64_t before = m_tls->WireBytesWritten();
    if (!m_tls->Write(data, static_cast<std::size_t>(length))) {
        FailTls(m_tls->Fault().number, m_tls->Fault().text);
        return;
    }
    m_sending.push_back({m_tls->WireBytesWritten() - before, length});
}

// OnSOCKSConnect lets the host react before the greeting goes out. If the host closes, reconnects
// or changes stage in its handler, the greeting is skipped.
void ctlCSocket::HandleConnected()
{
    if (m_socks != SocksStage::AwaitTcp) {
        ReachedDestination();
        return;
    }
    m_socks = SocksStage::AwaitMethodReply;
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    emit OnSOCKSConnect();
    if (!self || m_socket != socket || m_socks != SocksStage::AwaitMethodReply)
        return;
    const Bytes greeting = MSocketSupport::SocksGreeting();
    WriteBytes(reinterpret_cast<const char*>(greeting.data()),
               static_cast<std::int64_t>(greeting.size()), true);
}

// Reached either when the TCP connection opens directly or when the SOCKS server reports the
// destination connected.
void ctlCSocket::ReachedDestination()
{
    if (m_secure)
        BeginTls();
    else
        emit OnConnect();
}

void ctlCSocket::BeginTls()
{
    // The name checked and sent (SNI) is the destination's, also when the TCP peer is a SOCKS server
    // or a proxy.
    m_tls = std::make_unique<TlsChannel>(*m_socket, m_remoteHost);
    // Replaces the unlimited buffer set in AttachSocket, so Qt reads at most kTlsReadBuffer ahead
    // of the decryptor.
    m_socket->setReadBufferSize(kTlsReadBuffer);
    if (!m_caCertificates.empty() && !m_tls->TrustFile(m_caCertificates)) {
        FailTls(m_tls->Fault().number, m_tls->Fault().text);
        return;
    }
    DriveHandshake();
}

// Returns true only once established and with the same socket still attached after OnConnect.
// HandleReadyRead then goes on to decrypt records that came with the handshake's last bytes.
bool ctlCSocket::DriveHandshake()
{
    const std::int64_t before = m_tls->WireBytesWritten();
    const TlsChannel::Progress progress = m_tls->Handshake();
    NoteTlsWrites(before);
    if (progress == TlsChannel::Progress::Waiting)
        return false;
    if (progress == TlsChannel::Progress::Failed) {
        // A connection that failed its check carries nothing more.
        FailTls(m_tls->Fault().number, m_tls->Fault().text);
        return false;
    }
    if (!m_tlsHeld.empty()) {
        // A moved-from string is left in an unspecified state; clear makes m_tlsHeld reliably
        // empty.
        const std::string held = std::move(m_tlsHeld);
        m_tlsHeld.clear();
        const std::int64_t start = m_tls->WireBytesWritten();
        if (!m_tls->Write(held.data(), held.size())) {
            FailTls(m_tls->Fault().number, m_tls->Fault().text);
            return false;
        }
        m_sending.push_back({m_tls->WireBytesWritten() - start, static_cast<std::int64_t>(held.size())});
    }
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    emit OnConnect();
    return self && m_socket == socket && Encrypted();
}

// OnDataArrival fires only when the buffer grew, and carries the total waiting, not the increase.
// Bytes the library writes while reading are recorded as non-host segments.
void ctlCSocket::DecryptAndAnnounce()
{
    const std::size_t before = m_tls->Available();
    const std::int64_t written = m_tls->WireBytesWritten();
    const bool ok = m_tls->Decrypt(static_cast<std::size_t>(kTlsReadBuffer));
    NoteTlsWrites(written);
    if (!ok) {
        FailTls(m_tls->Fault().number, m_tls->Fault().text);
        return;
    }
    if (m_tls->Available() > before)
        emit OnDataArrival(Clamp32(static_cast<qint64>(m_tls->Available())));
}

// Encrypted is checked again because the connection may have been closed or failed since the call
// was queued.
void ctlCSocket::ContinueDecrypting()
{
    m_decryptPending = false;
    if (Encrypted())
        DecryptAndAnnounce();
}

// Segments with host 0 let HandleBytesWritten match socket progress to the wire without counting
// handshake or alert bytes as the host's.
void ctlCSocket::NoteTlsWrites(std::int64_t before)
{
    const std::int64_t written = m_tls->WireBytesWritten() - before;
    if (written > 0)
        m_sending.push_back({written, 0});
}

// m_errored is set before OnError so State reports sckError inside the handler. The socket is
// dropped afterwards only if the host neither destroyed the control nor replaced or reset the
// connection there.
void ctlCSocket::FailTls(std::int32_t number, const std::string& text)
{
    m_errored = true;
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    RaiseError(number, text, kAutomationFacility | number, kSocketSource);
    if (self && m_socket == socket && m_errored)
        DropSocket(false);
}

// Returns false only when the control was destroyed in an error handler. After a method reply is
// accepted the loop runs again, because the connect reply may already be buffered behind it.
bool ctlCSocket::RunSocksHandshake()
{
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    while (m_socket == socket &&
           (m_socks == SocksStage::AwaitMethodReply || m_socks == SocksStage::AwaitConnectReply)) {
        const qint64 waiting = socket->bytesAvailable();
        std::uint8_t head[5] = {};
        // Up to five head bytes are peeked, not read. ReadSocksReply decides from them and the
        // total waiting how long the reply is, and only then is that length skipped.
        const qint64 seen = socket->peek(reinterpret_cast<char*>(head), sizeof head);
        if (seen <= 0)
            return true;

        using Action = MSocketSupport::SocksReplyStep::Action;
        const MSocketSupport::SocksReplyStep step =
            MSocketSupport::ReadSocksReply(m_socks == SocksStage::AwaitConnectReply, head,
                                           static_cast<std::size_t>(seen), static_cast<std::size_t>(waiting));
        switch (step.action) {
        case Action::Wait:
            return true;
        // Stage Off hands whatever came to HandleReadyRead as ordinary data.
        case Action::NotSocks:
            m_socks = SocksStage::Off;
            return true;
        case Action::Accepted: {
            socket->skip(static_cast<qint64>(step.length));
            const Bytes request = MSocketSupport::BuildSocksConnectRequest(m_remoteHost, m_remotePort);
            if (request.empty()) {
                m_socks = SocksStage::Off;
                RaiseError(MSocketSupport::SocksErrorHostTooLong, MSocketSupport::SocksHostTooLongText(), 0,
                           kSocksSource);
                return !self.isNull();
            }
            m_socks = SocksStage::AwaitConnectReply;
            WriteBytes(reinterpret_cast<const char*>(request.data()), static_cast<std::int64_t>(request.size()),
                       true);
            continue;
        }
        // Bytes after the reply already belong to the destination and stay in the socket buffer
        // for HandleReadyRead.
        case Action::Connected:
            socket->skip(static_cast<qint64>(step.length));
            m_socks = SocksStage::Open;
            ReachedDestination();
            return !self.isNull();
        case Action::Refused:
            m_socks = SocksStage::Off;
            socket->skip(static_cast<qint64>(step.length));
            RaiseError(MSocketSupport::SocksErrorBase + step.code, step.text, 0, kSocksSource);
            return !self.isNull();
        }
    }
    return true;
}

// With SOCKS or TLS still negotiating, nothing reaches the host as data until that stage is
// finished.
void ctlCSocket::HandleReadyRead()
{
    m_adoptCheckPending = false;
    QTcpSocket* socket = m_socket;
    if (m_socks == SocksStage::AwaitMethodReply || m_socks == SocksStage::AwaitConnectReply) {
        if (!RunSocksHandshake() || m_socket != socket)
            return;
        if (m_socks == SocksStage::AwaitMethodReply || m_socks == SocksStage::AwaitConnectReply)
            return; // the reply is not complete yet
    }
    if (m_tls) {
        if (HandshakeRunning() && !DriveHandshake())
            return;
        DecryptAndAnnounce();
        return;
    }
    const qint64 waiting = socket->bytesAvailable();
    if (waiting > 0)
        emit OnDataArrival(Clamp32(waiting));
}

// Example: a plain segment {100, 100} with 60 bytes written counts 60 and becomes {40, 40}. A TLS
// segment {1029, 1000} with 600 written becomes {429, 1000} and counts nothing, then counts 1000
// when its last 429 go out.
void ctlCSocket::HandleBytesWritten(std::int64_t bytes)
{
    std::int64_t hostBytes = 0;
    while (bytes > 0 && !m_sending.empty()) {
        SendSegment& segment = m_sending.front();
        const std::int64_t taken = std::min(bytes, segment.wire);
        if (segment.host == segment.wire) { // plain: the host's bytes count as they go out
            hostBytes += taken;
            segment.host -= taken;
        }
        segment.wire -= taken;
        bytes -= taken;
        if (segment.wire == 0) { // encrypted: they count once their last record is out
            hostBytes += segment.host;
            m_sending.pop_front();
        }
    }
    if (hostBytes == 0)
        return;
    m_hostBytesQueued -= hostBytes;

    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    emit OnSendProgress(Clamp32(hostBytes), Clamp32(m_hostBytesQueued));
    if (!self || m_socket != socket)
        return;
    // Reached only once every host byte queued so far has been written.
    if (m_hostBytesQueued == 0)
        emit OnSendComplete();
}

// While a handshake runs, any socket error, a remote close included, fails the TLS session as
// TlsChannelError.
void ctlCSocket::HandleError()
{
    const QAbstractSocket::SocketError error = m_socket->error();
    if (HandshakeRunning()) {
        FailTls(TlsChannelError, m_socket->errorString().toStdString());
        return;
    }
    // A peer that closes (or resets) the connection is reported by OnClose.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    m_errored = true;
    if (m_socks != SocksStage::Open)
        m_socks = SocksStage::Off;
    const std::int32_t number = WinsockNumber(error);
    RaiseError(number, m_socket->errorString().toStdString(), kAutomationFacility | number,
               kSocketSource);
}

// Decrypt(0) ignores the read-ahead limit so every complete record that came in is available
// before OnClose. A SOCKS server that leaves mid-handshake has its bytes handed over as data.
void ctlCSocket::HandleDisconnected()
{
    // After OnError the host has heard the end of the connection already.
    if (m_errored || m_peerClosed)
        return;
    m_peerClosed = true;
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    if (Encrypted()) {
        // What came in before the end is decrypted whole, for the host to read now.
        const std::size_t before = m_tls->Available();
        if (!m_tls->Decrypt(0)) {
            FailTls(m_tls->Fault().number, m_tls->Fault().text);
            return;
        }
        if (m_tls->Available() > before) {
            emit OnDataArrival(Clamp32(static_cast<qint64>(m_tls->Available())));
            if (!self || m_socket != socket)
                return;
        }
    }
    if (m_socks != SocksStage::Off && m_socks != SocksStage::Open) {
        // The handshake cannot finish: what the server sent before leaving goes to the host.
        m_socks = SocksStage::Off;
        const qint64 waiting = socket->bytesAvailable();
        if (waiting > 0) {
            emit OnDataArrival(Clamp32(waiting));
            if (!self || m_socket != socket)
                return;
        }
    }
    emit OnClose();
}

// The loop stops when the control is destroyed or the host closed the server in its handler.
// Connections still queued then go with that server.
void ctlCSocket::HandleNewConnection()
{
    QPointer<ctlCSocket> self(this);
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        const std::int32_t id = Pending().Add(socket);
        emit OnConnectionRequest(id);
        // A request that no handler accepted is refused, as with any listening socket.
        if (QTcpSocket* unclaimed = Pending().Take(id)) {
            unclaimed->abort();
            unclaimed->deleteLater();
        }
        if (!self)
            return;
    }
}

// Also covers a peer that closed before the accept: OnClose fires once, and not after an error
// already reported it.
void ctlCSocket::CheckAdopted()
{
    if (!m_adoptCheckPending || !m_socket)
        return;
    m_adoptCheckPending = false;
    QPointer<ctlCSocket> self(this);
    QTcpSocket* socket = m_socket;
    const qint64 waiting = socket->bytesAvailable();
    if (waiting > 0) {
        emit OnDataArrival(Clamp32(waiting));
        if (!self || m_socket != socket)
            return;
    }
    if (socket->state() == QAbstractSocket::UnconnectedState && !m_peerClosed && !m_errored) {
        m_peerClosed = true;
        emit OnClose();
    }
}

// The number is narrowed to 16 bits as the event takes it. The handler receives pointers to a copy
// of the description and to a cancel flag, with an empty help file and context 0.
void ctlCSocket::RaiseError(std::int32_t number, const std::string& description,
                            std::int32_t scode, const std::string& source)
{
    std::string text = description;
    bool cancelDisplay = false;
    emit OnError(static_cast<std::int16_t>(number), &text, scode, source, std::string(), 0,
                 &cancelDisplay);
}

} // namespace lumo
