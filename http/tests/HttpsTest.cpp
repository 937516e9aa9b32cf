// https with the download control and lhttpget against nginx serving TLS on 127.0.0.1, with a CA
// and certificates the test makes with openssl: downloads (whole, resumed, chunked) on every
// route (direct, microsocks, tinyproxy's CONNECT tunnel), certificates that must not pass, and
// redirects between http and https.
#include "EventRecorder.h"
#include "TestPeers.h"
#include "ctlCSocket.h"
#include "ctlHTTPDownload.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace lumo;
using namespace lumo::test;

namespace {

// Tests https downloads made with the download control and with lhttpget. SetUpTestSuite builds
// shared state once for all tests: a temporary root, the test CA, the expected content and two
// nginx servers. SetUp then stops each test if any of these failed. Each test drives one transfer
// at a time through Fetch, which records the control's events and the response header. BodyText
// and Texts pull results out of those events. The extra 4321 bytes keep kSize off a multiple of
// 1024.
constexpr std::size_t kSize = 6 * 1024 * 1024 + 4321;
using Configure = std::function<void(ctlHTTPDownload&, const std::string&)>;

// The static members hold the suite-wide servers and files; m_dir is a fresh temporary directory
// for each test.
class HttpsTest : public ::testing::Test {
protected:
    // Everything is allocated with new so it outlives the individual tests. On failure the
    // function only returns early, and each object it allocated is still non-null, so SetUp and
    // TearDownTestSuite can use it.
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir;
        s_certs = new TestCertificates;
        // Every download of large.bin is compared byte for byte against this string.
        s_content = new std::string(MakeContent(kSize, 7));
        WriteFile(Root() + "/large.bin", *s_content);
        WriteFile(Root() + "/small.txt", "small over tls\n");
        // Server-side includes make nginx send the page chunked (its length is not known ahead).
        WriteFile(Root() + "/chunked/page.html", "before <!--# include file=\"/small.txt\" --> after\n");
        // Both servers are built before the check below, so s_tls exists even when the plain
        // server fails; SetUp's Running() call then fails cleanly.
        s_plain = new NginxServer(Root());
        s_tls = new NginxServer(Root());
        // The plain server must run before the TLS server is configured, because the TLS server's
        // /to-http redirect embeds s_plain->Url().
        if (!s_certs->Ok() || !s_plain->Start()) {
            std::fprintf(stderr, "openssl or nginx failed: %s\n", s_plain->Log().c_str());
            return;
        }
        // The test CA issues the certificate under the name localhost; the refusal cases below
        // issue their own certificates the same way.
        const TestCertificates::Issued cert = s_certs->Issue("localhost", {"localhost"});
        s_tls->SetTls(cert.certificate, cert.key);
        // ssi on for /chunked/ expands the include in page.html. /to-http answers 302 to the plain
        // server's small.txt, which RedirectsNeverLeaveTls relies on.
        s_tls->SetServerDirectives("    location /chunked/ { ssi on; }\n"
                                   "    location = /to-http { return 302 " + s_plain->Url("/small.txt") + "; }\n");
        if (!s_tls->Start())
            std::fprintf(stderr, "nginx with TLS did not start: %s\n", s_tls->Log().c_str());
    }
    // The objects are deleted in roughly the reverse order of creation, so the servers go before
    // the directory they serve.
    static void TearDownTestSuite()
    {
        delete s_tls;
        delete s_plain;
        delete s_content;
        delete s_certs;
        delete s_root;
    }
    // An ASSERT failing in SetUp skips the test body, and the nginx log is printed as the reason.
    void SetUp() override
    {
        ASSERT_TRUE(s_certs->Ok());
        ASSERT_TRUE(s_tls->Running()) << s_tls->Log();
        ASSERT_TRUE(m_dir.isValid());
    }

    static std::string Root() { return s_root->path().toStdString(); }
    std::string TempPath(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

    // The result of one Fetch: every recorded event, the last one (default-constructed when there
    // were none) and the response header.
    struct Run {
        std::vector<RecordedEvent> events;
        RecordedEvent last;
        std::string header; // the response header, read in the outcome event
    };
    // One transfer to its end with the test CA trusted (unless `trustCa` is false).
    Run Fetch(const std::string& url, std::int32_t mode, const Configure& configure = nullptr,
              const std::string& tempFile = {}, bool trustCa = true)
    {
        // Each Fetch uses a new control, so no key, certificate or proxy setting carries over
        // between transfers.
        ctlHTTPDownload ctl;
        // Leaving trustCa false gives the control no CA file; the "test CA not given" case depends
        // on this.
        if (trustCa)
            ctl.SetCACertificates(s_certs->CaFile());
        EventRecorder rec(ctl);
        Run out;
        // Runs for each event. It sets the temp file per key in OnBeforeNavigate and reads the
        // header during either outcome event, while the control still knows the key.
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "OnBeforeNavigate" && !tempFile.empty())
                ctl.SetTempFile(e.key, tempFile);
            if (e.name == "TransferComplete" || e.name == "TransferError")
                out.header = ctl.ResponseHeader(e.key);
        };
        // configure runs between AssignKey and Navigate, so per-key settings such as proxy or byte
        // start are in place before the request.
        const std::string key = ctl.AssignKey();
        if (configure)
            configure(ctl, key);
        ctl.Navigate(key, url, mode);
        // The wait needs both an outcome event and no running transfer, for up to 60000 ms. A
        // timeout is only an EXPECT failure, so the events recorded so far are still returned.
        EXPECT_TRUE(WaitUntil([&] { return rec.HasOutcome() && ctl.TransferCount() == 0; }, 60000));
        out.events = rec.Events();
        if (!out.events.empty())
            out.last = out.events.back();
        return out;
    }

    static QTemporaryDir* s_root;
    static TestCertificates* s_certs;
    static std::string* s_content;
    static NginxServer* s_plain;
    static NginxServer* s_tls;
    QTemporaryDir m_dir;
};

QTemporaryDir* HttpsTest::s_root = nullptr;
TestCertificates* HttpsTest::s_certs = nullptr;
std::string* HttpsTest::s_content = nullptr;
NginxServer* HttpsTest::s_plain = nullptr;
NginxServer* HttpsTest::s_tls = nullptr;

// A body handed over as text or as bytes (nginx here names no types: files are application/octet-stream).
std::string BodyText(const Variant& data)
{
    if (data.IsText())
        return data.Text();
    const Bytes& bytes = data.ByteData();
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the text of every event with that name, in the order recorded.
std::vector<std::string> Texts(const std::vector<RecordedEvent>& events, const std::string& name)
{
    std::vector<std::string> texts;
    for (const RecordedEvent& e : events)
        if (e.name == name)
            texts.push_back(e.text);
    return texts;
}

TEST_F(HttpsTest, WholeResumedAndChunked)
{
    const std::string whole = TempPath("whole.bin");
    // Mode 3 with a temp file writes the body to that file.
    Run a = Fetch(s_tls->Url("/large.bin"), 3, nullptr, whole);
    ASSERT_EQ(a.last.name, "TransferComplete") << a.last.text << " " << a.last.number;
    EXPECT_TRUE(ReadFile(whole) == *s_content) << "downloaded file differs";

    const std::string partial = TempPath("partial.bin");
    // The partial file holds the first 2500001 bytes. The request must then carry
    // "bytes=2500001-", and the server sends the remaining 6295777 − 2500001 = 3795776 bytes.
    const std::size_t have = 2500001;
    WriteFile(partial, s_content->substr(0, have));
    Run b = Fetch(s_tls->Url("/large.bin"), 3,
                  [&](ctlHTTPDownload& ctl, const std::string& key) { ctl.SetByteStart(key, std::to_string(have)); },
                  partial);
    ASSERT_EQ(b.last.name, "TransferComplete") << b.last.text;
    // rfind with position 0 matches only at the start, so this checks that the status line begins
    // the header.
    EXPECT_EQ(b.header.rfind("HTTP/1.1 206", 0), 0u) << b.header;
    EXPECT_TRUE(ReadFile(partial) == *s_content) << "resumed file differs";
    const std::vector<NginxServer::Request> requests = s_tls->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(have) + "-");
    EXPECT_EQ(requests.back().status, 206);

    // Mode 0 returns the body in the completion event. nginx streams the SSI result chunked, which
    // the header check below confirms.
    Run c = Fetch(s_tls->Url("/chunked/page.html"), 0);
    ASSERT_EQ(c.last.name, "TransferComplete") << c.last.text;
    EXPECT_NE(c.header.find("Transfer-Encoding: chunked"), std::string::npos) << c.header;
    // The include directive is replaced by small.txt's content, newline included.
    EXPECT_EQ(BodyText(c.last.data), "before small over tls\n after\n");
}

TEST_F(HttpsTest, CertificatesThatDoNotCheckOutSendNothing)
{
    // trustedIssuer chooses the test CA or another issuer for the certificate; number is the
    // ctlCSocket code expected on the single Error event.
    struct Case {
        const char* name;
        std::vector<std::string> names;
        TestCertificates::Validity validity;
        bool trustedIssuer;
        bool trustCa;
        std::int32_t number;
    };
    const Case cases[] = {
        {"another host name", {"www.other.test"}, TestCertificates::Validity::Current, true, true,
         ctlCSocket::TlsHostNameMismatch},
        {"expired", {"localhost"}, TestCertificates::Validity::Expired, true, true, ctlCSocket::TlsCertificateDate},
        {"unknown CA", {"localhost"}, TestCertificates::Validity::Current, false, true, ctlCSocket::TlsUnknownAuthority},
        {"test CA not given", {"localhost"}, TestCertificates::Validity::Current, true, false,
         ctlCSocket::TlsUnknownAuthority},
    };
    // n gives each issued certificate its own first argument, case0 to case3.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestCertificates::Issued cert =
            s_certs->Issue("case" + std::to_string(n++), c.names, c.validity, c.trustedIssuer);
        ASSERT_FALSE(cert.certificate.empty());
        // Each case gets its own nginx server with the bad certificate; it is destroyed at the end
        // of the iteration.
        NginxServer server(Root());
        server.SetTls(cert.certificate, cert.key);
        ASSERT_TRUE(server.Start()) << server.Log();
        const std::string file = TempPath("refused.bin");
        Run run = Fetch(server.Url("/small.txt"), 3, nullptr, file, c.trustCa);
        // Gathers every Error event so the test can require exactly one.
        const std::vector<RecordedEvent> errors = [&] {
            std::vector<RecordedEvent> out;
            for (const RecordedEvent& e : run.events)
                if (e.name == "Error")
                    out.push_back(e);
            return out;
        }();
        ASSERT_EQ(errors.size(), 1u) << run.last.name << " " << run.last.text;
        EXPECT_EQ(errors[0].number, c.number) << errors[0].text;
        EXPECT_FALSE(errors[0].text.empty());
        EXPECT_TRUE(Texts(run.events, "TransferComplete").empty());
        // No OnTransferState and an empty nginx request log together show the transfer stopped at
        // the handshake, before any HTTP request was sent.
        for (const RecordedEvent& e : run.events)
            EXPECT_NE(e.name, "OnTransferState") << "a request went out";
        EXPECT_TRUE(server.Requests().empty()) << "nginx saw a request";
    }
}

TEST_F(HttpsTest, InsideTheSocksTunnel)
{
    MicrosocksServer socks;
    ASSERT_TRUE(socks.Start()) << socks.Log();
    const std::string file = TempPath("socks.bin");
    Run run = Fetch(s_tls->Url("/large.bin"), 3,
                    [&](ctlHTTPDownload& ctl, const std::string& key) {
                        // The SOCKS server only relays bytes, so TLS runs end to end between the
                        // control and nginx.
                        ctl.SetAccessType(key, ctlHTTPDownload::atSocks);
                        ctl.SetSOCKSServer(key, "127.0.0.1");
                        ctl.SetSOCKSPort(key, std::to_string(socks.Port()));
                    },
                    file);
    ASSERT_EQ(run.last.name, "TransferComplete") << run.last.text;
    EXPECT_TRUE(ReadFile(file) == *s_content);
}

TEST_F(HttpsTest, InsideTheProxyTunnel)
{
    TinyproxyServer proxy;
    // The proxy gets permission to CONNECT to the TLS server's port.
    proxy.AllowConnectTo(s_tls->Port());
    ASSERT_TRUE(proxy.Start("lumo", "s3cret")) << proxy.Log();
    // The returned configure lambda copies user and password but refers to proxy, which lives
    // until the end of the test.
    auto viaProxy = [&](const std::string& user, const std::string& password) {
        return [&proxy, user, password](ctlHTTPDownload& ctl, const std::string& key) {
            ctl.SetAccessType(key, ctlHTTPDownload::atProxy);
            ctl.SetProxyServer(key, "127.0.0.1");
            ctl.SetProxyPort(key, std::to_string(proxy.Port()));
            ctl.SetProxyUser(key, user);
            ctl.SetProxyPassword(key, password);
        };
    };
    const std::string file = TempPath("proxied.bin");
    Run ok = Fetch(s_tls->Url("/large.bin"), 3, viaProxy("lumo", "s3cret"), file);
    ASSERT_EQ(ok.last.name, "TransferComplete") << ok.last.text << proxy.Log();
    EXPECT_TRUE(ReadFile(file) == *s_content);
    // The server got the request in origin form; the proxy saw a CONNECT only.
    const std::vector<NginxServer::Request> requests = s_tls->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().request, "GET /large.bin HTTP/1.1");
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();

    // Without credentials the proxy's 407 ends the transfer as it does for http.
    Run refused = Fetch(s_tls->Url("/small.txt"), 0, viaProxy("", ""));
    const std::vector<std::string> errors = Texts(refused.events, "TransferError");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "You must provide user name and password for the proxy authorization.");
    EXPECT_TRUE(Texts(refused.events, "TransferComplete").empty());
}

TEST_F(HttpsTest, RedirectsNeverLeaveTls)
{
    // Counting requests before the fetch shows whether the redirect reached the plain server.
    const std::size_t plainBefore = s_plain->Requests().size();
    Run down = Fetch(s_tls->Url("/to-http"), 0);
    // The test requires exactly one TransferError and no redirect event, so the downgrade is
    // refused before it is followed.
    EXPECT_EQ(Texts(down.events, "TransferError"), std::vector<std::string>{"Insecure redirect"});
    EXPECT_TRUE(Texts(down.events, "OnRedirectResponse").empty());
    EXPECT_EQ(s_plain->Requests().size(), plainBefore) << "the http address was fetched";

    // From http to https is followed.
    NginxServer plain(Root());
    plain.SetServerDirectives("    location = /to-https { return 302 " + s_tls->Url("/small.txt") + "; }\n");
    ASSERT_TRUE(plain.Start()) << plain.Log();
    Run up = Fetch(plain.Url("/to-https"), 0);
    ASSERT_EQ(up.last.name, "TransferComplete") << up.last.text;
    EXPECT_EQ(BodyText(up.last.data), "small over tls\n");
    // The test requires exactly one followed redirect.
    EXPECT_EQ(Texts(up.events, "OnRedirectResponse").size(), 1u);
}

TEST_F(HttpsTest, LhttpgetCacert)
{
    const char* binary = std::getenv("LUMO_BINARY_DIR");
    // Without LUMO_BINARY_DIR, the tool path is taken relative to the current directory.
    const QString tool = QString::fromUtf8(binary ? binary : ".") + "/tools/lhttpget/lhttpget";
    // Blocks for up to 60 s and returns the exit code, stdout and stderr; nginx runs as its own
    // process, so blocking here does not stall it.
    auto run = [&](QStringList args) {
        QProcess process;
        process.start(tool, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::make_tuple(process.exitCode(), process.readAllStandardOutput().toStdString(),
                               process.readAllStandardError().toStdString());
    };
    const QString url = QString::fromStdString(s_tls->Url("/small.txt"));
    const auto [okCode, okOut, okErr] = run({"-q", "--cacert", QString::fromStdString(s_certs->CaFile()), url});
    EXPECT_EQ(okCode, 0) << okErr;
    EXPECT_EQ(okOut, "small over tls\n");

    // Without --cacert the test CA is unknown: exit code 2 and nothing on stdout.
    const auto [badCode, badOut, badErr] = run({"-q", url});
    EXPECT_EQ(badCode, 2);
    EXPECT_TRUE(badOut.empty());
    EXPECT_FALSE(badErr.empty());

    // --cacert with no value is a usage error, exit code 64.
    const auto [usageCode, usageOut, usageErr] = run({"--cacert"});
    EXPECT_EQ(usageCode, 64) << usageErr;
}

} // namespace
