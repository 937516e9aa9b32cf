/*
 * Runs a TLS client session with OpenSSL over a connected QTcpSocket and reports failures with
 * ctlCSocket's numbers and Qt's certificate texts. A custom BIO reads and writes the socket
 * directly, so Handshake, Decrypt and Write advance only as far as the socket's bytes allow and
 * report waiting instead of blocking. The owner calls Handshake until it returns Established or
 * Failed. VerifyPeer records chain faults during the handshake, and CheckPeer turns them, with the
 * host name check, into m_failure. Decrypted bytes collect in m_plain between m_plainBegin and
 * m_plainEnd, where the owner reads them and releases them with Consume.
 */
#include "TlsChannel.h"

#include "ctlCSocket.h"

#include <QHostAddress>
#include <QSslError>
#include <QTcpSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace lumo {

namespace {

// Room given to each decryption step: a whole record's plain text.
constexpr std::size_t kRecordRoom = 16 * 1024;

// The verifier's fault as Qt names it, so that hosts read the texts they read before.
QSslError::SslError QtFault(int x509Error)
{
    // Name and IP address mismatches both become HostNameMismatch, and any code not listed becomes
    // UnspecifiedError.
    switch (x509Error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE: return QSslError::UnableToDecryptCertificateSignature;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return QSslError::UnableToDecodeIssuerPublicKey;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID: return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return QSslError::CertificateExpired;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD: return QSslError::InvalidNotBeforeField;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return QSslError::InvalidNotAfterField;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_CERT_REVOKED: return QSslError::CertificateRevoked;
    case X509_V_ERR_INVALID_CA: return QSslError::InvalidCaCertificate;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return QSslError::PathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE: return QSslError::InvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED: return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_REJECTED: return QSslError::CertificateRejected;
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH: return QSslError::SubjectIssuerMismatch;
    case X509_V_ERR_AKID_SKID_MISMATCH: return QSslError::AuthorityIssuerSerialNumberMismatch;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return QSslError::HostNameMismatch;
    default: return QSslError::UnspecifiedError;
    }
}

// The number a certificate fault is reported with.
std::int32_t FaultNumber(QSslError::SslError fault)
{
    // Groups Qt's faults into four numbers: host name, date, an authority not known or trusted,
    // and every other certificate fault.
    switch (fault) {
    case QSslError::HostNameMismatch: return ctlCSocket::TlsHostNameMismatch;
    case QSslError::CertificateExpired:
    case QSslError::CertificateNotYetValid: return ctlCSocket::TlsCertificateDate;
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted: return ctlCSocket::TlsUnknownAuthority;
    default: return ctlCSocket::TlsInvalidCertificate;
    }
}

bool IsAddress(const std::string& name)
{
    // True when the name parses as an IPv4 or IPv6 address; such names are checked as addresses
    // and sent with no SNI.
    return !QHostAddress(QString::fromLatin1(name)).isNull();
}

} // namespace

TlsChannel::TlsChannel(QTcpSocket& socket, const std::string& peerName) : m_socket(socket), m_peerName(peerName)
{
    m_context = SSL_CTX_new(TLS_client_method());
    // Sessions below TLS 1.2 are refused.
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // The peer ending the connection without close_notify ends the session: what came is kept
    // (HTTP has its own framing), as it was with Qt's sockets.
    SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // The system's CA store as the hashed folder, each authority read when a chain names it
    // (the bundle file would be parsed whole, some 140 certificates, for every connection).
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    // The folder named by the environment variable wins when it is set and non-empty.
    SSL_CTX_load_verify_dir(m_context, folder && *folder ? folder : X509_get_default_cert_dir());

    m_ssl = SSL_new(m_context);
    // VerifyPeer finds the channel through this app data, so it must be set before any handshake.
    SSL_set_app_data(m_ssl, this);
    // Every fault of the chain is collected and the handshake goes on, so that the failure can
    // name them all; nothing of the host's is sent before CheckPeer found none.
    SSL_set_verify(m_ssl, SSL_VERIFY_PEER, &TlsChannel::VerifyPeer);
    if (!IsAddress(m_peerName))
        SSL_set_tlsext_host_name(m_ssl, m_peerName.c_str());

    BIO* bio = BIO_new(SocketMethod());
    BIO_set_data(bio, this);
    // The same BIO serves both directions; the SSL object owns it from here, and SSL_free releases
    // it.
    SSL_set_bio(m_ssl, bio, bio);
    SSL_set_connect_state(m_ssl);
}

TlsChannel::~TlsChannel()
{
    // The session is freed first and the context it was made from after it.
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

// Adds every PEM certificate of the file to the context's trust store. When none was added, an
// unopenable file included, it records a TlsChannelError and returns false. To count in
// verification it must come before the handshake.
bool TlsChannel::TrustFile(const std::string& path)
{
    int trusted = 0;
    if (BIO* file = BIO_new_file(path.c_str(), "r")) {
        X509_STORE* store = SSL_CTX_get_cert_store(m_context);
        while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++trusted;
            // X509_STORE_add_cert takes its own reference, so the copy that was read is freed
            // either way.
            X509_free(certificate);
        }
        BIO_free(file);
    }
    ERR_clear_error(); // the end of the file reads as an error
    if (trusted == 0)
        m_failure = {ctlCSocket::TlsChannelError, "No certificate could be read from " + path};
    return trusted > 0;
}

TlsChannel::Progress TlsChannel::Handshake()
{
    if (m_established)
        return Progress::Established;
    // Stale entries on the thread's error queue would mislead SSL_get_error, so the queue is
    // emptied before each call.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        CheckPeer();
        // A completed handshake with certificate faults still fails; m_established stays false, so
        // Decrypt reads nothing and Close sends nothing.
        if (m_failure.number != 0)
            return Progress::Failed;
        m_established = true;
        return Progress::Established;
    }
    const int error = SSL_get_error(m_ssl, result);
    // The socket had no more bytes or could not take them; the owner calls again when it does.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return Progress::Waiting;
    FailWithLibraryReason("Error during SSL handshake");
    return Progress::Failed;
}

void TlsChannel::CheckPeer()
{
    // A copy, so the recorded chain faults stay as they were.
    std::vector<int> faults = m_chainFaults;
    // The get1 call adds a reference, which is released just below.
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    if (!certificate) {
        // With no certificate there is nothing to check; NoPeerCertificate falls to
        // TlsInvalidCertificate.
        m_failure = {FaultNumber(QSslError::NoPeerCertificate), QSslError(QSslError::NoPeerCertificate).errorString().toStdString()};
        return;
    }
    // The X509_check calls return 1 only on a match, so zero and negative results both count as a
    // mismatch; partial wildcards such as "w*.example" are not accepted.
    const int matches = IsAddress(m_peerName)
                            ? X509_check_ip_asc(certificate, m_peerName.c_str(), 0)
                            : X509_check_host(certificate, m_peerName.data(), m_peerName.size(),
                                              X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr);
    X509_free(certificate);
    if (matches != 1)
        faults.push_back(X509_V_ERR_HOSTNAME_MISMATCH);
    if (faults.empty())
        return;
    // The first fault says most and gives the number; the text names each fault once.
    m_failure = {FaultNumber(QtFault(faults.front())), {}};
    // Example: CERT_HAS_EXPIRED then HOSTNAME_MISMATCH give TlsCertificateDate and the two Qt
    // texts joined by "; ". A name mismatch and an IP mismatch together are named once.
    std::vector<QSslError::SslError> named;
    for (const int fault : faults) {
        const QSslError::SslError kind = QtFault(fault);
        if (std::find(named.begin(), named.end(), kind) != named.end())
            continue;
        named.push_back(kind);
        m_failure.text += (m_failure.text.empty() ? "" : "; ") + QSslError(kind).errorString().toStdString();
    }
}

void TlsChannel::FailWithLibraryReason(const char* context)
{
    // Only the oldest queued error is reported, cut to 255 characters; with an empty queue the
    // socket's own error text is used.
    char reason[256] = {};
    if (const unsigned long code = ERR_get_error())
        ERR_error_string_n(code, reason, sizeof reason);
    else
        std::snprintf(reason, sizeof reason, "%s", m_socket.errorString().toLatin1().constData());
    ERR_clear_error();
    m_failure = {ctlCSocket::TlsChannelError, std::string(context) + ": " + reason};
}

bool TlsChannel::Decrypt(std::size_t limit)
{
    if (!m_established)
        return true;
    // A limit of 0 reads all that can be decrypted now. Otherwise reading stops once limit bytes
    // are available, though the last record may go past it.
    while (!m_peerEnded && (limit == 0 || Available() < limit)) {
        // Keeps room for a whole record at the end. An empty buffer restarts at 0, unread bytes
        // move to the front, and only then does the buffer grow. Example: size 16384, begin 10000
        // and end 16000 move 6000 bytes down and leave 10384 free, so the buffer grows to
        // max(32768, 22384) = 32768.
        if (m_plainBegin == m_plainEnd)
            m_plainBegin = m_plainEnd = 0;
        if (m_plain.size() - m_plainEnd < kRecordRoom) {
            if (m_plainBegin > 0) {
                std::memmove(m_plain.data(), m_plain.data() + m_plainBegin, Available());
                m_plainEnd -= m_plainBegin;
                m_plainBegin = 0;
            }
            if (m_plain.size() - m_plainEnd < kRecordRoom)
                m_plain.resize(std::max(m_plain.size() * 2, m_plainEnd + kRecordRoom));
        }
        // SSL_read takes an int length.
        const int room = static_cast<int>(std::min<std::size_t>(m_plain.size() - m_plainEnd, INT_MAX));
        ERR_clear_error();
        const int got = SSL_read(m_ssl, m_plain.data() + m_plainEnd, room);
        if (got > 0) {
            m_plainEnd += static_cast<std::size_t>(got);
            continue;
        }
        switch (SSL_get_error(m_ssl, got)) {
        // No whole record is there yet; this is not a failure.
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE: return true;
        // The peer ended the session, by close_notify or, under SSL_OP_IGNORE_UNEXPECTED_EOF, by
        // closing the connection; what was decrypted stays readable.
        case SSL_ERROR_ZERO_RETURN: m_peerEnded = true; return true;
        default: FailWithLibraryReason("TLS record error"); return false;
        }
    }
    return true;
}

bool TlsChannel::HasUndecrypted() const
{
    // Bytes still on the socket, or already inside OpenSSL's buffer, mean more plain text may
    // follow.
    return !m_peerEnded && (m_socket.bytesAvailable() > 0 || SSL_has_pending(m_ssl) == 1);
}

void TlsChannel::Consume(std::size_t count)
{
    // Clamped so that a count that is too large cannot move past the decrypted bytes.
    m_plainBegin += std::min(count, Available());
}

bool TlsChannel::Write(const char* data, std::size_t length)
{
    // Loops so that a length beyond INT_MAX goes in int-sized chunks; any result of zero or less
    // ends the write as a failure, a need to retry included.
    while (length > 0) {
        ERR_clear_error();
        const int chunk = static_cast<int>(std::min<std::size_t>(length, INT_MAX));
        const int written = SSL_write(m_ssl, data, chunk);
        if (written <= 0) {
            FailWithLibraryReason("TLS write error");
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void TlsChannel::Close()
{
    // Only an established session that is not yet closed sends close_notify; the single
    // SSL_shutdown call does not wait for the peer's.
    if (!m_established || m_closed)
        return;
    m_closed = true;
    SSL_shutdown(m_ssl);
    ERR_clear_error();
}

BIO_METHOD* TlsChannel::SocketMethod()
{
    // Built once for the process and freed at exit; every channel shares it and finds itself
    // through the BIO's data.
    static const std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ctlCSocket");
        BIO_meth_set_create(m, [](BIO* bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        // Only flush is reported as done; every other control request answers 0.
        BIO_meth_set_ctrl(m, [](BIO*, int command, long, void*) -> long { return command == BIO_CTRL_FLUSH ? 1 : 0; });
        BIO_meth_set_read(m, &TlsChannel::BioRead);
        BIO_meth_set_write(m, &TlsChannel::BioWrite);
        return std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)>(m, &BIO_meth_free);
    }();
    return method.get();
}

int TlsChannel::BioRead(BIO* bio, char* target, int length)
{
    auto* channel = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    QTcpSocket& socket = channel->m_socket;
    // A closed socket reads as -1 and falls through to end of file.
    const qint64 got = socket.isOpen() ? socket.read(target, length) : -1;
    if (got > 0)
        return static_cast<int>(got);
    // When nothing has come yet but the socket is still connected, the retry flag makes OpenSSL
    // report SSL_ERROR_WANT_READ instead of end of file.
    if (got == 0 && socket.state() == QAbstractSocket::ConnectedState) {
        BIO_set_retry_read(bio);
        return -1;
    }
    return 0; // the connection is gone and its last bytes were read
}

int TlsChannel::BioWrite(BIO* bio, const char* data, int length)
{
    auto* channel = static_cast<TlsChannel*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    // QTcpSocket buffers the bytes; m_wireWritten counts the encrypted bytes handed to it.
    const qint64 written = channel->m_socket.write(data, length);
    if (written <= 0)
        return -1;
    channel->m_wireWritten += written;
    return static_cast<int>(written);
}

int TlsChannel::VerifyPeer(int ok, X509_STORE_CTX* store)
{
    if (!ok) {
        // The SSL object comes from the store context, and the channel from the app data set in
        // the constructor.
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        auto* channel = static_cast<TlsChannel*>(SSL_get_app_data(ssl));
        channel->m_chainFaults.push_back(X509_STORE_CTX_get_error(store));
    }
    return 1;
}

} // namespace lumo
