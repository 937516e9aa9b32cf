#include "EchoServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace lumo::test {

EchoServer::EchoServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    // Reuses the IPv4 port so that one Port() serves both listeners; if ::1 cannot take that port,
    // only IPv4 listens.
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

} // namespace lumo::test
