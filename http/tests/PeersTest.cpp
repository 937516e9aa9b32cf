// The download control and lhttpget against real peers on 127.0.0.1: nginx serving files,
// tinyproxy with Basic authentication, and microsocks as SOCKS 5 server.
#include "EventRecorder.h"
#include "TestPeers.h"
#include "ctlCSocket.h"
#include "ctlHTTPDownload.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace lumo;
using namespace lumo::test;

namespace {

// Tests the download control and the lhttpget tool over plain http, against one nginx shared by
// the whole suite and against per-test tinyproxy, microsocks and scripted servers. SetUpTestSuite
// writes large.bin, a 24 MiB file plus 12345 bytes, and small.txt, then starts nginx. SetUp fails
// each test if nginx is not running. Run carries one control transfer to its outcome. Its
// configure callback runs before Navigate and its before callback runs in OnBeforeNavigate.
// RunTool starts lhttpget as a child process and waits with WaitUntil, so servers living in this
// process keep answering while the tool runs.
constexpr std::size_t kLargeSize = 24 * 1024 * 1024 + 12345;

// Shared state is static and built once per suite; m_dir is a fresh temporary directory for each
// test.
class PeersTest : public ::testing::Test {
protected:
    // On failure the nginx log is printed and the function returns normally; SetUp then fails
    // every test with the same log.
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir;
        s_content = new std::string(MakeContent(kLargeSize, 42));
        WriteFile(Root() + "/large.bin", *s_content);
        WriteFile(Root() + "/small.txt", "small file\n");
        s_nginx = new NginxServer(Root());
        if (!s_nginx->Start())
            std::fprintf(stderr, "nginx did not start:\n%s\n", s_nginx->Log().c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        delete s_content;
        delete s_root;
    }
    // The ASSERTs stop the test body before it touches a server that is not running.
    void SetUp() override
    {
        ASSERT_TRUE(s_nginx->Running()) << s_nginx->Log();
        ASSERT_TRUE(m_dir.isValid());
    }

    static std::string Root() { return s_root->path().toStdString(); }
    std::string TempPath(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

    struct Outcome {
        std::vector<RecordedEvent> events;
        RecordedEvent last;
    };
    // One transfer to its end; `configure` runs on the key before Navigate, `before` in
    // OnBeforeNavigate.
    Outcome Run(const std::string& url, std::int32_t mode, const std::function<void(ctlHTTPDownload&, const std::string&)>& configure,
                const std::function<void(ctlHTTPDownload&, const std::string&)>& before = nullptr)
    {
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "OnBeforeNavigate" && before)
                before(ctl, e.key);
        };
        std::string key = ctl.AssignKey();
        if (configure)
            configure(ctl, key);
        ctl.Navigate(key, url, mode);
        // The wait needs both an outcome and no running transfer, for up to 60000 ms. On a timeout
        // the recorded events are still returned.
        EXPECT_TRUE(WaitUntil([&] { return rec.HasOutcome() && ctl.TransferCount() == 0; }, 60000));
        Outcome out;
        out.events = rec.Events();
        if (!out.events.empty())
            out.last = out.events.back();
        return out;
    }

    static QTemporaryDir* s_root;
    static std::string* s_content;
    static NginxServer* s_nginx;
    QTemporaryDir m_dir;
};

QTemporaryDir* PeersTest::s_root = nullptr;
std::string* PeersTest::s_content = nullptr;
NginxServer* PeersTest::s_nginx = nullptr;

TEST_F(PeersTest, NginxLargeFileWholeAndResumed)
{
    const std::string file = TempPath("whole.bin");
    // Each arrival on the socket is one OnDataReceived, however large it is.
    std::size_t arrivals = 0;
    std::int32_t largest = 0;
    Outcome whole = Run(s_nginx->Url("/large.bin"), 3, nullptr, [&](ctlHTTPDownload& ctl, const std::string& key) {
        ctl.SetTempFile(key, file);
        // The connection is made in OnBeforeNavigate, on the socket that ctl.tcpHTTP returns for
        // ctl.tcpHTTPUBound().
        QObject::connect(ctl.tcpHTTP(ctl.tcpHTTPUBound()), &ctlCSocket::OnDataArrival, &ctl, [&](std::int32_t bytes) {
            arrivals += bytes > 0 ? 1 : 0;
            largest = std::max(largest, bytes);
        });
    });
    ASSERT_EQ(whole.last.name, "TransferComplete") << whole.last.text;
    // In mode 3 the completion event's data is the path of the written file, not the body.
    EXPECT_EQ(whole.last.data.Text(), file);
    EXPECT_TRUE(ReadFile(file) == *s_content) << "downloaded file differs";
    std::size_t received = 0;
    for (const RecordedEvent& e : whole.events)
        received += e.name == "OnDataReceived" ? 1 : 0;
    // What is still waiting when the server closes is taken at the close: at most one more.
    EXPECT_GE(received, arrivals) << "largest arrival " << largest;
    // Each arrival must give one OnDataReceived, plus at most one more for data taken at the
    // close. For example, 300 arrivals allow 300 or 301 events.
    EXPECT_LE(received, arrivals + 1) << "largest arrival " << largest;

    // Resumed from a partial file: nginx answers the Range with a 206.
    const std::string partial = TempPath("partial.bin");
    // Resuming at 10000003 bytes, the 206 must report 25178169 − 10000003 = 15178166 bytes, only
    // the rest of the file.
    const std::size_t have = 10000003;
    WriteFile(partial, s_content->substr(0, have));
    std::int16_t status = 0;
    std::int32_t length = 0;
    // The control is written out here instead of using Run, because status and length must be read
    // inside the outcome handler.
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "OnBeforeNavigate") {
            ctl.SetTempFile(e.key, partial);
            ctl.SetByteStart(e.key, std::to_string(have));
        }
        if (e.name == "TransferComplete" || e.name == "TransferError") {
            status = ctl.StatusCode(e.key);
            length = ctl.ContentLength(e.key);
        }
    };
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, s_nginx->Url("/large.bin"), 3);
    ASSERT_TRUE(WaitUntil([&] { return rec.HasOutcome() && ctl.TransferCount() == 0; }, 60000));
    ASSERT_EQ(rec.Events().back().name, "TransferComplete") << rec.Events().back().text;
    EXPECT_EQ(status, 206);
    EXPECT_EQ(length, static_cast<std::int32_t>(kLargeSize - have));
    EXPECT_TRUE(ReadFile(partial) == *s_content) << "resumed file differs";

    // Memory mode: the body as bytes of an application/ answer.
    Outcome memory = Run(s_nginx->Url("/small.txt"), 0, nullptr);
    ASSERT_EQ(memory.last.name, "TransferComplete");
    // Memory-mode completion is expected to carry number 1, where file mode below gives 3.
    EXPECT_EQ(memory.last.number, 1);
    EXPECT_EQ(ToText(memory.last.data.ByteData()), "small file\n");

    // A 404 ends as TransferError, and its text contains the status.
    Outcome missing = Run(s_nginx->Url("/missing"), 0, nullptr);
    ASSERT_EQ(missing.last.name, "TransferError");
    EXPECT_NE(missing.last.text.find("404"), std::string::npos);
}

TEST_F(PeersTest, ResumingAWholeFileCompletesIt)
{
    // nginx answers a Range that starts at the end of the file with 416 and "bytes */<length>".
    const std::string whole = "small file\n";
    // whole is 11 bytes long. Case one asks for "bytes=11-" and case two for "bytes=16-", and
    // nginx answers both with 416.
    struct Case {
        const char* name;
        std::size_t byteStart;
        bool complete;
    } cases[] = {
        {"resumed at its end", whole.size(), true},
        {"resumed beyond its end", whole.size() + 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = TempPath("whole.txt");
        // std::min caps the written file at the full content, so in both cases the file already
        // holds all 11 bytes.
        WriteFile(file, whole.substr(0, std::min(c.byteStart, whole.size())));
        Outcome out = Run(s_nginx->Url("/small.txt"), 3, nullptr, [&](ctlHTTPDownload& ctl, const std::string& key) {
            ctl.SetTempFile(key, file);
            ctl.SetByteStart(key, std::to_string(c.byteStart));
        });
        // At the end of the file the 416 counts as a finished download in file mode. Beyond the
        // end it is an error whose text contains 416.
        if (c.complete) {
            ASSERT_EQ(out.last.name, "TransferComplete") << out.last.text;
            EXPECT_EQ(out.last.number, 3);
            EXPECT_EQ(out.last.data.Text(), file);
        } else {
            ASSERT_EQ(out.last.name, "TransferError");
            EXPECT_NE(out.last.text.find("416"), std::string::npos) << out.last.text;
        }
        // Neither outcome may truncate or append to the existing file.
        EXPECT_EQ(ReadFile(file), whole) << "the file stays as it stands";
        const auto requests = s_nginx->Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().status, 416);
        EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(c.byteStart) + "-");
    }
}

TEST_F(PeersTest, TinyproxyWithBasicAuthentication)
{
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("lumo", "s3cret")) << proxy.Log();
    // The configure lambda copies the credentials and refers to proxy, which outlives every Run
    // below.
    auto viaProxy = [&](const std::string& user, const std::string& password) {
        return [&proxy, user, password](ctlHTTPDownload& ctl, const std::string& key) {
            // Access type 4 with the proxy server, port and credentials routes the request through
            // tinyproxy.
            ctl.SetAccessType(key, 4);
            ctl.SetProxyServer(key, "127.0.0.1");
            ctl.SetProxyPort(key, std::to_string(proxy.Port()));
            ctl.SetProxyUser(key, user);
            ctl.SetProxyPassword(key, password);
        };
    };
    const std::string file = TempPath("proxied.bin");
    Outcome ok = Run(s_nginx->Url("/large.bin"), 3, viaProxy("lumo", "s3cret"),
                     [&](ctlHTTPDownload& ctl, const std::string& key) { ctl.SetTempFile(key, file); });
    ASSERT_EQ(ok.last.name, "TransferComplete") << ok.last.text << proxy.Log();
    EXPECT_TRUE(ReadFile(file) == *s_content);

    Outcome refused = Run(s_nginx->Url("/small.txt"), 0, viaProxy("", ""));
    std::vector<std::string> errors;
    for (const RecordedEvent& e : refused.events)
        if (e.name == "TransferError")
            errors.push_back(e.text);
    // A refused request is expected to raise exactly two TransferError events; the second carries
    // the message that credentials are missing.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "You must provide user name and password for the proxy authorization.");

    // Wrong credentials are checked only for ending in TransferError.
    Outcome wrong = Run(s_nginx->Url("/small.txt"), 0, viaProxy("lumo", "wrong"));
    EXPECT_EQ(wrong.last.name, "TransferError");
}

TEST_F(PeersTest, MicrosocksRelaysTheSameDownload)
{
    MicrosocksServer socks;
    ASSERT_TRUE(socks.Start()) << socks.Log();
    auto viaSocks = [&](ctlHTTPDownload& ctl, const std::string& key) {
        // Access type 3 with the SOCKS server and port routes the connection through microsocks.
        ctl.SetAccessType(key, 3);
        ctl.SetSOCKSServer(key, "127.0.0.1");
        ctl.SetSOCKSPort(key, std::to_string(socks.Port()));
    };
    const std::string file = TempPath("socks.bin");
    Outcome ok = Run(s_nginx->Url("/large.bin"), 3, viaSocks,
                     [&](ctlHTTPDownload& ctl, const std::string& key) { ctl.SetTempFile(key, file); });
    ASSERT_EQ(ok.last.name, "TransferComplete") << ok.last.text;
    EXPECT_TRUE(ReadFile(file) == *s_content);

    // The request relayed through SOCKS is the direct request, byte for byte.
    ScriptedServer server;
    ASSERT_TRUE(server.Listen());
    server.Enqueue("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    Outcome relayed = Run(server.Url("/via/socks?x=1"), 0, viaSocks);
    ASSERT_EQ(relayed.last.name, "TransferComplete");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /via/socks?x=1 HTTP/1.1\r\nAccept: */*\r\nAccept-Language: en-us\r\n"
                                    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
                                    "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// --- lhttpget end to end ---

struct ToolRun {
    // -1 means the process never started (err then explains why); -2 means it did not exit
    // normally.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// workDir, when given, becomes the child's working directory, so relative -o paths land there.
ToolRun RunTool(const QStringList& args, const QString& workDir = {})
{
    const char* binary = std::getenv("LUMO_BINARY_DIR");
    QString tool = QString::fromUtf8(binary ? binary : ".") + "/tools/lhttpget/lhttpget";
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(tool, args);
    ToolRun run;
    if (!process.waitForStarted(10000)) {
        run.err = "cannot start " + tool.toStdString();
        return run;
    }
    // Polls up to 60 s for the process to end. A short waitForFinished follows before the exit
    // status and output are read.
    WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    process.waitForFinished(1000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

TEST_F(PeersTest, LhttpgetInEachMode)
{
    const QString large = QString::fromStdString(s_nginx->Url("/large.bin"));
    const QString small = QString::fromStdString(s_nginx->Url("/small.txt"));

    // Memory mode: the body on standard output.
    ToolRun memory = RunTool({"-q", small});
    EXPECT_EQ(memory.exitCode, 0) << memory.err;
    EXPECT_EQ(memory.out, "small file\n");

    // File mode, whole and resumed.
    const QString file = QString::fromStdString(TempPath("tool.bin"));
    // -o writes the body to the file; the file is then truncated to 777777 bytes, and -C must
    // rebuild the rest of it.
    ToolRun whole = RunTool({"-o", file, large});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_TRUE(ReadFile(file.toStdString()) == *s_content);
    WriteFile(file.toStdString(), s_content->substr(0, 777777));
    ToolRun resumed = RunTool({"-q", "-C", "-o", file, large});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_TRUE(ReadFile(file.toStdString()) == *s_content);

    // A relative -o file lands in the working directory.
    ToolRun relative = RunTool({"-q", "-o", "rel.txt", small}, m_dir.path());
    EXPECT_EQ(relative.exitCode, 0) << relative.err;
    EXPECT_EQ(ReadFile(TempPath("rel.txt")), "small file\n");

    // Through tinyproxy with credentials, and through microsocks.
    TinyproxyServer proxy;
    ASSERT_TRUE(proxy.Start("lumo", "s3cret"));
    const QString proxyAt = "127.0.0.1:" + QString::number(proxy.Port());
    // -x gives the proxy as host:port, and -U gives its credentials as user:password.
    ToolRun proxied = RunTool({"-q", "-x", proxyAt, "-U", "lumo:s3cret", small});
    EXPECT_EQ(proxied.exitCode, 0) << proxied.err;
    EXPECT_EQ(proxied.out, "small file\n");
    // Without -U the proxy refuses: exit code 1 and the control's message on stderr.
    ToolRun refused = RunTool({"-q", "-x", proxyAt, small});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("You must provide user name and password for the proxy authorization."),
              std::string::npos)
        << refused.err;
    MicrosocksServer socks;
    ASSERT_TRUE(socks.Start());
    ToolRun socksed = RunTool({"-q", "--socks5", "127.0.0.1:" + QString::number(socks.Port()), small});
    EXPECT_EQ(socksed.exitCode, 0) << socksed.err;
    EXPECT_EQ(socksed.out, "small file\n");

    // Server credentials and the events with -v.
    ScriptedServer server;
    ASSERT_TRUE(server.Listen());
    // Two scripted answers: a 302 to /there, then the 5-byte body that must reach stdout.
    server.Enqueue("HTTP/1.1 302 Found\r\nLocation: /there\r\n\r\n");
    server.Enqueue("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nthere");
    QProcess process;
    // The scripted server runs in this process's event loop, so the tool runs asynchronously.
    const char* binary = std::getenv("LUMO_BINARY_DIR");
    process.start(QString::fromUtf8(binary ? binary : ".") + "/tools/lhttpget/lhttpget",
                  {"-v", "-u", "user:pass", QString::fromStdString(server.Url("/here"))});
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err;
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "there");
    ASSERT_EQ(server.Requests().size(), 2u);
    // The -u credentials appear as a Basic header only on the first request.
    EXPECT_NE(server.Requests()[0].find("Authorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos);
    EXPECT_EQ(server.Requests()[1].find("Authorization:"), std::string::npos); // not carried over a redirect
    // With -v each event is written to stderr as its name followed by its arguments; these
    // fragments must all appear.
    for (const char* line : {"OnBeforeNavigate vKey=", "OnTransferState NewState=1 vKey=", "OnDataReceived vKey=",
                             "OnRedirectResponse sHost=127.0.0.1 sFilePath=/there vKey=",
                             "TransferComplete vData=there ContentType=0 vKey="})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;

    // --log: the control's log beside the program.
    const std::string logFile =
        std::string(std::getenv("LUMO_BINARY_DIR") ? std::getenv("LUMO_BINARY_DIR") : ".") + "/tools/lhttpget/lhttpctl.log";
    std::filesystem::remove(logFile);
    ToolRun logged = RunTool({"-q", "--log", small});
    EXPECT_EQ(logged.exitCode, 0) << logged.err;
    const std::string log = ReadFile(logFile);
    EXPECT_NE(log.find(": Attempting to navigate to " + small.toStdString() + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nDisconnected "), std::string::npos) << log;
    std::filesystem::remove(logFile);

    // Exit statuses.
    ToolRun notFound = RunTool({"-q", QString::fromStdString(s_nginx->Url("/missing"))});
    EXPECT_EQ(notFound.exitCode, 1);
    EXPECT_NE(notFound.err.find("404"), std::string::npos);
    // FreePort gives a port with no listener; the test expects error number 10061 in the -v line.
    ToolRun noServer = RunTool({"-q", "-v", "http://127.0.0.1:" + QString::number(FreePort()) + "/"});
    EXPECT_EQ(noServer.exitCode, 2);
    EXPECT_FALSE(noServer.err.empty());
    // With -v the Error event's line carries all of its arguments.
    for (const char* part : {"Error Number=10061 Description=", " Scode=", " Source=", " HelpFile=",
                             " HelpContext=0", " CancelDisplay=0", " vKey="})
        EXPECT_NE(noServer.err.find(part), std::string::npos) << part << "\n" << noServer.err;
    // Each of these is a usage error: -C without -o, an unknown option, no arguments, -x without
    // host:port, a non-numeric or too large idle timeout, and a negative speed limit.
    EXPECT_EQ(RunTool({"-C", small}).exitCode, 64);
    EXPECT_EQ(RunTool({"--bogus", small}).exitCode, 64);
    EXPECT_EQ(RunTool({}).exitCode, 64);
    EXPECT_EQ(RunTool({"-x", "nohostport", small}).exitCode, 64);
    EXPECT_EQ(RunTool({"--idle-timeout", "soon", small}).exitCode, 64);
    EXPECT_EQ(RunTool({"--idle-timeout", "9999999", small}).exitCode, 64);
    EXPECT_EQ(RunTool({"--low-speed-limit", "-1", small}).exitCode, 64);
    ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("lhttpget [options] URL\n"));
}

TEST_F(PeersTest, LhttpgetGivesUpOnStalledServersAndOtherSchemes)
{
    // A server that sends its header and then nothing: --idle-timeout ends the wait.
    ScriptedServer stalled;
    ASSERT_TRUE(stalled.Listen());
    // The header promises 10 bytes but only 3 follow, so the transfer waits until the one-second
    // idle timeout.
    stalled.Enqueue(ScriptedResponse{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", {}, true});
    ToolRun timedOut = RunTool({"-q", "--idle-timeout", "1", QString::fromStdString(stalled.Url("/"))});
    EXPECT_EQ(timedOut.exitCode, 1);
    EXPECT_EQ(timedOut.err, "Connection timed out\n");
    EXPECT_TRUE(timedOut.out.empty());

    // Hostile servers end with the control's text: a header that never ends, and a trickle below
    // --low-speed-limit (a second's window with --idle-timeout 1); with the check off, the trickle
    // runs until it completes.
    ScriptedServer endless;
    ASSERT_TRUE(endless.Listen());
    ScriptedResponse flood;
    // The header is never ended: filler lines keep coming until the control's header limit ends
    // the transfer.
    flood.bytes = "HTTP/1.1 200 OK\r\n";
    flood.stream = "X-Filler: 0123456789\r\n";
    endless.Enqueue(flood);
    ToolRun tooLong = RunTool({"-q", QString::fromStdString(endless.Url("/"))});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_EQ(tooLong.err, "Response header too long\n");
    ScriptedServer trickle;
    ASSERT_TRUE(trickle.Listen());
    ScriptedResponse slow;
    // The 10-byte body is dripped every 200 ms. Over the one-second window this stays far below
    // 1000 bytes per second, while each gap stays under a 3-second idle timeout.
    slow.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    slow.stream = "0123456789";
    slow.streamBytes = 10;
    slow.dripMs = 200;
    trickle.Enqueue(slow);
    const QString trickleUrl = QString::fromStdString(trickle.Url("/"));
    ToolRun tooSlow = RunTool({"-q", "--idle-timeout", "1", "--low-speed-limit", "1000", trickleUrl});
    EXPECT_EQ(tooSlow.exitCode, 1);
    EXPECT_EQ(tooSlow.err, "Transfer too slow\n");
    // With the speed check off at 0, the same trickle completes and all 10 bytes reach stdout.
    ToolRun patient = RunTool({"-q", "--idle-timeout", "3", "--low-speed-limit", "0", trickleUrl});
    EXPECT_EQ(patient.exitCode, 0) << patient.err;
    EXPECT_EQ(patient.out, "0123456789");

    // Addresses of other schemes are not fetched as HTTP.
    for (const QString& scheme : {QString("ftp"), QString("gopher")}) {
        // The address points at the stalled server's port, so any connection attempt would show in
        // its count below.
        ToolRun refused = RunTool({"-q", scheme + "://127.0.0.1:" + QString::number(stalled.Port()) + "/"});
        EXPECT_EQ(refused.exitCode, 2) << scheme.toStdString();
        EXPECT_EQ(refused.err, "Unsupported protocol\n");
    }
    // Only the idle-timeout run connected; the ftp and gopher runs were refused before opening a
    // socket.
    EXPECT_EQ(stalled.Connections(), 1);
}

} // namespace
