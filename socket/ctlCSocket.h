#pragma once
// One TCP connection with the members and events of a Winsock-style control, plus a SOCKS 5
// client (no authentication) used when AccessType is 3. With or without SOCKS the host sees the
// same sequence of events: OnConnect once the destination can be talked to, then data, then close.
//
// Events are Qt signals raised synchronously from the slot that received the inner socket's
// notification; connect them directly (the default within one thread). A handler may delete the
// control, call closesocket or connect again: nothing of the control is touched after that.
//
// State() numbering (Winsock) and where each value comes from:
//   0 closed            QAbstractSocket::UnconnectedState (never connected, or closed by closesocket)
//   1 open              QAbstractSocket::BoundState
//   2 listening         listen() succeeded (the control's QTcpServer is listening)
//   3 connection pending   not reported (a listening control stays 2 while requests wait)
//   4 resolving host    QAbstractSocket::HostLookupState
//   5 host resolved     not reported (Qt goes from lookup straight to connecting)
//   6 connecting        QAbstractSocket::ConnectingState
//   7 connected         QAbstractSocket::ConnectedState (also while the SOCKS handshake runs)
//   8 closing           QAbstractSocket::ClosingState, and after the peer closed the connection
//                       (OnClose raised) until closesocket or connect
//   9 error             after OnError for an error of the inner socket, until closesocket or connect
//
// OnError carries the seven values of an automation error. Description and CancelDisplay are
// by-reference values that a handler may change: they are passed as pointers, never null, valid
// only during the call. Errors of the inner socket carry a Winsock error number (10061 refused,
// 11001 host not found, 10060 timed out, ...; see ctlCSocket.cpp), the socket's own text,
// Scode 0x800A0000 + Number, Source "ctlCSocket". SOCKS failures carry 20001 to 20011
// (MSocketSupport.h), Scode 0, Source "0".
//
// TLS: with Secure set, connect runs a TLS handshake (TLS 1.2 or newer, server name indication)
// once the destination can be talked to (after the TCP connection, or after the SOCKS reply), and
// OnConnect comes only when the handshake is done and the peer's chain and host name (RemoteHost)
// check out against the system's CA store plus the certificates of CACertificates. StartTLS does the
// same on a plain connection that is already open (a tunnel through an HTTP proxy) and raises
// OnConnect again when it is done. State stays 7 during a handshake; Encrypted tells when it is
// done. A handshake that fails raises OnError with one of the Tls* numbers below, the TLS
// library's reason as Description, Scode 0x800A0000 + Number, Source "ctlCSocket"; the connection
// is then closed and nothing of the host's has been sent. Verification cannot be turned off.
#include "Variant.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace lumo {

class TlsChannel;

class ctlCSocket : public QObject {
    Q_OBJECT

public:
    // Connection states as Winsock numbers them.
    enum StateConstants : std::int16_t {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnectionPending = 3,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9,
    };
    // The data types that GetData and PeekData understand.
    static constexpr std::int32_t vbString = 8;
    static constexpr std::int32_t vbArrayByte = 8209; // array (8192) of bytes (17)
    // AccessType that makes connect go through the SOCKS server.
    static constexpr std::int32_t AccessSocks = 3;
    // Winsock number for a method called in a state that does not allow it.
    static constexpr std::int32_t sckBadState = 40006;
    // TLS failures, numbered as the platform numbers them for secure connections.
    static constexpr std::int32_t TlsCertificateDate = 12037;  // expired or not yet valid
    static constexpr std::int32_t TlsHostNameMismatch = 12038; // certificate is for another name
    static constexpr std::int32_t TlsUnknownAuthority = 12045; // chain leads to no trusted CA
    static constexpr std::int32_t TlsChannelError = 12157;     // handshake failed, no certificate fault
    static constexpr std::int32_t TlsInvalidCertificate = 12169; // any other certificate fault

    explicit ctlCSocket(QObject* parent = nullptr);
    ~ctlCSocket() override;

    ctlCSocket(const ctlCSocket&) = delete;
    ctlCSocket& operator=(const ctlCSocket&) = delete;

    // --- properties ---
    std::int32_t AccessType() const { return m_accessType; }
    void SetAccessType(std::int32_t value) { m_accessType = value; }
    const std::string& SOCKSServer() const { return m_socksServer; }
    void SetSOCKSServer(const std::string& value) { m_socksServer = value; }
    std::int16_t SOCKSPort() const { return m_socksPort; }
    void SetSOCKSPort(std::int16_t value) { m_socksPort = value; }
    const std::string& RemoteHost() const { return m_remoteHost; }
    void SetRemoteHost(const std::string& value) { m_remoteHost = value; }
    std::int32_t RemotePort() const { return m_remotePort; }
    void SetRemotePort(std::int32_t value) { m_remotePort = value; }
    bool Secure() const { return m_secure; }
    void SetSecure(bool value) { m_secure = value; }
    // Path of a PEM file whose certificates are trusted beside the system's; empty: none.
    const std::string& CACertificates() const { return m_caCertificates; }
    void SetCACertificates(const std::string& value) { m_caCertificates = value; }
    // True once a TLS handshake of the current connection has succeeded.
    bool Encrypted() const;
    const std::string& Tag() const { return m_tag; }
    void SetTag(const std::string& value) { m_tag = value; }
    // The port in use while connected or listening; otherwise the stored port that listen() uses.
    std::int32_t LocalPort() const;
    void SetLocalPort(std::int32_t value) { m_localPort = value; }
    std::int16_t State() const;
    // Bytes waiting to be read (a partial SOCKS reply counts while the handshake waits for the rest).
    std::int32_t BytesReceived() const;
    std::string LocalHostName() const;
    // The local address of the connection, or of the machine when there is none.
    std::string LocalIP() const;
    // The peer's address while connected, else empty.
    std::string RemoteHostIP() const;
    bool NoDelay() const { return false; }
    void SetNoDelay(bool) {}
    std::int32_t protocol() const { return 0; }
    void Setprotocol(std::int32_t) {}
    std::int32_t SocketHandle() const { return 0; }

    // --- methods ---
    // A non-empty host replaces RemoteHost, a port above 0 replaces RemotePort; then connects to
    // the SOCKS server when AccessType is 3, else to RemoteHost:RemotePort. A connection or
    // listener still open is dropped first.
    void connect(const std::string& strRemoteHost = {}, std::int32_t lngRemotePort = 0);
    // Sends text as its bytes, a byte array as it is, anything else by its text form. Raises
    // LumoError 40006 when not connected. Nothing to send raises no event.
    void SendData(const Variant& varData);
    // Reads and removes at most maxLen waiting bytes (all when maxLen is negative) as text
    // (varType 8) or byte array (varType 8209). Other types raise LumoError 13.
    void GetData(Variant& varData, std::int32_t varType = vbString, std::int32_t maxLen = -1);
    // As GetData, but the data stays waiting.
    void PeekData(Variant& varData, std::int32_t varType = vbString, std::int32_t maxLen = -1);
    void closesocket();
    // Starts TLS on the open plain connection, verifying RemoteHost; OnConnect follows when done.
    // Raises LumoError 40006 when not connected or already encrypted.
    void StartTLS();
    // Listens on LocalPort (0: a free port, then readable through LocalPort). Raises LumoError
    // with a Winsock number when the port cannot be used.
    void listen();
    // Takes over the pending connection requestID announced by any control's OnConnectionRequest.
    // Raises LumoError 40006 when the id is unknown or its connection is gone.
    void accept(std::int32_t requestID);
    void bind(std::int32_t lngLocalPort = 0, const std::string& strLocalIP = {}) {
        (void)lngLocalPort;
        (void)strLocalIP;
    }

signals:
    void OnClose();
    void OnConnect();
    void OnSOCKSConnect();
    void OnConnectionRequest(std::int32_t requestID);
    void OnDataArrival(std::int32_t bytesTotal);
    void OnError(std::int16_t Number, std::string* Description, std::int32_t Scode,
                 const std::string& Source, const std::string& HelpFile, std::int32_t HelpContext,
                 bool* CancelDisplay);
    void OnSendComplete();
    void OnSendProgress(std::int32_t bytesSent, std::int32_t bytesRemaining);

private:
    enum class SocksStage { Off, AwaitTcp, AwaitMethodReply, AwaitConnectReply, Open };
    // Bytes handed to the socket and how many of them were the host's: all of them for plain
    // data, none for handshakes and alerts, the plain length of a host's encrypted bytes.
    struct SendSegment {
        std::int64_t wire;
        std::int64_t host;
    };

    void AttachSocket(QTcpSocket* socket);
    // Detaches the inner socket; with flush, data still queued is sent before the connection ends.
    void DropSocket(bool flush);
    void DropServer();
    void ResetConnectionState();
    void ReadInto(Variant& varData, std::int32_t varType, std::int32_t maxLen, bool remove);
    void WriteBytes(const char* data, std::int64_t length, bool internal);

    void HandleConnected();
    // The destination can be talked to: OnConnect, or first the TLS handshake when Secure.
    void ReachedDestination();
    void BeginTls();
    bool HandshakeRunning() const;
    // Goes on with the handshake; true when it is done, OnConnect was raised and the connection
    // is still this control's.
    bool DriveHandshake();
    // Decrypts what came in (up to the read bound) and raises OnDataArrival for new bytes.
    void DecryptAndAnnounce();
    void ContinueDecrypting();
    // Bytes the TLS session wrote by itself since it had written `before` (not the host's).
    void NoteTlsWrites(std::int64_t before);
    void FailTls(std::int32_t number, const std::string& text);
    void HandleReadyRead();
    void HandleBytesWritten(std::int64_t bytes);
    void HandleError();
    void HandleDisconnected();
    void HandleNewConnection();
    void CheckAdopted();

    // Runs the SOCKS handshake on the waiting bytes. Returns false when the control was deleted
    // by a handler; otherwise the caller hands what is still waiting to the host unless the
    // handshake is still waiting for more.
    bool RunSocksHandshake();
    void RaiseError(std::int32_t number, const std::string& description, std::int32_t scode,
                    const std::string& source);

    std::int32_t m_accessType = 0;
    std::string m_socksServer;
    std::int16_t m_socksPort = 0;
    std::string m_remoteHost;
    std::int32_t m_remotePort = 0;
    std::string m_tag;
    std::int32_t m_localPort = 0;
    bool m_secure = false;
    std::string m_caCertificates;

    QTcpSocket* m_socket = nullptr;
    QTcpServer* m_server = nullptr;
    SocksStage m_socks = SocksStage::Off;
    bool m_errored = false;
    std::unique_ptr<TlsChannel> m_tls; // from the start of a handshake until the connection goes
    std::string m_tlsHeld; // host bytes given while the handshake runs, sent once it is done
    bool m_decryptPending = false; // a ContinueDecrypting is queued
    bool m_peerClosed = false;
    bool m_adoptCheckPending = false;
    std::deque<SendSegment> m_sending;
    std::int64_t m_hostBytesQueued = 0; // host bytes handed to the socket and not yet written
};

} // namespace lumo
