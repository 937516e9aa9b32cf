// Servers that never stop or never hurry, all at once beside an honest one: each hostile transfer
// ends with its own error after a bounded number of bytes (counted by the server: at least what
// the control read), and meanwhile the event loop keeps turning and the honest download completes.
#include "EventRecorder.h"
#include "TestPeers.h"
#include "ctlHTTPDownload.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace lumo;
using namespace lumo::test;

namespace {

// Bytes a flood may have put on the wire before the control's close reached the server: what the
// control read, plus what the system buffers on both ends of a loopback connection (up to 4 MiB
// sent and 32 MiB received here). Far below the 100 MB line and the 2 GiB a header used to reach.
constexpr std::uint64_t FloodBound = 64u << 20;

struct Case {
    const char* name;
    ScriptedResponse peer;
    std::int32_t mode; // 0 memory, 3 file
    std::string error;
    bool drips;        // lasts at least one IdleTimeout by design
};

ScriptedResponse Flood(std::string start, std::string repeat, std::uint64_t count = 0, std::string after = {})
{
    ScriptedResponse r;
    r.bytes = std::move(start);
    r.stream = std::move(repeat);
    r.streamBytes = count;
    r.after = std::move(after);
    return r;
}

ScriptedResponse Drip(std::string start)
{
    ScriptedResponse r = Flood(std::move(start), "x");
    r.dripMs = 1000; // one byte a second
    return r;
}

TEST(HostilePeers, EachEndsWithinItsBoundWhileOthersGoOn)
{
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::int64_t announced = 1000;
    Case cases[] = {
        {"endless header", Flood("HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789\r\n"), 3, "Response header too long",
         false},
        {"header line of 100 MB",
         Flood("HTTP/1.1 200 OK\r\nX-Long: ", "a", 100'000'000, "\r\nContent-Length: 2\r\n\r\nok"), 0,
         "Response header too long", false},
        {"endless chunk-size line", Flood(chunked + "5;ext=", "e"), 3, "Invalid chunked encoding", false},
        {"chunk size beyond 64 bits", Flood(chunked + "100000000000000000\r\n", "c"), 0, "Invalid chunked encoding",
         false},
        {"body beyond its Content-Length",
         Flood("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n", "b"), 3,
         "Transfer aborted", false},
        {"endless error page", Flood("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n", "<p>lost</p>"), 0,
         "Response body too long", false},
        {"header dripping a byte a second", Drip("HTTP/1.1 200 OK\r\n"), 0, "Response header timed out", true},
        {"body dripping a byte a second", Drip("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), 3,
         "Transfer too slow", true},
    };
    const std::string honestBody = MakeContent(200000, 3);
    ScriptedServer honest;
    ASSERT_TRUE(honest.Listen());
    honest.SetPieceDelay(20);
    const std::string honestResponse =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(honestBody.size()) + "\r\n\r\n" + honestBody;
    honest.Enqueue(honestResponse, RandomCuts(honestResponse.size(), 40, 17));

    ctlHTTPDownload ctl;
    // Short enough for a quick test, long enough that a byte a second never looks idle.
    ctl.SetIdleTimeout(4000);
    EventRecorder rec(ctl);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);

    struct Running {
        std::unique_ptr<ScriptedServer> server;
        std::string key;
        std::string file;
        int ticksAtStart = 0;
        int ticksAtEnd = -1;
    };
    std::vector<Running> running;
    for (const Case& c : cases) {
        Running r;
        r.server = std::make_unique<ScriptedServer>();
        ASSERT_TRUE(r.server->Listen());
        r.server->Enqueue(c.peer);
        r.key = ctl.AssignKey();
        ctl.Navigate(r.key, r.server->Url("/hostile"), c.mode);
        if (c.mode == 3)
            r.file = ctl.TempFile(r.key);
        r.ticksAtStart = ticks;
        running.push_back(std::move(r));
    }
    const std::string honestKey = ctl.AssignKey();
    ctl.Navigate(honestKey, honest.Url("/honest"), 0);
    rec.onEvent = [&](const RecordedEvent& e) {
        if (e.name != "TransferError" && e.name != "TransferComplete" && e.name != "Error")
            return;
        for (Running& r : running)
            if (r.key == e.key)
                r.ticksAtEnd = ticks;
    };

    ASSERT_TRUE(WaitUntil([&] { return ctl.TransferCount() == 0; }, 60000));
    for (std::size_t i = 0; i < running.size(); ++i) {
        const Case& c = cases[i];
        const Running& r = running[i];
        SCOPED_TRACE(c.name);
        std::vector<RecordedEvent> outcomes;
        for (const RecordedEvent& e : rec.Events())
            if (e.key == r.key && (e.name == "TransferError" || e.name == "TransferComplete" || e.name == "Error"))
                outcomes.push_back(e);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].name, "TransferError");
        EXPECT_EQ(outcomes[0].text, c.error);
        EXPECT_TRUE(WaitUntil([&] { return r.server->ClosedByPeer() == 1; })) << "the control closed the connection";
        EXPECT_LT(r.server->BytesSent(0), FloodBound);
        if (c.drips) {
            EXPECT_GT(r.ticksAtEnd, r.ticksAtStart) << "the event loop turned while the server dripped";
        }
        if (c.error == "Transfer aborted") {
            EXPECT_EQ(ReadFile(r.file), std::string(static_cast<std::size_t>(announced), 'b'))
                << "nothing beyond Content-Length is written";
        }
        if (!r.file.empty())
            std::filesystem::remove(r.file);
    }
    const std::vector<RecordedEvent> completed = rec.Named("TransferComplete");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].key, honestKey);
    EXPECT_EQ(completed[0].data.Text(), honestBody);
}

} // namespace
