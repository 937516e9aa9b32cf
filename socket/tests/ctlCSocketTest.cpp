// ctlCSocket without SOCKS: direct connections to real peers on 127.0.0.1.
#include "TestSupport.h"

#include "LumoError.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace lumo;
using namespace sockettest;

namespace {

// A control connected directly to a scripted peer.
struct DirectPair {
    // Members are built in order, so the peer is listening before the socket exists and rec is
    // connected to the socket it records.
    ScriptedPeer peer;
    ctlCSocket socket;
    Recorder rec{socket};

    // Returns false if the peer could not listen. Otherwise it returns true only once the peer has
    // seen the connection and exactly one Connect is recorded.
    bool Open()
    {
        if (!peer.Listening())
            return false;
        socket.connect("127.0.0.1", peer.Port());
        return peer.WaitConnected() && WaitUntil([this] { return rec.Count("Connect") == 1; });
    }
};

TEST(ctlCSocket, FreshControlIsClosedAndItsInertMembersDoNothing)
{
    ctlCSocket s;
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
    EXPECT_EQ(s.BytesReceived(), 0);
    EXPECT_EQ(s.SocketHandle(), 0);
    // These setters are accepted but have no effect: NoDelay stays false and protocol stays 0.
    s.SetNoDelay(true);
    EXPECT_FALSE(s.NoDelay());
    s.Setprotocol(6);
    EXPECT_EQ(s.protocol(), 0);
    // bind changes nothing observable: the state stays closed and LocalPort stays 0.
    s.bind(4000, "127.0.0.1");
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
    EXPECT_EQ(s.LocalPort(), 0);
    EXPECT_EQ(s.RemoteHostIP(), "");
    // The local name and IP are reported even with no connection.
    EXPECT_FALSE(s.LocalHostName().empty());
    EXPECT_FALSE(s.LocalIP().empty());

    s.SetTag("key-1");
    EXPECT_EQ(s.Tag(), "key-1");
    // These properties store what they are given without checking, so an access type of 3 reads
    // back as 3.
    s.SetAccessType(3);
    s.SetSOCKSServer("socks.test");
    s.SetSOCKSPort(1080);
    s.SetRemoteHost("www.test");
    s.SetRemotePort(8080);
    s.SetLocalPort(1234);
    EXPECT_EQ(s.AccessType(), 3);
    EXPECT_EQ(s.SOCKSServer(), "socks.test");
    EXPECT_EQ(s.SOCKSPort(), 1080);
    EXPECT_EQ(s.RemoteHost(), "www.test");
    EXPECT_EQ(s.RemotePort(), 8080);
    EXPECT_EQ(s.LocalPort(), 1234);
}

TEST(ctlCSocket, DirectConnectionExchangesDataBothWays)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    EXPECT_EQ(p.rec.Joined(), "Connect");
    EXPECT_EQ(p.socket.State(), ctlCSocket::sckConnected);
    EXPECT_EQ(p.socket.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(p.socket.LocalIP(), "127.0.0.1");
    // The control's local port is the one the peer sees as the remote end.
    EXPECT_EQ(p.socket.LocalPort(), p.peer.Connection()->peerPort());

    p.peer.Send("hello, control");
    // 14 is the length of "hello, control". The last arrival reports the total waiting, which
    // matches BytesReceived.
    ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == 14; }));
    ASSERT_FALSE(p.rec.arrivals.empty());
    EXPECT_EQ(p.rec.arrivals.back(), 14);
    Variant data;
    p.socket.GetData(data);
    EXPECT_EQ(data, Variant("hello, control"));
    // GetData with no arguments takes everything and empties the buffer.
    EXPECT_EQ(p.socket.BytesReceived(), 0);

    p.socket.SendData(Variant("hello, peer"));
    // 11 is the length of "hello, peer".
    ASSERT_TRUE(p.peer.WaitReceived(11));
    EXPECT_EQ(p.peer.received, "hello, peer");
    EXPECT_TRUE(WaitUntil([&] { return p.rec.Count("SendComplete") == 1; }));
}

TEST(ctlCSocket, StateWhileConnectingThenConnected)
{
    ScriptedPeer peer;
    ctlCSocket s;
    Recorder rec(s);
    s.connect("127.0.0.1", peer.Port());
    // The state is read right after connect. On loopback the connection may already be done, so
    // any of the three states is accepted.
    const std::int16_t early = s.State();
    EXPECT_TRUE(early == ctlCSocket::sckResolvingHost || early == ctlCSocket::sckConnecting ||
                early == ctlCSocket::sckConnected)
        << early;
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") == 1; }));
    EXPECT_EQ(s.State(), ctlCSocket::sckConnected);
    s.closesocket();
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
    EXPECT_EQ(rec.Joined(), "Connect"); // closing ourselves raises nothing
    EXPECT_TRUE(peer.WaitClosed());
}

TEST(ctlCSocket, RefusedConnectionRaisesTheSocketError)
{
    ctlCSocket s;
    Recorder rec(s);
    s.connect("127.0.0.1", UnusedPort());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") == 1; }));
    const Recorder::Error& e = rec.errors.front();
    // The expected scode for 10061 is 0x800A0000 | 0x274D = 0x800A274D. helpFile, helpContext and
    // cancelDisplay carry their empty defaults.
    EXPECT_EQ(e.number, 10061);
    EXPECT_EQ(e.description, "Connection refused");
    EXPECT_EQ(e.scode, static_cast<std::int32_t>(0x800A0000u | 10061u));
    EXPECT_EQ(e.source, "ctlCSocket");
    EXPECT_EQ(e.helpFile, "");
    EXPECT_EQ(e.helpContext, 0);
    EXPECT_FALSE(e.cancelDisplay);
    EXPECT_EQ(s.State(), ctlCSocket::sckError);
    QCoreApplication::processEvents(); // a close following the error would be delivered by now
    EXPECT_EQ(rec.Joined(), "Error");
    s.closesocket();
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
}

TEST(ctlCSocket, UnknownHostRaisesHostNotFound)
{
    ctlCSocket s;
    Recorder rec(s);
    // Names under .invalid are reserved and never resolve, so the lookup fails without outside
    // name servers.
    s.connect("no-such-host.invalid", 80);
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") == 1; }));
    EXPECT_EQ(rec.errors.front().number, 11001);
    EXPECT_FALSE(rec.errors.front().description.empty());
    EXPECT_EQ(s.State(), ctlCSocket::sckError);
}

TEST(ctlCSocket, ErrorHandlerMayChangeItsByReferenceArguments)
{
    ctlCSocket s;
    bool sawPointers = false;
    // No context object is given, so the handler stays connected for the life of s.
    QObject::connect(&s, &ctlCSocket::OnError,
                     [&](std::int16_t, std::string* description, std::int32_t, const std::string&,
                         const std::string&, std::int32_t, bool* cancelDisplay) {
                         sawPointers = description != nullptr && cancelDisplay != nullptr;
                         *description = "changed by the host";
                         *cancelDisplay = true;
                     });
    s.connect("127.0.0.1", UnusedPort());
    EXPECT_TRUE(WaitUntil([&] { return sawPointers; }));
}

TEST(ctlCSocket, PeerClosingRaisesOnCloseAfterTheLastData)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    std::string seenInClose;
    std::int16_t stateInClose = -1;
    // Connected after the Recorder's handler, so it runs after that handler for the same Close.
    QObject::connect(&p.socket, &ctlCSocket::OnClose, [&] {
        stateInClose = p.socket.State();
        Variant rest;
        // Data that came before the close can still be read inside OnClose, while the state is
        // sckClosing.
        p.socket.GetData(rest, ctlCSocket::vbString);
        seenInClose = rest.Text();
    });
    p.peer.Send("last words");
    // The peer sends, then closes. The data must be readable before or during Close, never lost to
    // it.
    p.peer.Close();
    ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("Close") == 1; }));
    EXPECT_EQ(p.rec.events.front(), "Connect");
    EXPECT_EQ(p.rec.events.back(), "Close");
    EXPECT_EQ(p.rec.Count("Error"), 0);
    EXPECT_EQ(seenInClose, "last words");
    EXPECT_EQ(stateInClose, ctlCSocket::sckClosing);
    p.socket.closesocket();
    EXPECT_EQ(p.socket.State(), ctlCSocket::sckClosed);
}

TEST(ctlCSocket, ConnectArgumentsReplaceOnlyWhenGiven)
{
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Listening());
    const std::int32_t port = peer.Port();
    struct Case {
        const char* name;
        std::string storedHost;
        std::int32_t storedPort;
        std::string argHost;
        std::int32_t argPort;
    };
    // The stored host is kept when the host argument is empty, and the stored port when the port
    // argument is 0 or negative. In "port given", the stored 1 is replaced by the peer's port.
    const std::vector<Case> cases = {
        {"both kept", "127.0.0.1", port, "", 0},
        {"negative port kept", "127.0.0.1", port, "", -5},
        {"host given", "unused.invalid", port, "127.0.0.1", 0},
        {"port given", "127.0.0.1", 1, "", port},
        {"both given", "unused.invalid", 1, "127.0.0.1", port},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctlCSocket s;
        Recorder rec(s);
        s.SetRemoteHost(c.storedHost);
        s.SetRemotePort(c.storedPort);
        s.connect(c.argHost, c.argPort);
        // connect writes the host and port it uses back into RemoteHost and RemotePort before the
        // connection is made.
        EXPECT_EQ(s.RemoteHost(), "127.0.0.1");
        EXPECT_EQ(s.RemotePort(), port);
        EXPECT_TRUE(WaitUntil([&] { return rec.Count("Connect") == 1; })) << rec.Joined();
        s.closesocket();
    }
}

TEST(ctlCSocket, GetAndPeekHonourTypeAndMaxLen)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    p.peer.Send("ABCDEFGHIJ");
    ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == 10; }));

    // The steps run in order on one 10-byte buffer. waitingAfter is what remains after each step.
    struct Step {
        const char* name;
        bool peek;
        std::int32_t type;
        std::int32_t maxLen;
        Variant expected;
        std::int32_t waitingAfter;
    };
    // A maxLen of -1 takes all, and 0 gives an empty value of the asked type. A larger maxLen
    // gives only what is there: after taking 4 and 2 of 10 bytes, asking for 100 gives the last 4,
    // "GHIJ".
    const std::vector<Step> steps = {
        {"peek all as text", true, ctlCSocket::vbString, -1, Variant("ABCDEFGHIJ"), 10},
        {"peek 3 as bytes", true, ctlCSocket::vbArrayByte, 3, Variant(ToBytes("ABC")), 10},
        {"peek nothing", true, ctlCSocket::vbString, 0, Variant(std::string()), 10},
        {"get 4 as bytes", false, ctlCSocket::vbArrayByte, 4, Variant(ToBytes("ABCD")), 6},
        {"get 0 as bytes", false, ctlCSocket::vbArrayByte, 0, Variant(Bytes{}), 6},
        {"get 2 as text", false, ctlCSocket::vbString, 2, Variant("EF"), 4},
        {"get more than waiting", false, ctlCSocket::vbString, 100, Variant("GHIJ"), 0},
        {"get from nothing as bytes", false, ctlCSocket::vbArrayByte, -1, Variant(Bytes{}), 0},
        {"get from nothing as text", false, ctlCSocket::vbString, -1, Variant(std::string()), 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // out starts as "stale" so that each step proves the call replaced it, even when the
        // result is empty.
        Variant out("stale");
        if (s.peek)
            p.socket.PeekData(out, s.type, s.maxLen);
        else
            p.socket.GetData(out, s.type, s.maxLen);
        EXPECT_EQ(out, s.expected);
        EXPECT_EQ(p.socket.BytesReceived(), s.waitingAfter);
    }

    Variant out;
    // Each of these type codes is rejected with error number 13.
    for (std::int32_t badType : {0, 2, 17, 8192}) {
        SCOPED_TRACE(badType);
        try {
            p.socket.GetData(out, badType);
            ADD_FAILURE() << "no error";
        } catch (const LumoError& e) {
            EXPECT_EQ(e.Number(), 13);
        }
    }
}

TEST(ctlCSocket, BinaryBytesSurviveBothDirections)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    // All 256 byte values are used, so neither direction may drop zero bytes or change high ones.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    p.socket.SendData(Variant(all));
    ASSERT_TRUE(p.peer.WaitReceived(256));
    EXPECT_EQ(Bytes(p.peer.received.begin(), p.peer.received.end()), all);

    // Echoes the received bytes back to the control.
    p.peer.Send(p.peer.received);
    ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == 256; }));
    Variant back;
    p.socket.GetData(back, ctlCSocket::vbArrayByte);
    EXPECT_EQ(back, Variant(all));
}

TEST(ctlCSocket, SendDataConvertsValuesToTheirBytes)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    struct Case {
        Variant value;
        QByteArray wire;
    };
    // Numbers and booleans go out as text, so 42 becomes "42" and true becomes "True". Strings and
    // byte arrays go out as their bytes, and "caf\xE9" arrives with the same single byte 0xE9.
    const std::vector<Case> cases = {
        {Variant("GET / HTTP/1.1\r\n"), "GET / HTTP/1.1\r\n"},
        {Variant(ToBytes(std::string("\x00\x05\xFF", 3))), QByteArray("\x00\x05\xFF", 3)},
        {Variant(42), "42"},
        {Variant(true), "True"},
        {Variant("caf\xE9"), "caf\xE9"},
    };
    qsizetype expectedSize = 0;
    QByteArray expected;
    for (const Case& c : cases) {
        // Each send's bytes follow the previous send's, so the peer receives them joined in order.
        p.socket.SendData(c.value);
        expected += c.wire;
    }
    expectedSize = expected.size();
    ASSERT_TRUE(p.peer.WaitReceived(expectedSize));
    EXPECT_EQ(p.peer.received, expected);

    // Nothing to send reports nothing: the next events belong to the next real send alone.
    ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("SendComplete") >= 1; }));
    // Waits until the log ends on SendComplete, so the size taken next marks a quiet point.
    ASSERT_TRUE(WaitUntil([&] { return p.socket.BytesReceived() == 0 && p.rec.events.back() == "SendComplete"; }));
    const std::size_t before = p.rec.events.size();
    // An empty string sends nothing and raises no event.
    p.socket.SendData(Variant(std::string()));
    EXPECT_EQ(p.rec.events.size(), before);
    p.socket.SendData(Variant("z"));
    ASSERT_TRUE(WaitUntil([&] { return p.rec.events.size() >= before + 2; }));
    EXPECT_EQ(std::vector<std::string>(p.rec.events.begin() + before, p.rec.events.end()),
              (std::vector<std::string>{"SendProgress", "SendComplete"}));
    // Reports one byte sent and none remaining.
    EXPECT_EQ(p.rec.progress.back(), std::make_pair(1, 0));
}

TEST(ctlCSocket, SendDataReportsProgressByWhatWasWritten)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    // 8 * 1024 * 1024 = 8388608 bytes. i * 7 truncated to a byte fills the buffer with a repeating
    // pattern.
    const std::int32_t total = 8 * 1024 * 1024;
    Bytes big(total);
    for (std::int32_t i = 0; i < total; ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    p.socket.SendData(Variant(big));
    // A 30000 ms limit gives the large write time to finish.
    ASSERT_TRUE(WaitUntil([&] { return p.rec.Count("SendComplete") == 1; }, 30000));
    ASSERT_TRUE(p.peer.WaitReceived(total));
    EXPECT_EQ(p.peer.received.size(), total);

    std::int64_t sent = 0;
    // Each report gives the bytes just written and what is left. With 8388608 in total, a first
    // report of 65536 must show 8323072 remaining.
    for (std::size_t i = 0; i < p.rec.progress.size(); ++i) {
        const auto [chunk, remaining] = p.rec.progress[i];
        EXPECT_GT(chunk, 0);
        sent += chunk;
        EXPECT_EQ(remaining, total - sent) << "report " << i;
    }
    EXPECT_EQ(sent, total);
    EXPECT_EQ(p.rec.events.back(), "SendComplete");
    // The last progress report comes just before SendComplete.
    EXPECT_EQ(p.rec.events[p.rec.events.size() - 2], "SendProgress");
}

TEST(ctlCSocket, ClosingRightAfterASendStillDeliversEverything)
{
    DirectPair p;
    ASSERT_TRUE(p.Open());
    const std::string payload(4 * 1024 * 1024, 'q');
    p.socket.SendData(Variant(payload));
    // closesocket right after SendData must not discard the 4 MiB still being written. The peer
    // receives all of it before the connection ends.
    p.socket.closesocket();
    EXPECT_EQ(p.socket.State(), ctlCSocket::sckClosed);
    ASSERT_TRUE(p.peer.WaitClosed());
    EXPECT_EQ(p.peer.received.size(), static_cast<qsizetype>(payload.size()));
    EXPECT_EQ(p.rec.Joined(), "Connect"); // after closesocket the host hears nothing more
}

TEST(ctlCSocket, SendDataWithoutConnectionIsAnError)
{
    ctlCSocket s;
    try {
        s.SendData(Variant("x"));
        ADD_FAILURE() << "no error";
    } catch (const LumoError& e) {
        EXPECT_EQ(e.Number(), 40006);
    }
}

TEST(ctlCSocket, ListenAndAcceptOnAnotherControl)
{
    ctlCSocket listener;
    ctlCSocket served;
    Recorder listenRec(listener);
    Recorder servedRec(served);
    // Accepting on a different control moves the connection there, while the listener keeps
    // listening.
    QObject::connect(&listener, &ctlCSocket::OnConnectionRequest,
                     [&](std::int32_t id) { served.accept(id); });
    // Port 0 lets the system choose a port; LocalPort reports that port after listen.
    listener.SetLocalPort(0);
    listener.listen();
    EXPECT_EQ(listener.State(), ctlCSocket::sckListening);
    const std::int32_t port = listener.LocalPort();
    ASSERT_GT(port, 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    ASSERT_TRUE(WaitUntil([&] { return served.State() == ctlCSocket::sckConnected; }));
    EXPECT_EQ(listenRec.Joined(), "ConnectionRequest");
    // The request id is a positive number.
    EXPECT_GT(listenRec.requests.front(), 0);
    EXPECT_EQ(listener.State(), ctlCSocket::sckListening);
    EXPECT_EQ(served.RemoteHostIP(), "127.0.0.1");

    client.write("ping");
    ASSERT_TRUE(WaitUntil([&] { return served.BytesReceived() == 4; }));
    Variant data;
    served.GetData(data);
    EXPECT_EQ(data, Variant("ping"));
    served.SendData(Variant("pong"));
    ASSERT_TRUE(WaitUntil([&] { return client.bytesAvailable() == 4; }));
    EXPECT_EQ(client.readAll(), "pong");

    client.disconnectFromHost();
    // The client's disconnect raises Close on the accepting control.
    EXPECT_TRUE(WaitUntil([&] { return servedRec.Count("Close") == 1; }));
    listener.closesocket();
    EXPECT_EQ(listener.State(), ctlCSocket::sckClosed);
}

TEST(ctlCSocket, ListenerMayAcceptItsOwnRequest)
{
    ctlCSocket s;
    Recorder rec(s);
    // Accepting inside its own OnConnectionRequest turns the listener into the connected control.
    QObject::connect(&s, &ctlCSocket::OnConnectionRequest, [&](std::int32_t id) { s.accept(id); });
    s.listen();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(s.LocalPort()));
    ASSERT_TRUE(WaitUntil([&] { return s.State() == ctlCSocket::sckConnected; }));
    // Data sent after the accept arrives as DataArrival on that same control.
    client.write("early");
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("DataArrival") >= 1; }));
    Variant data;
    s.GetData(data);
    EXPECT_EQ(data, Variant("early"));
}

TEST(ctlCSocket, UnclaimedRequestIsRefusedAndUnknownIdsRaise)
{
    ctlCSocket listener;
    Recorder rec(listener);
    listener.listen();
    QTcpSocket client;
    bool dropped = false;
    QObject::connect(&client, &QAbstractSocket::disconnected, [&] { dropped = true; });
    client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(listener.LocalPort()));
    // No handler accepts the request, so the client is disconnected.
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("ConnectionRequest") == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return dropped; }));

    ctlCSocket other;
    // The id that was already refused, and ids that were never issued, all throw 40006 from a
    // control that is not listening.
    for (std::int32_t id : {rec.requests.front(), 0, -1, 999999}) {
        SCOPED_TRACE(id);
        try {
            other.accept(id);
            ADD_FAILURE() << "no error";
        } catch (const LumoError& e) {
            EXPECT_EQ(e.Number(), 40006);
        }
    }
}

TEST(ctlCSocket, ListenOnAPortInUseRaises)
{
    QTcpServer taken;
    // Listens on any address with a system-chosen port; the control then asks for that same port.
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    ctlCSocket s;
    s.SetLocalPort(taken.serverPort());
    try {
        s.listen();
        ADD_FAILURE() << "no error";
    } catch (const LumoError& e) {
        EXPECT_EQ(e.Number(), 10048);
    }
    // A failed listen leaves the control closed.
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
}

// Which event the host answers by deleting the control, and how to provoke it.
enum class Trigger { Connect, DataArrival, Close, Error, SendProgress, SendComplete };

TEST(ctlCSocket, HostMayDeleteTheControlInsideAnyEvent)
{
    const std::vector<std::pair<Trigger, const char*>> cases = {
        {Trigger::Connect, "Connect"},           {Trigger::DataArrival, "DataArrival"},
        {Trigger::Close, "Close"},               {Trigger::Error, "Error"},
        {Trigger::SendProgress, "SendProgress"}, {Trigger::SendComplete, "SendComplete"},
    };
    for (const auto& [trigger, name] : cases) {
        SCOPED_TRACE(name);
        ScriptedPeer peer;
        // Created with new because a handler deletes it. The QPointer becomes null once the
        // control is destroyed.
        auto* s = new ctlCSocket;
        QPointer<ctlCSocket> alive(s);
        // Captures s by reference, so the same lambda serves every trigger.
        auto kill = [&] { delete s; };
        switch (trigger) {
        case Trigger::Connect: QObject::connect(s, &ctlCSocket::OnConnect, kill); break;
        case Trigger::DataArrival: QObject::connect(s, &ctlCSocket::OnDataArrival, kill); break;
        case Trigger::Close: QObject::connect(s, &ctlCSocket::OnClose, kill); break;
        case Trigger::Error: QObject::connect(s, &ctlCSocket::OnError, kill); break;
        case Trigger::SendProgress: QObject::connect(s, &ctlCSocket::OnSendProgress, kill); break;
        case Trigger::SendComplete: QObject::connect(s, &ctlCSocket::OnSendComplete, kill); break;
        }
        bool connected = false;
        QObject::connect(s, &ctlCSocket::OnConnect, [&] { connected = true; });
        // Only the Error case connects to a port with nothing listening, so the refusal raises the
        // deleting event.
        s->connect("127.0.0.1", trigger == Trigger::Error ? UnusedPort() : peer.Port());
        // Connect and Error follow from connect alone. The other events need the peer to act, or a
        // send.
        if (trigger != Trigger::Error && trigger != Trigger::Connect) {
            ASSERT_TRUE(WaitUntil([&] { return connected; }));
            ASSERT_TRUE(peer.WaitConnected());
            if (trigger == Trigger::DataArrival)
                peer.Send("data");
            else if (trigger == Trigger::Close)
                peer.Close();
            else
                s->SendData(Variant(std::string(100000, 'x')));
        }
        // Passing means the handler deleted the control inside its own event and the wait still
        // returned.
        EXPECT_TRUE(WaitUntil([&] { return alive.isNull(); }));
        QTest::qWait(20); // let the detached inner socket be cleaned up
        if (trigger != Trigger::Error) {
            EXPECT_TRUE(peer.WaitConnected());
            EXPECT_TRUE(peer.WaitClosed()); // the connection ended with the control
        }
    }
}

} // namespace
