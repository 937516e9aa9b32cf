// ctlCSocket through a real SOCKS 5 server (microsocks) relaying to an echo server, all on
// 127.0.0.1. The fixture starts microsocks on a free port (stopped by its process id).
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace lumo;
using namespace sockettest;

namespace {

class Microsocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_echo.Listening());
        ASSERT_TRUE(m_socks.Start()) << "microsocks did not start (package microsocks): " << m_socks.Log();
        m_port = m_socks.Port();
    }

    void PointAtProxy(ctlCSocket& s) const
    {
        s.SetAccessType(ctlCSocket::AccessSocks);
        s.SetSOCKSServer("127.0.0.1");
        s.SetSOCKSPort(static_cast<std::int16_t>(m_port));
    }

    // Sends and waits for the echo of exactly these bytes, read as one byte array.
    static Variant RoundTrip(ctlCSocket& s, const std::string& bytes)
    {
        s.SendData(Variant(ToBytes(bytes)));
        if (!WaitUntil([&] { return s.BytesReceived() >= static_cast<std::int32_t>(bytes.size()); }))
            return Variant("timeout");
        Variant echoed;
        s.GetData(echoed, ctlCSocket::vbArrayByte);
        return echoed;
    }

    EchoServer m_echo;
    lumo::test::MicrosocksServer m_socks;
    quint16 m_port = 0;
};

TEST_F(Microsocks, ConnectByHostNameSendReceiveClose)
{
    ctlCSocket s;
    Recorder rec(s);
    PointAtProxy(s);
    s.connect("localhost", m_echo.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") == 1 || rec.Count("Error") > 0; }));
    ASSERT_EQ(rec.Joined(), "SOCKSConnect,Connect");
    EXPECT_EQ(s.State(), ctlCSocket::sckConnected);
    EXPECT_EQ(s.BytesReceived(), 0);
    EXPECT_EQ(m_echo.connections, 1);

    // Text, then payloads shaped like SOCKS replies: after the tunnel opened they are plain data.
    const std::string payloads[] = {
        "hello through the tunnel\n",
        std::string("\x05\x00", 2),
        std::string("\x05\x07", 2),
        std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10),
        std::string("\x05\x04\x00\x01\x7f\x00\x00\x01\x00\x50", 10),
    };
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(QByteArray::fromStdString(payload).toHex().toStdString());
        EXPECT_EQ(RoundTrip(s, payload), Variant(ToBytes(payload)));
    }
    EXPECT_EQ(rec.Count("Error"), 0);
    EXPECT_EQ(rec.Count("Connect"), 1);
    EXPECT_GE(rec.Count("SendComplete"), 1);

    // The echo server ends the connection after "bye"; the close travels back through the proxy.
    EXPECT_EQ(RoundTrip(s, "bye\n"), Variant(ToBytes("bye\n")));
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Close") == 1; }));
    EXPECT_EQ(rec.events.back(), "Close");
    s.closesocket();
    EXPECT_EQ(s.State(), ctlCSocket::sckClosed);
}

TEST_F(Microsocks, LargeTransferKeepsEveryByte)
{
    ctlCSocket s;
    Recorder rec(s);
    PointAtProxy(s);
    s.connect("127.0.0.1", m_echo.Port());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Connect") == 1; }));
    std::string sent(4 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>((i * 131) >> 3);
    std::string received;
    QObject::connect(&s, &ctlCSocket::OnDataArrival, [&](std::int32_t) {
        Variant chunk;
        s.GetData(chunk, ctlCSocket::vbString);
        received += chunk.Text();
    });
    s.SendData(Variant(sent));
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= sent.size(); }, 30000));
    EXPECT_TRUE(received == sent);
}

TEST_F(Microsocks, RefusedDestinationIsReportedAsSocksError)
{
    ctlCSocket s;
    Recorder rec(s);
    PointAtProxy(s);
    s.connect("127.0.0.1", UnusedPort());
    ASSERT_TRUE(WaitUntil([&] { return rec.Count("Error") == 1; }));
    EXPECT_EQ(rec.events.front(), "SOCKSConnect");
    EXPECT_EQ(rec.Count("Connect"), 0);
    EXPECT_EQ(rec.errors.front().number, 20005);
    EXPECT_EQ(rec.errors.front().description, "Connection Refused");
    EXPECT_EQ(rec.errors.front().source, "0");
}

} // namespace
