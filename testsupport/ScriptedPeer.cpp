/*
 * Accepts the first connection on a local port. Everything that connection sends is appended to
 * received, and closed is set when it disconnects. Each Wait method runs WaitUntil until its
 * condition on those fields holds or the wait runs out.
 */
#include "ScriptedPeer.h"

#include "TestHelpers.h"

#include <QHostAddress>

namespace lumo::test {

ScriptedPeer::ScriptedPeer()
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
            QObject::connect(socket, &QIODevice::readyRead, &m_context, [this] { received += m_conn->readAll(); });
            QObject::connect(socket, &QAbstractSocket::disconnected, &m_context, [this] { closed = true; });
        }
    });
}

bool ScriptedPeer::WaitConnected()
{
    return WaitUntil([this] { return !m_conn.isNull(); });
}

bool ScriptedPeer::WaitReceived(qsizetype n)
{
    return WaitUntil([this, n] { return received.size() >= n; });
}

bool ScriptedPeer::WaitClosed()
{
    return WaitUntil([this] { return closed; });
}

void ScriptedPeer::Send(const QByteArray& bytes)
{
    // Send and Close need a connection, and m_conn is null until one arrives, so call
    // WaitConnected first.
    m_conn->write(bytes);
    m_conn->flush();
}

} // namespace lumo::test
