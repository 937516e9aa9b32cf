#pragma once
// One TLS client session (libssl) carried over a connected QTcpSocket: the handshake, with the
// peer's chain checked against the system's CA store plus any trusted extra certificates and the
// certificate checked against the destination's name; then the host's bytes encrypted onto the
// socket and what comes in decrypted into a buffer of plain bytes that the owner reads from.
//
// libssl is driven here rather than through QSslSocket: that one moves every byte through three
// more buffers (zeroing one of them on the way) and decrypts 4 KiB at a time, which cost about as
// much processor time per downloaded byte as all of the rest of a download together.
//
// The channel never raises anything: each call says whether it worked, and Fault() says why not.
#include <cstdint>
#include <string>
#include <vector>

class QTcpSocket;
struct bio_st;
struct bio_method_st;
struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;

namespace lumo {

class TlsChannel {
public:
    struct Failure {
        std::int32_t number = 0; // one of ctlCSocket's Tls* numbers
        std::string text;        // the TLS library's reason
    };
    enum class Progress { Waiting, Established, Failed };

    // Nothing is sent before Handshake. peerName is what the certificate must be issued to and
    // the server name sent with the hello (an IP address is matched against the certificate's
    // addresses and not sent).
    TlsChannel(QTcpSocket& socket, const std::string& peerName);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Trusts the certificates of a PEM file beside the system's. False (and Fault) when the file
    // holds no certificate that can be read.
    bool TrustFile(const std::string& path);
    // Runs the handshake as far as the bytes that came in allow. Established once the peer's
    // certificate checked out; Failed (Fault) when it did not or the handshake broke off.
    Progress Handshake();
    bool Established() const { return m_established; }

    // Decrypts what has come in until at least `limit` plain bytes wait (0: everything there is).
    // False (Fault) when the peer sent something that is not a valid record.
    bool Decrypt(std::size_t limit);
    // Bytes came in that Decrypt has not turned into plain bytes yet.
    bool HasUndecrypted() const;
    // The peer ended the session (close_notify, or its connection closed).
    bool PeerEnded() const { return m_peerEnded; }
    std::size_t Available() const { return m_plainEnd - m_plainBegin; }
    // The plain bytes waiting (valid until the next Decrypt or Consume), and taking them away.
    const char* Waiting() const { return m_plain.data() + m_plainBegin; }
    void Consume(std::size_t count);

    // Encrypts the bytes onto the socket. False (Fault) when the session cannot send.
    bool Write(const char* data, std::size_t length);
    // Tells the peer the session ends (close_notify), once.
    void Close();
    // Bytes handed to the socket so far (records, handshake messages, alerts).
    std::int64_t WireBytesWritten() const { return m_wireWritten; }

    const Failure& Fault() const { return m_failure; }

private:
    // The socket's side of the library's I/O: reads come out of the socket's buffer, writes go into
    // it; nothing blocks, an empty buffer makes the library wait until more has come in.
    static bio_method_st* SocketMethod();
    static int BioRead(bio_st* bio, char* target, int length);
    static int BioWrite(bio_st* bio, const char* data, int length);
    static int VerifyPeer(int ok, x509_store_ctx_st* store);
    // The certificate faults found: the chain's as the library reported them, then the name's.
    void CheckPeer();
    void FailWithLibraryReason(const char* context);

    QTcpSocket& m_socket;
    std::string m_peerName;
    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_ssl = nullptr;
    bool m_established = false;
    bool m_peerEnded = false;
    bool m_closed = false;
    std::vector<int> m_chainFaults; // X509_V_ERR_* codes reported during verification
    Failure m_failure;
    std::int64_t m_wireWritten = 0;
    // Decrypted bytes waiting: m_plain[m_plainBegin, m_plainEnd).
    std::vector<char> m_plain;
    std::size_t m_plainBegin = 0;
    std::size_t m_plainEnd = 0;
};

} // namespace lumo
