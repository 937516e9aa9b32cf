/*
 * Serves scripted HTTP responses. Each accepted connection gets a Connection record, a request
 * slot and a sent-byte counter, and takes the next script entry. Once the request's empty line
 * arrives, or at once with onConnect, SendPiece writes the response piece by piece on timers. It
 * then hands off to Stream when there is a stream payload, and Finish closes the connection unless
 * it is held. bytesWritten drives both the sent counts and the refills of a fast stream.
 */
#include "ScriptedServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace lumo::test {

// The record is shared by m_open and the socket lambdas, so it stays valid for pending timers
// after its socket closes.
struct ScriptedServer::Connection {
    QTcpSocket* socket = nullptr;
    std::size_t index = 0; // into m_requests
    ScriptedResponse response;
    bool answering = false;
    bool closedByUs = false;
    bool streaming = false;
    std::uint64_t streamed = 0; // bytes of the stream written
};

ScriptedServer::ScriptedServer() : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::OnNewConnection);
}

ScriptedServer::~ScriptedServer()
{
    // Marks each connection as closed by us before aborting it, so the disconnected handler does
    // not count it as closed by the peer.
    for (auto& c : m_open)
        if (c->socket) {
            c->closedByUs = true;
            c->socket->abort();
        }
}

bool ScriptedServer::Listen() { return m_server->listen(QHostAddress::LocalHost, 0); }
std::uint16_t ScriptedServer::Port() const { return m_server->serverPort(); }
std::string ScriptedServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

std::uint64_t ScriptedServer::BytesSent(int connection) const
{
    // An index out of range gives 0; for example, BytesSent(5) with two connections returns 0.
    return connection >= 0 && static_cast<std::size_t>(connection) < m_sent.size() ? m_sent[connection] : 0;
}

void ScriptedServer::Enqueue(ScriptedResponse response) { m_script.push_back(std::move(response)); }
void ScriptedServer::Enqueue(const std::string& bytes, std::vector<std::size_t> cuts)
{
    ScriptedResponse r;
    r.bytes = bytes;
    r.cuts = std::move(cuts);
    Enqueue(std::move(r));
}

void ScriptedServer::OnNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The index is the connection's arrival order; m_requests and m_sent grow together, so
        // both use it.
        connection->index = m_requests.size();
        m_requests.emplace_back();
        m_sent.push_back(0);
        ++m_connections;
        if (!m_script.empty()) {
            // Clamped so that the last entry repeats: with two entries, the third and every later
            // connection get entry 1.
            connection->response = m_script[std::min(m_next, m_script.size() - 1)];
            ++m_next;
        } else {
            // With no script, the empty response sends nothing of substance, and Finish sees hold
            // and leaves the connection open.
            connection->response.hold = true;
        }
        m_open.push_back(connection);
        connect(socket, &QTcpSocket::bytesWritten, this, [this, connection](qint64 written) {
            m_sent[connection->index] += static_cast<std::uint64_t>(written);
            // Only fast streams refill on bytesWritten; a drip stream is driven by its own timer.
            if (connection->streaming && connection->response.dripMs <= 0)
                Stream(connection); // tops the queue up as the client takes it
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            if (!connection->closedByUs)
                ++m_closedByPeer;
        });
        if (connection->response.onConnect) {
            connection->answering = true;
            SendPiece(connection, 0);
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            std::string& request = m_requests[connection->index];
            QByteArray data = connection->socket->readAll();
            request.append(data.constData(), static_cast<std::size_t>(data.size()));
            // answering ensures the response starts only once, even when more request bytes, such
            // as a body, follow the empty line.
            if (!connection->answering && request.find("\r\n\r\n") != std::string::npos) {
                connection->answering = true;
                SendPiece(connection, 0);
            }
        });
    }
}

void ScriptedServer::SendPiece(const std::shared_ptr<Connection>& connection, std::size_t piece)
{
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const ScriptedResponse& r = connection->response;
    std::vector<std::size_t> bounds;
    bounds.push_back(0);
    // Cuts that do not increase, or that fall outside the bytes, are ignored. For example, 10
    // bytes with cuts {4, 2, 4, 12} give bounds 0, 4, 10, so the pieces are 0–4 and 4–10.
    for (std::size_t cut : r.cuts)
        if (cut > bounds.back() && cut < r.bytes.size())
            bounds.push_back(cut);
    bounds.push_back(r.bytes.size());
    if (piece + 1 < bounds.size()) {
        std::size_t from = bounds[piece], to = bounds[piece + 1];
        socket->write(r.bytes.data() + from, static_cast<qint64>(to - from));
        socket->flush();
        // The next piece waits m_pieceDelay ms so that the client sees separate reads. The state
        // check at the top ends the chain once the socket is no longer connected.
        QTimer::singleShot(m_pieceDelay, this, [this, connection, piece] { SendPiece(connection, piece + 1); });
        return;
    }
    if (!r.stream.empty()) {
        connection->streaming = true;
        Stream(connection);
        return;
    }
    Finish(connection);
}

void ScriptedServer::Stream(const std::shared_ptr<Connection>& connection)
{
    // Little is queued at a time, so that what went out tells what the client took.
    constexpr qint64 Queue = 64 * 1024;
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || !connection->streaming)
        return;
    const ScriptedResponse& r = connection->response;
    // A streamBytes of 0 means unlimited, so more() stays true and the stream stops only when the
    // socket leaves ConnectedState.
    const auto more = [&] { return r.streamBytes == 0 || connection->streamed < r.streamBytes; };
    if (r.dripMs > 0 && more()) {
        // Drip mode writes one byte per timer tick, wrapping around the pattern by taking streamed
        // modulo its length.
        socket->write(&r.stream[connection->streamed % r.stream.size()], 1);
        ++connection->streamed;
        socket->flush();
        QTimer::singleShot(r.dripMs, this, [this, connection] { Stream(connection); });
        return;
    }
    std::string block;
    // Writes only while less than 64 KiB is pending, so the sent count runs ahead of what the
    // client read by at most about that much.
    while (more() && socket->bytesToWrite() < Queue) {
        block.clear();
        // For example, with pattern "abc", streamBytes 5 and nothing streamed yet, left is 5. The
        // inner loop appends "abc" and then "ab", which leaves streamed at 5.
        std::uint64_t left = r.streamBytes == 0 ? Queue : std::min<std::uint64_t>(Queue, r.streamBytes - connection->streamed);
        while (left > 0) {
            const std::size_t at = connection->streamed % r.stream.size();
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, r.stream.size() - at));
            block.append(r.stream, at, n);
            connection->streamed += n;
            left -= n;
        }
        socket->write(block.data(), static_cast<qint64>(block.size()));
    }
    if (more())
        return; // bytesWritten brings the next turn
    // Clearing streaming keeps later bytesWritten signals from running Stream again once the tail
    // is written.
    connection->streaming = false;
    socket->write(r.after.data(), static_cast<qint64>(r.after.size()));
    socket->flush();
    Finish(connection);
}

void ScriptedServer::Finish(const std::shared_ptr<Connection>& connection)
{
    const ScriptedResponse& r = connection->response;
    // A held connection, or one with closeAfter false, stays open until the client closes it.
    if (r.closeAfter && !r.hold) {
        connection->closedByUs = true;
        connection->socket->disconnectFromHost();
    }
}

} // namespace lumo::test
