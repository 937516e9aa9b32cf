#pragma once
// Shared pieces of the socket tests: an event recorder for ctlCSocket, a scripted TCP peer, an
// echo server and waiting helpers. Everything listens on 127.0.0.1 with a port the system picks.
#include "ctlCSocket.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sockettest {

constexpr int kWaitMs = 10000;

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

inline QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
inline std::string Str(const QByteArray& bytes) { return bytes.toStdString(); }

// Every event of one control, in the order raised.
struct Recorder {
    struct Error {
        std::int16_t number;
        std::string description;
        std::int32_t scode;
        std::string source;
        std::string helpFile;
        std::int32_t helpContext;
        bool cancelDisplay;
    };

    std::vector<std::string> events;
    std::vector<std::int32_t> arrivals;
    std::vector<Error> errors;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    std::vector<std::int32_t> requests;
    QObject context; // drops the connections when the recorder goes

    explicit Recorder(lumo::ctlCSocket& socket)
    {
        using S = lumo::ctlCSocket;
        QObject::connect(&socket, &S::OnClose, &context, [this] { events.push_back("Close"); });
        QObject::connect(&socket, &S::OnConnect, &context, [this] { events.push_back("Connect"); });
        QObject::connect(&socket, &S::OnSOCKSConnect, &context,
                         [this] { events.push_back("SOCKSConnect"); });
        QObject::connect(&socket, &S::OnConnectionRequest, &context, [this](std::int32_t id) {
            events.push_back("ConnectionRequest");
            requests.push_back(id);
        });
        QObject::connect(&socket, &S::OnDataArrival, &context, [this](std::int32_t total) {
            events.push_back("DataArrival");
            arrivals.push_back(total);
        });
        QObject::connect(&socket, &S::OnError, &context,
                         [this](std::int16_t number, std::string* description, std::int32_t scode,
                                const std::string& source, const std::string& helpFile,
                                std::int32_t helpContext, bool* cancelDisplay) {
                             events.push_back("Error");
                             errors.push_back({number, *description, scode, source, helpFile,
                                               helpContext, *cancelDisplay});
                         });
        QObject::connect(&socket, &S::OnSendComplete, &context,
                         [this] { events.push_back("SendComplete"); });
        QObject::connect(&socket, &S::OnSendProgress, &context,
                         [this](std::int32_t sent, std::int32_t remaining) {
                             events.push_back("SendProgress");
                             progress.emplace_back(sent, remaining);
                         });
    }

    int Count(const std::string& name) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e == name ? 1 : 0;
        return n;
    }
    std::string Joined() const
    {
        std::string all;
        for (const auto& e : events)
            all += (all.empty() ? "" : ",") + e;
        return all;
    }
};

// A TCP server on 127.0.0.1 that takes one connection and lets the test script it byte by byte.
class ScriptedPeer {
public:
    ScriptedPeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_context, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                if (m_conn) { // one connection per test; later ones are refused
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                m_conn = socket;
                QObject::connect(socket, &QIODevice::readyRead, &m_context,
                                 [this] { received += m_conn->readAll(); });
                QObject::connect(socket, &QAbstractSocket::disconnected, &m_context,
                                 [this] { closed = true; });
            }
        });
    }

    bool Listening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    bool WaitConnected() { return WaitUntil([this] { return !m_conn.isNull(); }); }
    bool WaitReceived(qsizetype n)
    {
        return WaitUntil([this, n] { return received.size() >= n; });
    }
    bool WaitClosed() { return WaitUntil([this] { return closed; }); }
    void Send(const QByteArray& bytes)
    {
        m_conn->write(bytes);
        m_conn->flush();
    }
    void Close() { m_conn->disconnectFromHost(); }
    QTcpSocket* Connection() { return m_conn; }

    QByteArray received;
    bool closed = false;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_conn;
    QObject m_context; // last member: its connections go before anything they touch
};

// Echoes every byte back on each connection; a connection that sent "bye\n" is closed once the
// echo is written.
class EchoServer {
public:
    EchoServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // Host names such as "localhost" may resolve to ::1 first; answer there too when we can.
        m_server6.listen(QHostAddress::LocalHostIPv6, m_server.serverPort());
        for (QTcpServer* server : {&m_server, &m_server6}) {
            QObject::connect(server, &QTcpServer::newConnection, &m_context, [this, server] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    ++connections;
                    QObject::connect(socket, &QIODevice::readyRead, socket, [socket] {
                        const QByteArray data = socket->readAll();
                        socket->write(data);
                        if (data.endsWith("bye\n"))
                            socket->disconnectFromHost();
                    });
                }
            });
        }
    }
    bool Listening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    QTcpServer m_server;
    QTcpServer m_server6;
    QObject m_context;
};

// A loopback port with nothing listening on it (taken from the system, then released).
inline quint16 UnusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace sockettest
