// ctlCSocket with TLS against nginx serving https on 127.0.0.1 with certificates the test makes:
// the handshake's events and states, its verification failures, and TLS inside a SOCKS tunnel
// (microsocks) and inside an HTTP proxy's CONNECT tunnel (tinyproxy, StartTLS).
#include "TestSupport.h"

#include "LumoError.h"

#include <QTest>

#include <random>

#include <gtest/gtest.h>

using namespace lumo;
using namespace sockettest;
using lumo::test::NginxServer;
using lumo::test::TestCertificates;

namespace {

// Connection: close makes the server close after one response, which is the Close that Fetch waits
// for.
const std::string kGet = "GET /hello.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
// SetUp writes this into hello.txt. Tests look for it right after the blank line that ends the
// headers.
const std::string kBody = "served over TLS\n";

// Each test gets one certificate authority and one web root. The server starts only when the test
// calls StartServer, so each test picks the certificate it serves.
class Tls : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a working authority no test here can issue or verify a certificate.
        ASSERT_TRUE(m_certs.Ok()) << "openssl could not make the test authority";
        lumo::test::WriteFile(m_root.path().toStdString() + "/hello.txt", kBody);
    }

    // nginx with a certificate for these names (issued as asked), serving hello.txt.
    void StartServer(const std::vector<std::string>& names,
                     TestCertificates::Validity validity = TestCertificates::Validity::Current,
                     bool trustedIssuer = true)
    {
        // Passing trustedIssuer as false gives a certificate that the CA file does not vouch for,
        // which the unknown-authority case relies on.
        const TestCertificates::Issued cert = m_certs.Issue("server", names, validity, trustedIssuer);
        ASSERT_FALSE(cert.certificate.empty());
        // The certificate and key are set before Start, so the started server serves this
        // certificate.
        m_nginx.SetTls(cert.certificate, cert.key);
        ASSERT_TRUE(m_nginx.Start()) << "nginx did not start: " << m_nginx.Log();
    }

    // A handshake needs both calls. The "only the system store" case shows that the test authority
    // cannot be found without the CA file.
    void MakeSecure(ctlCSocket& s) const
    {
        s.SetSecure(true);
        s.SetCACertificates(m_certs.CaFile());
    }

    // Sends the GET and reads until the server closes; empty when nothing came in time.
    static std::string Fetch(ctlCSocket& s, Recorder& rec)
    {
        // Returns empty on timeout, so a caller's search in the result fails with the empty
        // response printed.
        s.SendData(Variant(kGet));
        // Either Close or Error ends the wait. After an Error, whatever was already readable is
        // still taken and returned.
        if (!WaitUntil([&] { return rec.Count("Close") > 0 || rec.Count("Error") > 0; }))
            return {};
        Variant all;
        // GetData with no length takes everything waiting, including bytes that arrived before
        // Close.
        s.GetData(all, ctlCSocket::vbString);
        return all.Text();
    }

    TestCertificates m_certs;
    QTemporaryDir m_root;
    // Members initialize in declaration order, so m_root's directory already exists when the
    // server is built with its path.
    NginxServer m_nginx{m_root.path().toStdString()};
};

TEST_F(Tls, HandshakeBeforeConnectThenDataIsDecrypted)
{
    StartServer({"localhost"});
    ctlCSocket s;
    Recorder rec(s);
    MakeSecure(s);
    s.connect("localhost", m_nginx.Port());
    // connect only starts the work. Encryption is reported after the handshake, so right after
    // connect it is still false.
    EXPECT_FALSE(s.Encrypted());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") > 0 || rec.Count("Error") > 0; })) << rec.Joined();
    // Connect is raised only after the handshake succeeds, and no other event comes before it. If
    // the handshake failed, the first error's description is printed.
    ASSERT_EQ(rec.Joined(), "Connect") << (rec.errors.empty() ? "" : rec.errors.front().description);
    EXPECT_TRUE(s.Encrypted());
    EXPECT_EQ(s.State(), ctlCSocket::sckConnected);

    const std::string response = Fetch(s, rec);
    EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
    EXPECT_NE(response.find("\r\n\r\n" + kBody), std::string::npos) << response;
    // The host's bytes are counted as the host wrote them, not as they went out encrypted.
    ASSERT_FALSE(rec.progress.empty());
    // Adds up the sent counts of all progress reports. The total must equal kGet's length, the
    // plaintext the host gave.
    std::int32_t sent = 0;
    for (const auto& [bytes, remaining] : rec.progress)
        sent += bytes;
    EXPECT_EQ(sent, static_cast<std::int32_t>(kGet.size()));
    EXPECT_EQ(rec.Count("SendComplete"), 1);
    EXPECT_EQ(rec.Count("Close"), 1);
    // The server closed after its response, so the control stays in sckClosing until the host
    // calls closesocket.
    EXPECT_EQ(s.State(), ctlCSocket::sckClosing);
    s.closesocket();
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
    // Closing also clears the encrypted flag.
    EXPECT_FALSE(s.Encrypted());
}

TEST_F(Tls, BodyLongerThanTheReadAheadArrivesWholeAsTheHostReadsIt)
{
    // More than the control decrypts ahead of the host: the rest must follow each time the host
    // takes some, and what is left when the server closes must still be there to read.
    std::mt19937 random(14);
    // Builds 3 * 1024 * 1024 + 123 = 3145851 bytes from a generator seeded with 14. The bytes are
    // reproducible and cover every byte value, zero included.
    std::string body(3 * 1024 * 1024 + 123, '\0');
    for (char& c : body)
        c = static_cast<char>(random());
    lumo::test::WriteFile(m_root.path().toStdString() + "/big.bin", body);
    StartServer({"localhost"});
    ctlCSocket s;
    Recorder rec(s);
    MakeSecure(s);
    std::string received;
    // Each arrival takes at most 100000 bytes, so more must be decrypted after every partial read.
    // The total an arrival reports must equal BytesReceived, meaning what waits in the control.
    QObject::connect(&s, &ctlCSocket::OnDataArrival, &rec.context, [&](std::int32_t total) {
        EXPECT_EQ(total, s.BytesReceived());
        Variant part;
        s.GetData(part, ctlCSocket::vbArrayByte, 100000); // less than is waiting
        received.append(reinterpret_cast<const char*>(part.ByteData().data()), part.ByteData().size());
    });
    s.connect("localhost", m_nginx.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") > 0 || rec.Count("Error") > 0; })) << rec.Joined();
    ASSERT_EQ(rec.Count("Error"), 0) << rec.errors[0].description;
    s.SendData(Variant("GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    // A 60000 ms limit leaves time to move over 3 MB through TLS at 100000 bytes per read.
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Close") > 0 || rec.Count("Error") > 0; }, 60000))
        << received.size() << " bytes came";
    ASSERT_EQ(rec.Count("Error"), 0) << rec.errors[0].description;
    Variant rest;
    // Whatever the last arrivals left unread must still be there after Close.
    s.GetData(rest, ctlCSocket::vbArrayByte);
    received.append(reinterpret_cast<const char*>(rest.ByteData().data()), rest.ByteData().size());
    // After the final read nothing may remain waiting.
    EXPECT_EQ(s.BytesReceived(), 0);

    const std::size_t headerEnd = received.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // Compares the body byte for byte. headerEnd + 4 skips the four bytes of "\r\n\r\n".
    EXPECT_TRUE(received.compare(headerEnd + 4, std::string::npos, body) == 0)
        << "body of " << received.size() - headerEnd - 4 << " bytes differs from the file's " << body.size();
}

TEST_F(Tls, FailedChecksRaiseErrorCloseAndSendNothing)
{
    // Each case changes one check: the names on the certificate, its validity dates, whether the
    // test authority issued it, or whether the control gets the CA file.
    struct Case {
        const char* name;
        std::vector<std::string> certNames;
        TestCertificates::Validity validity;
        bool trustedIssuer;
        bool giveCaFile;
        std::int32_t number;
        const char* reasonPart;
    };
    // The last case gives no CA file, so the test authority is unknown and the failure matches an
    // unknown issuer.
    const Case cases[] = {
        {"another host name", {"other.test"}, TestCertificates::Validity::Current, true, true,
         ctlCSocket::TlsHostNameMismatch, "host name"},
        {"expired", {"localhost"}, TestCertificates::Validity::Expired, true, true, ctlCSocket::TlsCertificateDate,
         "expired"},
        {"unknown authority", {"localhost"}, TestCertificates::Validity::Current, false, true,
         ctlCSocket::TlsUnknownAuthority, "issuer"},
        {"only the system store", {"localhost"}, TestCertificates::Validity::Current, true, false,
         ctlCSocket::TlsUnknownAuthority, "issuer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own certificate, so the previous case's server is stopped before a
        // new one starts.
        m_nginx.Stop();
        StartServer(c.certNames, c.validity, c.trustedIssuer);
        ctlCSocket s;
        Recorder rec(s);
        s.SetSecure(true);
        if (c.giveCaFile)
            s.SetCACertificates(m_certs.CaFile());
        s.connect("localhost", m_nginx.Port());
        ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") > 0 || rec.Count("Connect") > 0; }));
        // The log is Error alone with no Connect before it, so a failed check never reports the
        // connection as made.
        ASSERT_EQ(rec.Joined(), "Error");
        EXPECT_EQ(rec.errors[0].number, c.number) << rec.errors[0].description;
        EXPECT_NE(rec.errors[0].description.find(c.reasonPart), std::string::npos) << rec.errors[0].description;
        // scode is 0x800A0000 ORed with the error number; a number of 0x1234 would give
        // 0x800A1234.
        EXPECT_EQ(rec.errors[0].scode, static_cast<std::int32_t>(0x800A0000u | static_cast<std::uint32_t>(c.number)));
        EXPECT_EQ(rec.errors[0].source, "ctlCSocket");
        EXPECT_EQ(s.State(), ctlCSocket::sckError);
        EXPECT_FALSE(s.Encrypted());
        // In the error state SendData throws instead of writing anything.
        EXPECT_THROW(s.SendData(Variant(kGet)), LumoError);
        // nginx logs every request that reached it; none did.
        QTest::qWait(200);
        EXPECT_TRUE(m_nginx.Requests().empty());
        // closesocket takes the control out of sckError.
        s.closesocket();
        EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
    }
}

TEST_F(Tls, UnreadableCaFileFailsBeforeTheHandshake)
{
    StartServer({"localhost"});
    ctlCSocket s;
    Recorder rec(s);
    s.SetSecure(true);
    s.SetCACertificates(m_root.path().toStdString() + "/hello.txt"); // no certificate in it
    s.connect("localhost", m_nginx.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") > 0 || rec.Count("Connect") > 0; }));
    ASSERT_EQ(rec.Joined(), "Error");
    // A CA file holding no certificate is reported as a channel error. The file's path appears in
    // the description.
    EXPECT_EQ(rec.errors[0].number, ctlCSocket::TlsChannelError);
    EXPECT_NE(rec.errors[0].description.find("hello.txt"), std::string::npos);
    EXPECT_EQ(s.State(), ctlCSocket::sckError);
}

TEST_F(Tls, PlainPeerFailsTheHandshake)
{
    // A server that answers the hello with plain text: the handshake fails, no certificate involved.
    ScriptedPeer peer;
    ctlCSocket s;
    Recorder rec(s);
    MakeSecure(s);
    s.connect("localhost", peer.Port());
    // One byte received from the control means its hello has gone out. The plain-text reply then
    // arrives where the handshake expects a TLS record.
    ASSERT_TRUE(peer.WaitReceived(1));
    peer.Send("HTTP/1.1 400 Bad Request\r\n\r\n");
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") > 0 || rec.Count("Connect") > 0; }));
    ASSERT_EQ(rec.Joined(), "Error");
    // No certificate check ran, so the general channel error is expected rather than one of the
    // certificate numbers.
    EXPECT_EQ(rec.errors[0].number, ctlCSocket::TlsChannelError);
    EXPECT_FALSE(rec.errors[0].description.empty());
}

TEST_F(Tls, InsideASocksTunnel)
{
    StartServer({"localhost"});
    lumo::test::MicrosocksServer socks;
    ASSERT_TRUE(socks.Start()) << socks.Log();
    ctlCSocket s;
    Recorder rec(s);
    MakeSecure(s);
    // With SOCKS access, connect goes through the proxy at SOCKSServer:SOCKSPort. The host and
    // port given to connect become the tunnel's target and the name the certificate is checked
    // against.
    s.SetAccessType(ctlCSocket::AccessSocks);
    s.SetSOCKSServer("127.0.0.1");
    // SetSOCKSPort takes a std::int16_t, hence the cast.
    s.SetSOCKSPort(static_cast<std::int16_t>(socks.Port()));
    s.connect("localhost", m_nginx.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") > 0 || rec.Count("Error") > 0; }));
    // The tunnel is reported first. Connect comes only after TLS has completed inside it.
    ASSERT_EQ(rec.Joined(), "SOCKSConnect,Connect");
    EXPECT_TRUE(s.Encrypted());
    const std::string response = Fetch(s, rec);
    EXPECT_NE(response.find("\r\n\r\n" + kBody), std::string::npos) << response;
}

TEST_F(Tls, StartTlsInsideAProxyTunnel)
{
    StartServer({"localhost"});
    lumo::test::TinyproxyServer proxy;
    // The proxy must be told to allow CONNECT to the server's port.
    proxy.AllowConnectTo(m_nginx.Port());
    ASSERT_TRUE(proxy.Start()) << proxy.Log();
    ctlCSocket s;
    Recorder rec(s);
    // There is no SetSecure call: the connection starts plain, and TLS begins only on StartTLS.
    // The CA file is still needed for that later handshake.
    s.SetCACertificates(m_certs.CaFile());
    EXPECT_THROW(s.StartTLS(), LumoError); // nothing to start it on
    s.connect("127.0.0.1", proxy.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") > 0 || rec.Count("Error") > 0; }));
    EXPECT_FALSE(s.Encrypted());
    const std::string target = "localhost:" + std::to_string(m_nginx.Port());
    // A plain HTTP CONNECT. The proxy answers with a status line and headers, then relays bytes
    // both ways.
    s.SendData(Variant("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n"));
    // PeekData leaves the reply waiting, so the loop re-checks until the whole header, ending in a
    // blank line, has arrived.
    ASSERT_TRUE(WaitUntil([&] {
        Variant head;
        s.PeekData(head, ctlCSocket::vbString);
        return head.Text().find("\r\n\r\n") != std::string::npos;
    }));
    Variant reply;
    // Taking the reply out leaves nothing from the proxy ahead of the handshake's bytes.
    s.GetData(reply, ctlCSocket::vbString);
    ASSERT_EQ(reply.Text().rfind("HTTP/1.", 0), 0u);
    ASSERT_NE(reply.Text().find(" 200 "), std::string::npos) << reply.Text();

    s.SetRemoteHost("localhost"); // the name the certificate is checked against
    // StartTLS starts the handshake on the open connection and returns before it finishes.
    s.StartTLS();
    EXPECT_THROW(s.StartTLS(), LumoError); // one handshake at a time
    // The second Connect marks the end of the handshake; the first was the plain connection to the
    // proxy.
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") == 2 || rec.Count("Error") > 0; })) << rec.Joined();
    ASSERT_EQ(rec.Count("Error"), 0) << rec.errors[0].description;
    EXPECT_TRUE(s.Encrypted());
    const std::string response = Fetch(s, rec);
    EXPECT_NE(response.find("\r\n\r\n" + kBody), std::string::npos) << response;
}

} // namespace
