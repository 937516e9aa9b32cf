#pragma once
// Echoes every byte back on each connection, on 127.0.0.1 and (same port, when it can) ::1, since
// "localhost" may resolve to either; a connection that sent "bye\n" is closed once the echo is
// written.
#include <QObject>
#include <QTcpServer>

namespace lumo::test {

class EchoServer {
public:
    EchoServer();
    bool Listening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    int connections = 0;

private:
    QTcpServer m_server;
    QTcpServer m_server6;
    QObject m_context;
};

} // namespace lumo::test
