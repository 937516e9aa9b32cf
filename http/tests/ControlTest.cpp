// The download control against a scripted server on 127.0.0.1 that records the exact request
// bytes and plays exact response bytes, cut into pieces at chosen and at random points.
#include "EventRecorder.h"
#include "ResponseCases.h"
#include "LumoError.h"
#include "TestPeers.h"
#include "TransferLog.h"
#include "ctlCSocket.h"
#include "ctlHTTPDownload.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace lumo;
using namespace lumo::test;

namespace {

const std::string kFixed = "Accept: */*\r\nAccept-Language: en-us\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n";

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.Listen());
    }

    std::string TempPath(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

    // Runs one transfer to the end (outcome seen and no record left).
    bool RunToEnd(ctlHTTPDownload& ctl, EventRecorder& rec, int timeoutMs = 10000)
    {
        return WaitUntil([&] { return rec.HasOutcome() && ctl.TransferCount() == 0; }, timeoutMs);
    }

    QTemporaryDir m_dir;
    ScriptedServer m_server;
};


// --- responses of every kind over a real socket, a few cuts each (every cut is tried without a
// socket, in ResponseReceiverTest) ---

std::vector<std::pair<std::string, std::vector<std::size_t>>> Partitions(const std::string& response)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out{{"whole", {}}};
    const std::size_t sep = response.find("\r\n\r\n");
    if (sep != std::string::npos)
        out.push_back({"separator+2", {sep + 2}});
    out.push_back({"random seed 11", RandomCuts(response.size(), 6, 11)});
    return out;
}

TEST_F(ControlTest, ResponsesUnderManyPartitions)
{
    m_server.SetPieceDelay(2);
    int run = 0;
    for (const ResponseCase& c : ResponseCases()) {
        for (const auto& [partition, cuts] : Partitions(c.response)) {
            SCOPED_TRACE(std::string(c.name) + " / " + partition);
            ctlHTTPDownload ctl;
            EventRecorder rec(ctl);
            const std::string file = TempPath("body" + std::to_string(++run));
            if (!c.resumeFrom.empty())
                WriteFile(file, c.resumeFrom);
            std::string key = ctl.AssignKey("", "tag");
            if (c.byteStartBeforeNavigate)
                ctl.SetByteStart(key, std::to_string(c.resumeFrom.size()));
            std::int64_t downloadedAtOutcome = -1;
            rec.onEvent = [&](const RecordedEvent& e) {
                if (e.name == "TransferComplete" || e.name == "TransferError")
                    downloadedAtOutcome = ctl.DownloadedBytes(e.key);
                if (e.name == "OnBeforeNavigate" && c.mode == 3) {
                    ctl.SetTempFile(e.key, file);
                    if (!c.resumeFrom.empty() && !c.byteStartBeforeNavigate)
                        ctl.SetByteStart(e.key, std::to_string(c.resumeFrom.size()));
                }
            };
            m_server.Enqueue(c.response, cuts);
            ctl.Navigate(key, m_server.Url("/f"), c.mode);
            ASSERT_TRUE(RunToEnd(ctl, rec)) << "no outcome";
            auto outline = rec.Outline();
            ASSERT_GE(outline.size(), 3u);
            EXPECT_EQ(outline.front(), "OnBeforeNavigate");
            auto sent = std::find(outline.begin(), outline.end(), "OnTransferState(1)");
            auto data = std::find(outline.begin(), outline.end(), "OnDataReceived");
            EXPECT_TRUE(sent < data);
            EXPECT_EQ(outline.back(), c.outcome);
            EXPECT_EQ(rec.Named("TransferComplete").size() + rec.Named("TransferError").size(), 1u);
            const RecordedEvent& last = rec.Events().back();
            EXPECT_EQ(last.key, key);
            if (c.outcome == "TransferError") {
                EXPECT_EQ(last.text, c.data);
            } else if (c.mode == 3) {
                EXPECT_EQ(last.number, 3);
                EXPECT_EQ(last.data.Text(), file);
                EXPECT_EQ(ReadFile(file), c.data);
            } else {
                EXPECT_EQ(last.number, c.type);
                if (c.type == 0) {
                    EXPECT_EQ(last.data.Text(), c.data);
                } else {
                    EXPECT_EQ(ToText(last.data.ByteData()), c.data);
                }
            }
            if (c.fileUntouched) {
                EXPECT_EQ(ReadFile(file), c.resumeFrom);
            }
            if (c.downloaded >= 0) {
                EXPECT_EQ(downloadedAtOutcome, c.downloaded);
            }
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "case " << c.name << " partition " << partition
                              << " (random partitions use the fixed seeds printed in the partition name)";
                return;
            }
        }
    }
}

TEST_F(ControlTest, ArbitraryResponsesEndInExactlyOneOutcome)
{
    m_server.SetPieceDelay(1);
    std::mt19937 engine(20261213);
    const char* statuses[] = {"200 OK", "206 Partial", "404 Not Found", "500 Oops"};
    const char* lengths[] = {"", "Content-Length: 10\r\n", "Content-Length: -1\r\n",
                             "Content-Length: 99999999999\r\n", "Content-Length: x\r\n", "Content-Length: 0\r\n"};
    const char* codings[] = {"", "Transfer-Encoding: chunked\r\n"};
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t seed = engine();
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 pick(seed);
        std::string body = MakeContent(pick() % 300, seed);
        if (pick() % 2) // something that looks like chunked coding, more or less
            body = "5\r\nhello\r\n" + body.substr(0, body.size() / 2) + "\r\n0\r\n\r\n";
        std::string response = std::string("HTTP/1.1 ") + statuses[pick() % 4] + "\r\n" + lengths[pick() % 6] +
                               codings[pick() % 2] + "\r\n" + body;
        if (pick() % 5 == 0)
            response = MakeContent(pick() % 200 + 1, seed + 1); // no header at all
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        const std::string file = TempPath("arbitrary" + std::to_string(round));
        const std::int32_t mode = pick() % 2 ? 3 : 0;
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "OnBeforeNavigate")
                ctl.SetTempFile(e.key, file);
        };
        m_server.Enqueue(response, RandomCuts(response.size(), 1 + static_cast<int>(pick() % 6), seed));
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, m_server.Url("/"), mode);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        EXPECT_EQ(rec.Named("TransferComplete").size() + rec.Named("TransferError").size(), 1u);
        EXPECT_TRUE(rec.Named("Error").empty());
    }
}

// --- request text ---

TEST_F(ControlTest, RequestTextInEachAccessMode)
{
    struct Case {
        const char* name;
        std::string url;
        std::function<void(ctlHTTPDownload&, const std::string&)> setup; // before Navigate
        std::function<std::string(std::uint16_t)> expected;
    };
    const std::vector<Case> cases = {
        {"direct", "/lverinfo.php?uid=42", nullptr,
         [](std::uint16_t) {
             return "GET /lverinfo.php?uid=42 HTTP/1.1\r\n" + kFixed + "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
         }},
        {"direct with range and credentials", "/f.cab",
         [](ctlHTTPDownload& ctl, const std::string& key) {
             ctl.SetByteStart(key, "500");
             ctl.SetUsername(key, "user");
             ctl.SetPassword(key, "pass");
             ctl.SetProxyUser(key, "pu");
             ctl.SetProxyPassword(key, "pp");
         },
         [](std::uint16_t) {
             return "GET /f.cab HTTP/1.1\r\n" + kFixed +
                    "Host: 127.0.0.1\r\nRange: bytes=500-\r\nConnection: close\r\nAuthorization: Basic "
                    "dXNlcjpwYXNz\r\n\r\n";
         }},
        {"unsafe bytes in the path", "/a b\"<>\xe9\x7f?q=\x01",
         nullptr,
         [](std::uint16_t) {
             return "GET /a%20b%22%3C%3E%E9%7F?q=%01 HTTP/1.1\r\n" + kFixed +
                    "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
         }},
        {"empty path", "", nullptr,
         [](std::uint16_t) { return "GET / HTTP/1.1\r\n" + kFixed + "Host: 127.0.0.1\r\nConnection: close\r\n\r\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        if (c.setup)
            c.setup(ctl, key);
        ctl.Navigate(key, server.Url(c.url), 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0], c.expected(server.Port()));
        ASSERT_EQ(rec.Named("TransferComplete").size(), 1u);
        EXPECT_EQ(rec.Named("TransferComplete")[0].data.Text(), "ok");
    }

    // Through an HTTP proxy: the absolute URL in the request line, the URL's host in Host, the
    // proxy credentials, and the connection to the proxy's port.
    struct ProxyCase {
        std::string url;
        std::string target;
        std::string host;
    } proxyCases[] = {
        {"http://www.lumo.test/dir/f.txt?x=1", "http://www.lumo.test/dir/f.txt?x=1", "www.lumo.test"},
        {"http://www.lumo.test:8080/", "http://www.lumo.test:8080/", "www.lumo.test"},
        // User information in the address is not passed on to the proxy.
        {"http://me:pw@www.lumo.test/a?b@c", "http://www.lumo.test/a?b@c", "www.lumo.test"},
    };
    for (const ProxyCase& c : proxyCases) {
        SCOPED_TRACE(c.url);
        ScriptedServer proxy;
        ASSERT_TRUE(proxy.Listen());
        proxy.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey("", "");
        ctl.SetAccessType(key, 4);
        ctl.SetProxyServer(key, "127.0.0.1");
        ctl.SetProxyPort(key, std::to_string(proxy.Port()));
        ctl.SetProxyUser(key, "pu");
        ctl.SetProxyPassword(key, "pp");
        ctl.Navigate(key, c.url, 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        ASSERT_EQ(proxy.Requests().size(), 1u);
        EXPECT_EQ(proxy.Requests()[0], "GET " + c.target + " HTTP/1.1\r\n" + kFixed + "Host: " + c.host +
                                           "\r\nConnection: close\r\nProxy-Authorization: Basic cHU6cHA=\r\n\r\n");
    }
}

TEST_F(ControlTest, ControlBytesNeverReachTheWire)
{
    struct Case {
        const char* name;
        std::string url;
        std::function<void(ctlHTTPDownload&, const std::string&)> setup;
    };
    const std::vector<Case> cases = {
        {"host", "http://127.0.0.1\r\nInjected/", nullptr},
        {"host with other control byte", "http://bad\x01host/", nullptr},
        {"range", "", [](ctlHTTPDownload& c, const std::string& k) { c.SetByteStart(k, "5\r\nX-Evil: 1"); }},
        {"user", "", [](ctlHTTPDownload& c, const std::string& k) {
             c.SetUsername(k, "u\n");
             c.SetPassword(k, "p");
         }},
        {"proxy password", "", [](ctlHTTPDownload& c, const std::string& k) {
             c.SetProxyUser(k, "u");
             c.SetProxyPassword(k, std::string("p\0q", 3));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        if (c.setup)
            c.setup(ctl, key);
        ctl.Navigate(key, c.url.empty() ? m_server.Url("/x") : c.url, 0);
        ASSERT_EQ(rec.Named("Error").size(), 1u);
        EXPECT_EQ(rec.Named("Error")[0].number, 5);
        EXPECT_EQ(rec.Named("Error")[0].key, key);
        EXPECT_EQ(ctl.TransferCount(), 1); // the record stays, as after any failed Navigate
    }
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(m_server.Connections(), 0);

    // The same values set after Navigate returned, while the connection is still being made: the
    // request is composed only then, so they are checked again and nothing is sent.
    const std::vector<Case> late = {
        {"range", "", [](ctlHTTPDownload& c, const std::string& k) { c.SetByteStart(k, "0\r\nX-Evil: 1"); }},
        {"password", "", [](ctlHTTPDownload& c, const std::string& k) {
             c.SetUsername(k, "u");
             c.SetPassword(k, "p\r\nX-Evil: 1");
         }},
        {"proxy user", "", [](ctlHTTPDownload& c, const std::string& k) {
             c.SetAccessType(k, 4);
             c.SetProxyUser(k, "u\x1b");
             c.SetProxyPassword(k, "p");
         }},
    };
    for (const Case& c : late) {
        SCOPED_TRACE(std::string("after Navigate: ") + c.name);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, server.Url("/x"), 0);
        ASSERT_TRUE(rec.Named("Error").empty());
        c.setup(ctl, key);
        ASSERT_TRUE(WaitUntil([&] { return rec.HasOutcome() && ctl.TransferCount() == 0; }));
        ASSERT_EQ(rec.Named("Error").size(), 1u);
        EXPECT_EQ(rec.Named("Error")[0].number, 5);
        EXPECT_EQ(rec.Named("Error")[0].key, key);
        EXPECT_TRUE(rec.Named("TransferComplete").empty());
        WaitUntil([] { return false; }, 200);
        for (const std::string& request : server.Requests())
            EXPECT_EQ(request, ""); // connected, but not a byte sent
    }
}

// --- redirects ---

TEST_F(ControlTest, RedirectsRelativeAndAbsolute)
{
    const std::uint16_t port = m_server.Port();
    struct Case {
        std::string location;
        std::string path;     // OnRedirectResponse sFilePath
        std::string target;   // second request line target
        std::string status = "302 Found";
    } cases[] = {
        {"/next", "/next", "/next"},
        {"/next", "/next", "/next", "301 Moved Permanently"},
        {"/next", "/next", "/next", "303 See Other"},
        {"/next", "/next", "/next", "307 Temporary Redirect"},
        {"/next", "/next", "/next", "308 Permanent Redirect"}, // like 307 (RFC 9110)
        {"../up/x?y=1", "../up/x?y=1", "/a/up/x?y=1"},
        {"http://127.0.0.1:" + std::to_string(port) + "/abs?q=2", "/abs?q=2", "/abs?q=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + " " + c.location);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        std::string location = c.location;
        if (location.starts_with("http://"))
            location = "http://127.0.0.1:" + std::to_string(server.Port()) + location.substr(location.find('/', 7));
        server.Enqueue(Response(c.status + "\r\nLocation: " + location + "\r\nContent-Length: 5", "moved"));
        server.Enqueue(Response("200 OK\r\nContent-Length: 4", "done"));
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey("first", "my tag");
        std::string dataOfNext;
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "OnBeforeNavigate" && e.key != key)
                dataOfNext = ctl.Data(e.key);
        };
        ctl.Navigate(key, server.Url("/a/b/c"), 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        auto redirects = rec.Named("OnRedirectResponse");
        ASSERT_EQ(redirects.size(), 1u);
        EXPECT_EQ(redirects[0].key, key);
        EXPECT_EQ(redirects[0].data.Text(), "127.0.0.1");
        EXPECT_EQ(redirects[0].text, c.path);
        const std::string newKey = redirects[0].newKey;
        EXPECT_NE(newKey, key);
        EXPECT_EQ(dataOfNext, "my tag");
        ASSERT_EQ(rec.Named("TransferComplete").size(), 1u);
        EXPECT_EQ(rec.Named("TransferComplete")[0].key, newKey);
        EXPECT_EQ(rec.Named("TransferComplete")[0].data.Text(), "done");
        EXPECT_TRUE(rec.Named("TransferError").empty());
        ASSERT_EQ(server.Requests().size(), 2u);
        EXPECT_TRUE(server.Requests()[1].starts_with("GET " + c.target + " HTTP/1.1\r\n")) << server.Requests()[1];
        // The redirect's event comes right before the follow-up's OnBeforeNavigate.
        auto outline = rec.Outline();
        auto at = std::find(outline.begin(), outline.end(), "OnRedirectResponse");
        ASSERT_NE(at, outline.end());
        EXPECT_EQ(*(at + 1), "OnBeforeNavigate");
    }
}

TEST_F(ControlTest, RedirectChainsEndAfterTwentyHops)
{
    m_server.Enqueue(Response("301 Moved\r\nLocation: /again", ""));
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, m_server.Url("/start"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec, 30000));
    EXPECT_EQ(rec.Named("OnRedirectResponse").size(), 20u);
    auto errors = rec.Named("TransferError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Too many redirects");
    EXPECT_EQ(errors[0].key, rec.Named("OnRedirectResponse").back().newKey);
    EXPECT_EQ(m_server.Connections(), 21);
}

TEST_F(ControlTest, RedirectHopsLeaveNoTemporaryFilesBehind)
{
    // Temporary files go to TMPDIR: here the test's own folder, so that they can be counted.
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    const std::string folder = TempPath("tmp");
    std::filesystem::create_directory(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() { had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } restore{previous != nullptr, saved};

    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().string());
        return names;
    };
    struct Case {
        const char* name;
        std::vector<std::string> responses;
        std::size_t filesLeft; // the file named by TransferComplete, or the failed transfer's file
    } cases[] = {
        {"two hops, then the body",
         {Response("302 Found\r\nLocation: /b", ""), Response("301 Moved\r\nLocation: /c", "moved"),
          Response("200 OK\r\nContent-Length: 4", "done")},
         1},
        {"a hop without Location", {Response("302 Found", "")}, 0},
        {"a hop to an error", {Response("302 Found\r\nLocation: /gone", ""), Response("404 No", "gone")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : files())
            std::filesystem::remove(name);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        for (const std::string& response : c.responses)
            server.Enqueue(response);
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, server.Url("/a"), 3);
        ASSERT_TRUE(WaitUntil([&] { return ctl.TransferCount() == 0; }));
        EXPECT_EQ(files().size(), c.filesLeft);
        for (const RecordedEvent& e : rec.Named("TransferComplete")) {
            EXPECT_EQ(ReadFile(e.data.Text()), "done");
            EXPECT_EQ(files(), std::vector<std::string>{e.data.Text()});
        }
    }

    // A file the host chose is never taken away, even when still empty.
    const std::string chosen = TempPath("chosen.bin");
    WriteFile(chosen, "");
    m_server.Enqueue(Response("302 Found\r\nLocation: /b", ""));
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 4", "done"));
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "OnBeforeNavigate" && ctl.Data(e.key) == "chosen")
            ctl.SetTempFile(e.key, chosen);
    };
    std::string key = ctl.AssignKey("", "chosen");
    ctl.Navigate(key, m_server.Url("/a"), 3);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    EXPECT_TRUE(std::filesystem::exists(chosen));
}

TEST_F(ControlTest, RedirectWithoutLocationEndsSilently)
{
    m_server.Enqueue(Response("302 Found\r\nContent-Length: 0", ""));
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, m_server.Url("/"), 0);
    ASSERT_TRUE(WaitUntil([&] { return ctl.TransferCount() == 0; }));
    EXPECT_FALSE(rec.HasOutcome());
    EXPECT_TRUE(rec.Named("OnRedirectResponse").empty());
}

// --- refused requests ---

TEST_F(ControlTest, RefusedRequestsRaiseTwoErrors)
{
    struct Case {
        std::string response;
        std::string message;
    } cases[] = {
        {Response("401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"lumo\"\r\nContent-Length: 6", "denied"),
         "You must provide user name and password to retrieve the resource by that URL."},
        {Response("401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"lumo\"", "denied"),
         "This resource requires a Digital Authentication Scheme for the user authorization.\r\nSorry, this sample "
         "does support only for Basic Authentication Scheme."},
        {Response("407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"", "denied"),
         "You must provide user name and password for the proxy authorization."},
        {Response("407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM x", "denied"),
         "The proxy server requires the user authorization using a Digital Authentication Scheme.\r\nSorry, this "
         "sample does support only for Basic Authentication Scheme."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        server.Enqueue(c.response);
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, server.Url("/secret"), 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        auto errors = rec.Named("TransferError");
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0].text, "denied");
        EXPECT_EQ(errors[1].text, c.message);
        EXPECT_EQ(rec.Events().back().name, "TransferError");
        EXPECT_EQ(ctl.TransferCount(), 0);
    }
}

// --- cookies ---

TEST_F(ControlTest, CookiesAreFiledAndSent)
{
    // The scripted server plays an HTTP proxy, so that the transfers can name host names.
    m_server.Enqueue(Response("200 OK\r\n"
                              "Set-Cookie: sid=abc; domain=.lumo.test; path=/\r\n"
                              "Set-Cookie: theme=dark; path=/; domain=www.lumo.test\r\n"
                              "Set-Cookie: stray=1; domain=other.test\r\n"
                              "Set-Cookie: hostonly=1; path=/\r\n"
                              "Content-Length: 2",
                              "ok"));
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
    ctlHTTPDownload ctl;
    EXPECT_EQ(ctl.StateCookies(), nullptr);
    EventRecorder rec(ctl);
    std::string secondRequest;
    auto start = [&](const std::string& url) {
        std::string key = ctl.AssignKey();
        ctl.SetAccessType(key, 4);
        ctl.SetProxyServer(key, "127.0.0.1");
        ctl.SetProxyPort(key, std::to_string(m_server.Port()));
        ctl.Navigate(key, url, 0);
        return key;
    };
    // The loader starts its next download from inside TransferComplete: the cookies are there.
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "TransferComplete" && m_server.Connections() == 1)
            start("http://img.www.lumo.test/pic");
    };
    start("http://www.lumo.test/login");
    ASSERT_TRUE(WaitUntil([&] { return rec.Named("TransferComplete").size() == 2 && ctl.TransferCount() == 0; }));
    ASSERT_TRUE(ctl.StateCookies());
    EXPECT_EQ(ctl.StateCookies()->Count(), 2u);
    EXPECT_FALSE(ctl.StateCookies()->Contains("other.test"));
    ASSERT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(m_server.Requests()[1], "GET http://img.www.lumo.test/pic HTTP/1.1\r\n" + kFixed +
                                          "Host: img.www.lumo.test\r\nConnection: close\r\nCookie: sid=abc\r\n"
                                          "Cookie: theme=dark\r\n\r\n");

    // A store handed to another control is shared, not copied; clearing empties it for both.
    ctlHTTPDownload other;
    other.SetStateCookies(ctl.StateCookies());
    ctl.ClearStateCookies();
    EXPECT_EQ(other.StateCookies()->Count(), 0u);
    ctlHTTPDownload fresh;
    fresh.ClearStateCookies();
    ASSERT_TRUE(fresh.StateCookies());
    EXPECT_EQ(fresh.StateCookies()->Count(), 0u);
}

// --- cancel ---

TEST_F(ControlTest, CancelEndsTheTransfer)
{
    ScriptedResponse hold;
    hold.hold = true;
    m_server.Enqueue(hold);
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    std::string other = ctl.AssignKey();
    std::int16_t statusInEvent = 0;
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "TransferError")
            statusInEvent = ctl.StatusCode(e.key);
    };
    ctl.Navigate(key, m_server.Url("/slow"), 0);
    ASSERT_TRUE(WaitUntil([&] { return !rec.Named("OnTransferState").empty() && rec.Named("OnTransferState").back().number == 1; }));
    ctl.Cancel(other); // never navigated: nothing happens
    EXPECT_TRUE(rec.Named("TransferError").empty());
    EXPECT_EQ(ctl.TransferCount(), 2);
    ctl.Cancel(key);
    auto errors = rec.Named("TransferError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Transfer cancelled");
    EXPECT_EQ(errors[0].key, key);
    EXPECT_EQ(statusInEvent, -1);
    EXPECT_EQ(ctl.TransferCount(), 1);
    // Nothing more arrives for the cancelled key.
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(rec.Named("TransferError").size(), 1u);
    EXPECT_TRUE(rec.Named("TransferComplete").empty());
}

TEST_F(ControlTest, NavigateAgainDropsTheKeysEarlierConnection)
{
    // The first address answers at once; the second answers slowly. Only the second answer may
    // become the transfer's outcome.
    ScriptedServer first, second;
    ASSERT_TRUE(first.Listen());
    ASSERT_TRUE(second.Listen());
    first.Enqueue(Response("200 OK\r\nContent-Length: 5", "first"));
    const std::string slow = Response("200 OK\r\nContent-Length: 6", "second");
    second.SetPieceDelay(400);
    second.Enqueue(slow, {slow.size() - 3});
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, first.Url("/one"), 0);
    ctl.Navigate(key, second.Url("/two"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    auto completes = rec.Named("TransferComplete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(completes[0].data.Text(), "second");
    EXPECT_TRUE(rec.Named("TransferError").empty());
    for (const std::string& request : first.Requests())
        EXPECT_EQ(request, "");
}

TEST_F(ControlTest, CancelClosesTheLiveConnectionOfAReusedKey)
{
    // The first transfer under the key ends normally; its closed socket element stays loaded until
    // the next cleanup tick. The second transfer under the same key is then cancelled.
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
    ScriptedResponse hold;
    hold.hold = true;
    m_server.Enqueue(hold);
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    ASSERT_EQ(ctl.AssignKey("Reused"), "Reused");
    ctl.Navigate("Reused", m_server.Url("/first"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    ASSERT_EQ(ctl.AssignKey("Reused"), "Reused");
    rec.Clear();
    ctl.Navigate("Reused", m_server.Url("/second"), 0);
    ctlCSocket* live = ctl.tcpHTTP(ctl.tcpHTTPUBound());
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(ctl.tcpHTTPCount(), 3);
    ASSERT_TRUE(WaitUntil([&] { return !rec.Named("OnTransferState").empty() && rec.Named("OnTransferState").back().number == 1; }));
    ctl.Cancel("Reused");
    ASSERT_EQ(rec.Named("TransferError").size(), 1u);
    EXPECT_EQ(rec.Named("TransferError")[0].text, "Transfer cancelled");
    EXPECT_EQ(live->State(), ctlCSocket::sckClosed);
    EXPECT_EQ(ctl.TransferCount(), 0);
}

// --- cleanup timer ---

TEST_F(ControlTest, CleanupTicksUnloadIdleSockets)
{
    ctlHTTPDownload ctl;
    EXPECT_EQ(ctl.CleanupInterval(), 35000);
    EventRecorder rec(ctl);
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
    std::string done = ctl.AssignKey();
    ctl.Navigate(done, m_server.Url("/"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    // A key named Index keeps its closed socket; an unknown route leaves an idle socket and a record.
    std::string index = ctl.AssignKey("Index");
    ctl.SetAccessType(index, 7);
    ctl.Navigate(index, m_server.Url("/"), 0);
    std::string idle = ctl.AssignKey();
    ctl.SetAccessType(idle, 7);
    ctl.Navigate(idle, m_server.Url("/"), 0);
    EXPECT_EQ(ctl.tcpHTTPCount(), 4);
    EXPECT_EQ(ctl.TransferCount(), 2);
    rec.Clear();
    ctl.SetCleanupInterval(100);
    ASSERT_TRUE(WaitUntil([&] { return ctl.tcpHTTPCount() == 2; }));
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(ctl.tcpHTTPCount(), 2);
    ASSERT_NE(ctl.tcpHTTP(0), nullptr);
    bool indexKept = false;
    for (int i = 1; i <= ctl.tcpHTTPUBound(); ++i)
        if (ctl.tcpHTTP(i) && ctl.tcpHTTP(i)->Tag() == "Index")
            indexKept = true;
    EXPECT_TRUE(indexKept);
    EXPECT_EQ(ctl.TransferCount(), 2);
    EXPECT_TRUE(rec.Events().empty());
}

TEST_F(ControlTest, CleanupAbandonsAConnectionAttemptAfterTwoTicks)
{
    SilentPort silent; // connection attempts wait
    const std::uint16_t port = silent.Port();
    ASSERT_NE(port, 0);

    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, "http://127.0.0.1:" + std::to_string(port) + "/", 0);
    ctlCSocket* socket = ctl.tcpHTTP(ctl.tcpHTTPUBound());
    ASSERT_NE(socket, nullptr);
    WaitUntil([] { return false; }, 300);
    if (socket->State() != ctlCSocket::sckConnecting) {
        GTEST_SKIP() << "this system completes connections to a full listen queue (state "
                     << socket->State() << ")";
    }
    ctl.CleanupTick();
    EXPECT_EQ(ctl.ConnectWatch(), std::vector<std::string>{key});
    EXPECT_EQ(ctl.tcpHTTPCount(), 2);
    ctl.CleanupTick();
    EXPECT_TRUE(ctl.ConnectWatch().empty());
    EXPECT_EQ(ctl.tcpHTTPCount(), 1);
    EXPECT_EQ(ctl.TransferCount(), 1); // the record stays
    EXPECT_EQ(ctl.URL(key), "http://127.0.0.1:" + std::to_string(port) + "/");
    WaitUntil([] { return false; }, 200);
    EXPECT_FALSE(rec.HasOutcome());
    ctl.Cancel(key); // no socket any more: nothing
    EXPECT_TRUE(rec.Named("TransferError").empty());
}

// --- the log ---

TEST_F(ControlTest, LogRecordsEveryStepWithoutSecrets)
{
    const std::string logPath = TransferLogPath();
    std::filesystem::remove(logPath);
    {
        m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
        ctlHTTPDownload ctl;
        ctl.SetLogToFile(-1);
        EventRecorder rec(ctl);
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, m_server.Url("/"), 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        EXPECT_FALSE(std::filesystem::exists(logPath));
    }
    // Through the scripted "proxy" so that cookies go out.
    const std::string response = Response("200 OK\r\nSet-Cookie: sid=topsecretcookie; domain=lumo.test\r\n"
                                          "Content-Length: 2",
                                          "ok");
    m_server.Enqueue(response, {20, 30, 40});
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
    m_server.Enqueue(Response("200 OK\r\nContent-Length: 2", "ok"));
    ctlHTTPDownload ctl;
    ctl.SetLogToFile(1);
    EventRecorder rec(ctl);
    auto start = [&](const std::string& key) {
        ctl.SetAccessType(key, 4);
        ctl.SetProxyServer(key, "127.0.0.1");
        ctl.SetProxyPort(key, std::to_string(m_server.Port()));
        ctl.SetProxyUser(key, "proxyuser");
        ctl.SetProxyPassword(key, "proxysecret");
        ctl.SetUsername(key, "user");
        ctl.SetPassword(key, "usersecret");
        ctl.Navigate(key, "http://www.lumo.test/page", 0);
    };
    std::string key1 = ctl.AssignKey("k1");
    start(key1);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    rec.Clear();
    std::string key2 = ctl.AssignKey("k2");
    start(key2);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    rec.Clear();
    std::string key3 = ctl.AssignKey("k3");
    ctl.Navigate(key3, "http://me:urlsecret@127.0.0.1:" + std::to_string(m_server.Port()) + "/x", 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    ctl.LogMessage("host's own line");

    const std::string log = ReadFile(logPath);
    for (const char* needle :
         {"\r\nk1: Attempting to navigate to http://www.lumo.test/page\"\r\n", "\r\nk1:  Using Windows Sockets\"\r\n",
          "\r\nk1:  HostName> www.lumo.test\r\nk1:  FilePath> http://www.lumo.test/page\r\nk1:  RemotePort> ",
          "\r\nk1:  Access Type> 4\"\r\n", "/GET http://www.lumo.test/page HTTP/1.1\r\n",
          "Authorization: <hidden>\r\nProxy-Authorization: <hidden>\r\n", "Cookie: <hidden>\r\n",
          "/Send Complete: k1\"\r\n", "Set-Cookie:", "/ <hidden>\r\n", "\r\nDisconnected k1\"\r\n", "/host's own line\"\r\n",
          "\r\nDisconnected k2\"\r\n", "\r\nk3: Attempting to navigate to http://me:<hidden>@127.0.0.1:"}) {
        EXPECT_NE(log.find(needle), std::string::npos) << "missing: " << needle << "\n--- log ---\n" << log;
    }
    for (const char* secret : {"usersecret", "proxysecret", "topsecretcookie", "dXNlcjp1c2Vyc2VjcmV0", "urlsecret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Every record starts with a quote, the date and time and "/".
    EXPECT_EQ(log.front(), '"');
    EXPECT_TRUE(log.ends_with("\"\r\n"));
    std::filesystem::remove(logPath);
}

// --- files: write failures, resume, ignored ranges ---

TEST_F(ControlTest, WriteFailuresEndTheTransfer)
{
    const std::string body = MakeContent(4000, 3);
    struct Case {
        const char* name;
        std::string tempFile;
        std::string byteStart;
        std::string status;
        std::string message;
        bool removeDuringTransfer = false;
    } cases[] = {
        {"disk full", "/dev/full", "0", "206 Partial Content", std::strerror(ENOSPC)},
        {"missing folder", TempPath("no/such/folder/file"), "", "200 OK", std::strerror(ENOENT)},
        {"file removed", TempPath("removed.bin"), "", "200 OK", std::strerror(ENOENT), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        server.SetPieceDelay(300); // long enough for the pieces to arrive apart on a busy machine
        server.Enqueue(Response(c.status + "\r\nContent-Length: " + std::to_string(body.size()), body), {100, 2000});
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        bool removed = false;
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "OnBeforeNavigate") {
                ctl.SetTempFile(e.key, c.tempFile);
                if (!c.byteStart.empty())
                    ctl.SetByteStart(e.key, c.byteStart);
            }
            // Once the body has started to arrive in the file, the file is taken away.
            if (e.name == "OnDataReceived" && c.removeDuringTransfer && !removed &&
                std::filesystem::exists(c.tempFile))
                removed = std::filesystem::remove(c.tempFile);
        };
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, server.Url("/big"), 3);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        EXPECT_TRUE(rec.Named("TransferComplete").empty());
        auto errors = rec.Named("TransferError");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.message);
        EXPECT_EQ(removed, c.removeDuringTransfer);
    }
}

TEST_F(ControlTest, ProgressAndCountersDuringADownload)
{
    const std::string body = MakeContent(1000, 5);
    const std::string response = Response("200 OK\r\nContent-Length: 1000", body);
    const std::size_t headerLength = response.size() - body.size();
    m_server.SetPieceDelay(300);
    m_server.Enqueue(response, {headerLength + 500});
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::vector<std::int32_t> progress, downloaded;
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "OnDataReceived") {
            progress.push_back(ctl.TransferProgress(e.key));
            downloaded.push_back(ctl.DownloadedBytes(e.key));
        }
        if (e.name == "TransferComplete") {
            EXPECT_EQ(ctl.ContentLength(e.key), 1000);
            EXPECT_EQ(ctl.DownloadedBytes(e.key), 1000);
            EXPECT_EQ(ctl.TransferProgress(e.key), 100);
            EXPECT_EQ(ctl.StatusCode(e.key), 200);
            EXPECT_EQ(ctl.ResponseHeader(e.key), "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n");
        }
    };
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, m_server.Url("/"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_EQ(downloaded[0], 0);
    EXPECT_EQ(progress[1], 50);
    EXPECT_EQ(downloaded[1], 500);
}

TEST_F(ControlTest, ProgressAtTheOutcome)
{
    struct Case {
        const char* name;
        std::string response;
        std::int32_t progress;
        std::int32_t downloaded;
        std::int32_t length;
    } cases[] = {
        {"all of it", Response("200 OK\r\nContent-Length: 8", "abcdefgh"), 100, 8, 8},
        {"more than announced", Response("200 OK\r\nContent-Length: 4", "abcdefgh"), 0, 8, 4},
        {"nothing announced", Response("200 OK", "abcdefgh"), 0, 8, 0},
        {"announced zero", Response("200 OK\r\nContent-Length: 0", "abcdefgh"), 0, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        ASSERT_TRUE(server.Listen());
        server.Enqueue(c.response);
        ctlHTTPDownload ctl;
        EventRecorder rec(ctl);
        std::int32_t progress = -1, downloaded = -1, length = -1;
        rec.onEvent = [&](const RecordedEvent& e) {
            if (e.name == "TransferComplete") {
                progress = ctl.TransferProgress(e.key);
                downloaded = ctl.DownloadedBytes(e.key);
                length = ctl.ContentLength(e.key);
            }
        };
        std::string key = ctl.AssignKey();
        ctl.Navigate(key, server.Url("/"), 0);
        ASSERT_TRUE(RunToEnd(ctl, rec));
        ASSERT_EQ(rec.Named("TransferComplete").size(), 1u);
        EXPECT_EQ(rec.Named("TransferComplete")[0].data.Text(), "abcdefgh");
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(downloaded, c.downloaded);
        EXPECT_EQ(length, c.length);
    }
}

// --- keys, properties and Navigate's own rules ---

TEST_F(ControlTest, KeysAndPerKeyProperties)
{
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    for (int i = 0; i < 50; ++i) {
        std::string key = ctl.AssignKey("", "t");
        ASSERT_GE(key.size(), 1u);
        ASSERT_LE(key.size(), 8u);
        ASSERT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
    }
    std::string mine = ctl.AssignKey("Mine", "a");
    EXPECT_EQ(mine, "Mine");
    std::string again = ctl.AssignKey("MINE", "b");
    EXPECT_NE(again, "MINE");
    EXPECT_EQ(ctl.Data("mine"), "a");
    EXPECT_EQ(ctl.TransferCount(), 52);

    try {
        ctl.URL("absent");
        ADD_FAILURE() << "no error for a key without a record";
    } catch (const LumoError& e) {
        EXPECT_EQ(e.Number(), 91);
    }
    ctl.SetByteStart("absent", "5"); // does nothing, raises nothing

    ctl.SetByteStart(mine, "1234");
    EXPECT_EQ(ctl.DownloadedBytes(mine), 1234);
    ctl.SetByteStart(mine, "x");
    EXPECT_EQ(ctl.ByteStart(mine), "x");
    EXPECT_EQ(ctl.DownloadedBytes(mine), 1234);
    EXPECT_EQ(ctl.TransferProgress(mine), 0);

    ctl.SetTempFile(mine, TempPath("outside"));
    EXPECT_EQ(ctl.TempFile(mine), ""); // only while connecting

    ctl.Navigate(mine, "", 3); // no URL anywhere: nothing happens
    EXPECT_TRUE(rec.Events().empty());
    EXPECT_EQ(ctl.tcpHTTPCount(), 1);

    ctl.SetLogToFile(-1);
    EXPECT_EQ(ctl.LogToFile(), -1);
    EXPECT_TRUE(ctl.LogMessage("not written").IsEmpty());
}

TEST_F(ControlTest, PortsAndTempFilesOfNavigate)
{
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string chosen = TempPath("chosen.bin");
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name == "OnBeforeNavigate" && ctl.Data(e.key) == "choose")
            ctl.SetTempFile(e.key, chosen);
    };
    struct Case {
        std::string url;
        std::int32_t port;
        const char* data;
    } cases[] = {
        {"http://127.0.0.1/x", 80, ""},
        {"http://127.0.0.1:81/x", 81, ""},
        {"http://127.0.0.1:45000/x", 45000, "choose"},
    };
    for (const Case& c : cases) {
        std::string key = ctl.AssignKey("", c.data);
        ctl.Navigate(key, c.url, 3);
        ctlCSocket* socket = ctl.tcpHTTP(ctl.tcpHTTPUBound());
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(socket->RemotePort(), c.port) << c.url;
        EXPECT_EQ(socket->Tag(), key);
        if (std::string(c.data) == "choose") {
            EXPECT_EQ(ctl.TempFile(key), chosen);
        } else {
            std::string temp = ctl.TempFile(key);
            EXPECT_NE(temp.find("lum"), std::string::npos) << temp;
            EXPECT_TRUE(std::filesystem::exists(temp));
            std::filesystem::remove(temp);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(chosen)); // made only when a body arrives
}

TEST_F(ControlTest, SocketErrorsRaiseError)
{
    const std::uint16_t closedPort = FreePort();
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    std::string key = ctl.AssignKey();
    ctl.Navigate(key, "http://127.0.0.1:" + std::to_string(closedPort) + "/", 0);
    ASSERT_TRUE(WaitUntil([&] { return rec.HasOutcome(); }));
    auto errors = rec.Named("Error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].number, 10061);
    EXPECT_EQ(errors[0].key, key);
    EXPECT_EQ(ctl.TransferCount(), 0);
    EXPECT_TRUE(rec.Named("TransferError").empty());

    // A proxy port that is not a number makes Navigate fail through Error.
    std::string bad = ctl.AssignKey();
    ctl.SetAccessType(bad, 4);
    ctl.SetProxyServer(bad, "127.0.0.1");
    ctl.SetProxyPort(bad, "eighty");
    ctl.Navigate(bad, "http://h.test/", 0);
    ASSERT_EQ(rec.Named("Error").size(), 2u);
    EXPECT_EQ(rec.Named("Error")[1].number, 13);
    EXPECT_EQ(ctl.TransferCount(), 1);
}

} // namespace

// --- stalled peers and refused schemes ---

TEST_F(ControlTest, StalledPeersTimeOut)
{
    struct Case {
        const char* name;
        ScriptedResponse peer;
        bool socks; // the scripted peer stands for the SOCKS server
        std::int32_t idleTimeout;
        bool timesOut;
    } cases[] = {
        {"header, then silence", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart", {}, true}, false, 400, true},
        {"no answer at all", {"", {}, true}, false, 400, true},
        {"SOCKS server silent after the TCP connection", {"", {}, true, true, true}, true, 400, true},
        {"SOCKS server stops mid-handshake", {std::string("\x05\x00", 2), {}, true, true, true}, true, 400, true},
        {"IdleTimeout 0 waits", {"HTTP/1.1 200 OK\r\n\r\npart", {}, true}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer peer;
        ASSERT_TRUE(peer.Listen());
        peer.Enqueue(c.peer);
        ctlHTTPDownload ctl;
        EXPECT_EQ(ctl.IdleTimeout(), 60000);
        ctl.SetIdleTimeout(c.idleTimeout);
        EventRecorder rec(ctl);
        const std::string key = ctl.AssignKey();
        if (c.socks) {
            ctl.SetAccessType(key, ctlHTTPDownload::atSocks);
            ctl.SetSOCKSServer(key, "127.0.0.1");
            ctl.SetSOCKSPort(key, std::to_string(peer.Port()));
        }
        ctl.Navigate(key, c.socks ? "http://example.invalid/" : peer.Url("/stall"), 0);
        if (!c.timesOut) {
            ASSERT_TRUE(WaitUntil([&] { return rec.Named("OnDataReceived").size() == 1; }));
            WaitUntil([] { return false; }, 1500); // several short timeouts' worth
            EXPECT_FALSE(rec.HasOutcome());
            EXPECT_EQ(ctl.TransferCount(), 1);
            ctl.Cancel(key);
            continue;
        }
        ASSERT_TRUE(RunToEnd(ctl, rec));
        ASSERT_EQ(rec.Named("TransferError").size(), 1u);
        EXPECT_EQ(rec.Named("TransferError")[0].text, "Connection timed out");
        EXPECT_TRUE(rec.Named("TransferComplete").empty());
        EXPECT_TRUE(rec.Named("Error").empty());
        EXPECT_TRUE(WaitUntil([&] { return peer.ClosedByPeer() == 1; })) << "the socket is closed";
    }
}

TEST_F(ControlTest, DataKeepsATransferAlive)
{
    // Pieces every 150 ms with an IdleTimeout of 600 ms: more than 600 ms in all, never idle that long
    // (and slower than LowSpeedLimit allows, so that check is off here).
    m_server.SetPieceDelay(150);
    const std::string body(10, 'x');
    m_server.Enqueue("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n" + body,
                     {10, 20, 30, 40, 45, 50, 52});
    ctlHTTPDownload ctl;
    ctl.SetIdleTimeout(600);
    ctl.SetLowSpeedLimit(0);
    EventRecorder rec(ctl);
    const std::string key = ctl.AssignKey();
    ctl.Navigate(key, m_server.Url("/slow"), 0);
    ASSERT_TRUE(RunToEnd(ctl, rec));
    ASSERT_EQ(rec.Named("TransferComplete").size(), 1u) << rec.Events().back().text;
    EXPECT_EQ(rec.Named("TransferComplete")[0].data.Text(), body);
}

TEST_F(ControlTest, OnlyHttpAndHttpsAddressesAreFetched)
{
    const std::string hostPort = "127.0.0.1:" + std::to_string(m_server.Port());
    for (const std::string& url : {"ftp://" + hostPort + "/file", std::string("file:///etc/hostname"),
                                   "gopher://" + hostPort + "/"}) {
        for (std::int16_t access : {ctlHTTPDownload::atDirect, ctlHTTPDownload::atProxy}) {
            SCOPED_TRACE(url + " access " + std::to_string(access));
            ctlHTTPDownload ctl;
            EventRecorder rec(ctl);
            const std::string key = ctl.AssignKey();
            ctl.SetAccessType(key, access);
            ctl.SetProxyServer(key, "127.0.0.1");
            ctl.SetProxyPort(key, std::to_string(m_server.Port()));
            ctl.Navigate(key, url, 0);
            auto errors = rec.Named("Error");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].number, 12006);
            EXPECT_EQ(errors[0].text, "Unsupported protocol");
            EXPECT_EQ(errors[0].key, key);
        }
    }
    // A redirect to ftp is refused the same way for the follow-up's key.
    m_server.Enqueue(Response("302 Found\r\nLocation: ftp://" + hostPort + "/x", ""));
    ctlHTTPDownload ctl;
    EventRecorder rec(ctl);
    const std::string key = ctl.AssignKey();
    ctl.Navigate(key, m_server.Url("/moved"), 0);
    ASSERT_TRUE(WaitUntil([&] { return !rec.Named("Error").empty(); }));
    ASSERT_EQ(rec.Named("OnRedirectResponse").size(), 1u);
    EXPECT_EQ(rec.Named("Error")[0].key, rec.Named("OnRedirectResponse")[0].newKey);
    EXPECT_EQ(rec.Named("Error")[0].text, "Unsupported protocol");
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(m_server.Connections(), 1) << "nothing was sent for the refused addresses";
}
