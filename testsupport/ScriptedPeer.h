#pragma once
// A TCP server on 127.0.0.1 that takes one connection and lets the test script it byte by byte:
// what arrives is kept in `received`, and the test sends and closes when it likes. Later
// connections are refused.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace lumo::test {

class ScriptedPeer {
public:
    ScriptedPeer();

    bool Listening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    bool WaitConnected();
    bool WaitReceived(qsizetype n);
    bool WaitClosed();
    void Send(const QByteArray& bytes);
    void Close() { m_conn->disconnectFromHost(); }
    QTcpSocket* Connection() { return m_conn; }

    QByteArray received;
    bool closed = false;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_conn;
    QObject m_context; // last member: its connections go before anything they touch
};

} // namespace lumo::test
