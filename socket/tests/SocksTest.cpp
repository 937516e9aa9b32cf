// The SOCKS 5 client of ctlCSocket against a scripted server on 127.0.0.1 that checks every byte.
#include "TestSupport.h"

#include "MSocketSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace lumo;
using namespace sockettest;

namespace {

// The success reply is 10 bytes (IPv4 address plus port), so a test that sends exactly this ends
// the handshake with nothing left over.
const QByteArray kGreeting = Hex("050100");
const QByteArray kMethodOk = Hex("0500");
const QByteArray kConnectOkV4 = Hex("05000001" "7f000001" "1f90");

// A control pointed at a scripted SOCKS server, with helpers for the two handshake steps.
struct SocksPair {
    // Declaration order matters here. The server is built before the socket so the constructor can
    // read its port, and the recorder is built after the socket it watches.
    ScriptedPeer server;
    ctlCSocket socket;
    Recorder rec{socket};

    // Connecting right away means every SocksPair is already running the handshake when a test
    // starts.
    explicit SocksPair(const std::string& host = "mail.test", std::int32_t port = 80)
    {
        socket.SetAccessType(ctlCSocket::AccessSocks);
        socket.SetSOCKSServer("127.0.0.1");
        socket.SetSOCKSPort(static_cast<std::int16_t>(server.Port()));
        socket.connect(host, port);
    }

    QByteArray RequestFor(const std::string& host, const QByteArray& portBytes) const
    {
        // Builds the expected connect request. For "mail.test" on port 80 it is 4 + 1 + 9 + 2 = 16
        // bytes.
        return Hex("05010003") + QByteArray(1, static_cast<char>(host.size())) +
               QByteArray::fromStdString(host) + portBytes;
    }

    // Greeting seen, method accepted, request seen.
    bool ReachConnectRequest(qsizetype requestSize)
    {
        // The received counts are cumulative on the server: 3 greeting bytes, then 3 plus the
        // request.
        if (!server.WaitConnected() || !server.WaitReceived(3))
            return false;
        server.Send(kMethodOk);
        return server.WaitReceived(3 + requestSize);
    }

    // The default is the 7 fixed request bytes (head, length byte, port) plus the 9 bytes of
    // "mail.test".
    bool OpenTunnel(qsizetype requestSize = 7 + 9)
    {
        if (!ReachConnectRequest(requestSize))
            return false;
        server.Send(kConnectOkV4);
        return WaitUntil([this] { return rec.Count("Connect") == 1; });
    }

    // Sends a reply in pieces; each piece but the last is sent only once the control holds it
    // (unconsumed), so every piece is a separate arrival on the control's side.
    bool SendSplit(const QByteArray& reply, const std::vector<int>& cuts)
    {
        // Each cut is an offset into the reply, so after each piece the control must hold before +
        // cut bytes. This relies on partial handshake replies counting in BytesReceived. For
        // example, kMethodOk with cuts {1} sends 05, waits until 1 byte is held, then sends 00.
        const std::int32_t before = socket.BytesReceived();
        int from = 0;
        for (int cut : cuts) {
            server.Send(reply.mid(from, cut - from));
            from = cut;
            if (!WaitUntil([&] { return socket.BytesReceived() == before + cut; }))
                return false;
        }
        // The last piece is not waited for, since a complete reply is consumed at once; callers
        // wait for the resulting event instead.
        server.Send(reply.mid(from));
        return true;
    }
};

TEST(Socks, GreetingAndConnectRequestBytesAreExact)
{
    struct Case {
        std::int32_t port;
        QByteArray portBytes;
    };
    const std::vector<Case> cases = {
        {80, Hex("0050")},
        {443, Hex("01BB")},
        {8080, Hex("1F90")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        SocksPair p("mail.test", c.port);
        ASSERT_TRUE(p.server.WaitConnected());
        ASSERT_TRUE(p.server.WaitReceived(3));
        EXPECT_EQ(p.server.received, kGreeting);
        EXPECT_EQ(p.rec.Joined(), "SOCKSConnect");
        // During the handshake the inner socket is already connected, so State reports 7 before
        // OnConnect.
        EXPECT_EQ(p.socket.State(), ctlCSocket::sckConnected);

        p.server.Send(kMethodOk);
        ASSERT_TRUE(p.server.WaitReceived(3 + 16));
        // Only the part after the 3-byte greeting is compared, and it must match the port encoding
        // of each case.
        EXPECT_EQ(p.server.received.mid(3), Hex("0501000309") + "mail.test" + c.portBytes);

        p.server.Send(kConnectOkV4);
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Connect") == 1; }));
        EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,Connect");
        EXPECT_EQ(p.socket.BytesReceived(), 0); // the reply is gone from the socket
        // On success the control sends nothing beyond greeting and request, and keeps no reply
        // bytes waiting.
        EXPECT_EQ(p.server.received.size(), 3 + 16); // nothing more was sent
    }
}

TEST(Socks, EveryFailureCodeOfBothRepliesRaisesItsError)
{
    struct Case {
        bool methodStage;
        int code;
        std::int16_t number;
        std::string text;
    };
    // Each failure maps to error number 20000 + code with its stage's table text. Method codes
    // stop at 9 and connect codes at 10, the last entries of each table.
    std::vector<Case> cases = {
        {true, 1, 20001, "general SOCKS server failure"},
        {true, 2, 20002, "connection not allowed by ruleset"},
        {true, 3, 20003, "Network Unreachable"},
        {true, 4, 20004, "Host Unreachable"},
        {true, 5, 20005, "Connection Refused"},
        {true, 6, 20006, "TTL Expired"},
        {true, 7, 20007, "Command Not Supported"},
        {true, 8, 20008, "Address Type Not Supported"},
        {true, 9, 20009, "To X'FF' unassigned"},
        {false, 1, 20001, "general SOCKS server failure"},
        {false, 2, 20002, "connection not allowed by ruleset"},
        {false, 3, 20003, "Network Unreachable"},
        {false, 4, 20004, "Host Unreachable"},
        {false, 5, 20005, "Connection Refused"},
        {false, 6, 20006, "TTL Expired"},
        {false, 7, 20007, "Command Not Supported"},
        {false, 8, 20008, "Address Type Not Supported"},
        {false, 9, 20009, "Invalid address"},
        {false, 10, 20010, "To X'FF' unassigned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.methodStage ? "method reply " : "connect reply ") + std::to_string(c.code));
        SocksPair p;
        ASSERT_TRUE(p.server.WaitConnected());
        ASSERT_TRUE(p.server.WaitReceived(3));
        if (c.methodStage) {
            // A method reply is just version 5 followed by the code under test.
            p.server.Send(QByteArray("\x05", 1) + QByteArray(1, static_cast<char>(c.code)));
        } else {
            p.server.Send(kMethodOk);
            ASSERT_TRUE(p.server.WaitReceived(3 + 16));
            QByteArray reply = kConnectOkV4;
            // Only the reply byte of the valid IPv4 reply changes, so length and address type stay
            // well-formed.
            reply[1] = static_cast<char>(c.code);
            p.server.Send(reply);
        }
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Error") == 1; }));
        EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,Error");
        const Recorder::Error& e = p.rec.errors.front();
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.description, c.text);
        EXPECT_EQ(e.scode, 0);
        EXPECT_EQ(e.source, "0");
        EXPECT_EQ(e.helpFile, "");
        EXPECT_EQ(e.helpContext, 0);
        EXPECT_FALSE(e.cancelDisplay);
        // The failing reply is consumed rather than left for the host.
        EXPECT_EQ(p.socket.BytesReceived(), 0);
        // The connection to the SOCKS server stays open; what comes next is plain data.
        EXPECT_EQ(p.socket.State(), ctlCSocket::sckConnected);
        // After a refusal the connection stays open and the handshake is over. The 5 bytes of
        // "after" must arrive as plain data, with no further request sent.
        p.server.Send("after");
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("DataArrival") == 1; }));
        EXPECT_EQ(p.rec.arrivals.back(), 5);
        EXPECT_EQ(p.server.received.size(), c.methodStage ? 3 : 3 + 16);
    }
}

TEST(Socks, RepliesTheHandshakeCannotUseReachTheHostAsData)
{
    struct Case {
        const char* name;
        bool methodStage;
        QByteArray reply;
    };
    // Each of these replies is either not SOCKS 5 or carries a code past the tables. The control
    // gives up on the handshake and passes the bytes on untouched.
    const std::vector<Case> cases = {
        {"no acceptable method", true, Hex("05FF")},
        {"method code out of table", true, Hex("050A")},
        {"not SOCKS 5", true, Hex("0400")},
        {"HTTP answer instead of a method reply", true, "HTTP/1.0 400 Bad Request\r\n\r\n"},
        {"connect reply of version 4", false, Hex("045A000000000000")},
        {"connect reply with unknown address type", false, Hex("0500000200000000")},
        {"connect reply code out of table", false, Hex("050B00017f0000010050")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocksPair p;
        if (c.methodStage) {
            ASSERT_TRUE(p.server.WaitConnected());
            ASSERT_TRUE(p.server.WaitReceived(3));
        } else {
            ASSERT_TRUE(p.ReachConnectRequest(16));
        }
        p.server.Send(c.reply);
        // Waits for both the byte count and the event, so the arrival size is checked against the
        // whole reply.
        ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == c.reply.size(); }));
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("DataArrival") >= 1; }));
        EXPECT_EQ(p.rec.arrivals.back(), c.reply.size());
        EXPECT_EQ(p.rec.Count("Error"), 0);
        EXPECT_EQ(p.rec.Count("Connect"), 0);
        Variant data;
        p.socket.GetData(data, ctlCSocket::vbArrayByte);
        EXPECT_EQ(data, Variant(ToBytes(Str(c.reply))));

        // The handshake is over: a well-formed reply now is just data.
        p.server.Send(c.methodStage ? kMethodOk : kConnectOkV4);
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("DataArrival") >= 2; }));
        EXPECT_EQ(p.rec.Count("Connect"), 0);
        EXPECT_EQ(p.server.received.size(), c.methodStage ? 3 : 3 + 16);
    }
}

TEST(Socks, SplitRepliesAreCollectedUntilComplete)
{
    // Three reply shapes: IPv4 (10 bytes), IPv6 (22 bytes) and the name "relay.net" (4+1+9+2 = 16
    // bytes).
    const QByteArray replies[] = {
        kConnectOkV4,
        Hex("05000004" "00000000000000000000000000000001" "1f90"),
        Hex("0500000309") + "relay.net" + Hex("0438"),
    };
    std::mt19937 random(20261213);
    for (const QByteArray& reply : replies) {
        for (int round = 0; round < 4; ++round) {
            // Round 0 splits before every byte; the others at random places.
            std::vector<int> cuts;
            // In round 0 every position from 1 on is a cut, so a 10-byte reply arrives as 10
            // single bytes. Later rounds cut at about one position in three.
            for (int i = 1; i < reply.size(); ++i)
                if (round == 0 || random() % 3 == 0)
                    cuts.push_back(i);
            std::string where;
            for (int c : cuts)
                where += std::to_string(c) + " ";
            SCOPED_TRACE(reply.toHex().toStdString() + " cut at " + where);

            SocksPair p;
            ASSERT_TRUE(p.server.WaitConnected());
            ASSERT_TRUE(p.server.WaitReceived(3));
            // The method reply is also split after its version byte, so the method stage must wait
            // for its second byte.
            ASSERT_TRUE(p.SendSplit(kMethodOk, {1}));
            ASSERT_TRUE(p.server.WaitReceived(3 + 16));
            ASSERT_TRUE(p.SendSplit(reply, cuts));
            ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Connect") == 1; }));
            EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,Connect");
            EXPECT_EQ(p.socket.BytesReceived(), 0);
        }
    }
}

TEST(Socks, DataRightBehindTheReplyGoesToTheHost)
{
    SocksPair p;
    ASSERT_TRUE(p.ReachConnectRequest(16));
    std::int32_t waitingAtConnect = -1;
    QObject::connect(&p.socket, &ctlCSocket::OnConnect,
                     [&] { waitingAtConnect = p.socket.BytesReceived(); });
    // The reply and 11 bytes of greeting arrive in one piece. The control must take exactly the 10
    // reply bytes and leave the rest for the host.
    p.server.Send(kConnectOkV4 + "220 ready\r\n");
    ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("DataArrival") == 1; }));
    EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,Connect,DataArrival");
    // The trailing bytes are already waiting when OnConnect runs, and a single DataArrival for 11
    // bytes follows it.
    EXPECT_EQ(waitingAtConnect, 11);
    EXPECT_EQ(p.rec.arrivals.front(), 11);
    Variant data;
    p.socket.GetData(data);
    EXPECT_EQ(data, Variant("220 ready\r\n"));
}

TEST(Socks, ApplicationDataAfterTheTunnelOpensIsNeverTakenForAReply)
{
    // These payloads look like method or connect replies, including success, refusal and no-method
    // forms. After the tunnel opens each must reach the host as data.
    const QByteArray payloads[] = {
        Hex("0500"),
        Hex("0507"),
        Hex("05FF"),
        Hex("0500000100000000" "0050"),
        Hex("0501000100000000" "0050"),
        Hex("050A000100000000" "0050"),
    };
    SocksPair p;
    ASSERT_TRUE(p.OpenTunnel());
    for (const QByteArray& payload : payloads) {
        SCOPED_TRACE(payload.toHex().toStdString());
        const int arrivals = p.rec.Count("DataArrival");
        p.server.Send(payload);
        ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == payload.size(); }));
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("DataArrival") == arrivals + 1; }));
        EXPECT_EQ(p.rec.arrivals.back(), payload.size());
        Variant data;
        p.socket.GetData(data, ctlCSocket::vbArrayByte);
        EXPECT_EQ(data, Variant(ToBytes(Str(payload))));
    }
    EXPECT_EQ(p.rec.Count("Error"), 0);
    EXPECT_EQ(p.rec.Count("Connect"), 1);

    // And the host's own bytes reach the destination unchanged.
    p.socket.SendData(Variant(ToBytes(Str(Hex("0500")))));
    ASSERT_TRUE(p.server.WaitReceived(3 + 16 + 2));
    EXPECT_EQ(p.server.received.right(2), Hex("0500"));
    EXPECT_TRUE(WaitUntil([&] { return p.rec.Count("SendComplete") == 1; }));
}

TEST(Socks, HostNameTooLongForTheLengthByteSendsNoRequest)
{
    for (std::size_t length : {256u, 300u, 1000u}) {
        SCOPED_TRACE(length);
        // The method reply is accepted, but no request can be built for the name, so the control
        // raises 20011 instead of sending. After closesocket the server has seen only the
        // greeting.
        SocksPair p(std::string(length, 'h'), 80);
        ASSERT_TRUE(p.server.WaitConnected());
        ASSERT_TRUE(p.server.WaitReceived(3));
        p.server.Send(kMethodOk);
        ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Error") == 1; }));
        EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,Error");
        EXPECT_EQ(p.rec.errors.front().number, MSocketSupport::SocksErrorHostTooLong);
        EXPECT_EQ(p.rec.errors.front().description, MSocketSupport::SocksHostTooLongText());
        EXPECT_EQ(p.rec.errors.front().source, "0");
        p.socket.closesocket();
        ASSERT_TRUE(p.server.WaitClosed());
        EXPECT_EQ(p.server.received, kGreeting);
    }
    // The longest name that fits still goes out whole.
    const std::string longest(255, 'h');
    // 255 bytes fit the length byte, so the whole 7 + 255 byte request is expected.
    SocksPair p(longest, 80);
    ASSERT_TRUE(p.ReachConnectRequest(7 + 255));
    EXPECT_EQ(p.server.received.mid(3), p.RequestFor(longest, Hex("0050")));
}

TEST(Socks, ServerLeavingMidHandshakeHandsOverWhatItSent)
{
    SocksPair p;
    ASSERT_TRUE(p.ReachConnectRequest(16));
    // These are two bytes of a refusing connect reply: too short to decide on, so the control
    // holds them and waits.
    p.server.Send(Hex("0505"));
    ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == 2; }));
    // When the server leaves mid-reply, the held bytes are handed to the host as one 2-byte
    // arrival before OnClose.
    p.server.Close();
    ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Close") == 1; }));
    EXPECT_EQ(p.rec.Joined(), "SOCKSConnect,DataArrival,Close");
    EXPECT_EQ(p.rec.arrivals.front(), 2);
}

TEST(Socks, RefusedSocksServerRaisesTheSocketError)
{
    ctlCSocket s;
    Recorder rec(s);
    s.SetAccessType(ctlCSocket::AccessSocks);
    s.SetSOCKSServer("127.0.0.1");
    // With nothing listening on the SOCKS port the inner socket's own error (10061) comes without
    // OnSOCKSConnect, and State is 9.
    s.SetSOCKSPort(static_cast<std::int16_t>(UnusedPort()));
    s.connect("mail.test", 80);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") == 1; }));
    EXPECT_EQ(rec.Joined(), "Error");
    EXPECT_EQ(rec.errors.front().number, 10061);
    EXPECT_EQ(s.State(), ctlCSocket::sckError);
}

TEST(Socks, HostMayDeleteTheControlInsideHandshakeEvents)
{
    for (const char* when : {"SOCKSConnect", "Connect", "Error"}) {
        SCOPED_TRACE(when);
        ScriptedPeer server;
        // The control is allocated on the heap because a handler deletes it. The QPointer turns
        // null on deletion, which is what the test waits for.
        auto* s = new ctlCSocket;
        QPointer<ctlCSocket> alive(s);
        auto kill = [&] { delete s; };
        const std::string w = when;
        if (w == "SOCKSConnect")
            QObject::connect(s, &ctlCSocket::OnSOCKSConnect, kill);
        else if (w == "Connect")
            QObject::connect(s, &ctlCSocket::OnConnect, kill);
        else
            QObject::connect(s, &ctlCSocket::OnError, kill);
        s->SetAccessType(ctlCSocket::AccessSocks);
        s->SetSOCKSServer("127.0.0.1");
        s->SetSOCKSPort(static_cast<std::int16_t>(server.Port()));
        s->connect("mail.test", 80);
        ASSERT_TRUE(server.WaitConnected());
        if (w != "SOCKSConnect") {
            ASSERT_TRUE(server.WaitReceived(3));
            server.Send(kMethodOk);
            ASSERT_TRUE(server.WaitReceived(3 + 16));
            // Extra bytes behind the reply must not be touched once the control is gone.
            server.Send(w == "Connect" ? kConnectOkV4 + "tail" : Hex("05040001000000000000") + "tail");
        }
        EXPECT_TRUE(WaitUntil([&] { return alive.isNull(); }));
        // Deleting the control must also close its connection, which the server sees as a close.
        EXPECT_TRUE(server.WaitClosed());
    }
}

} // namespace
