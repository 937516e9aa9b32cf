#pragma once
// A scripted HTTP peer on 127.0.0.1: records the exact request bytes and plays exact response bytes
// in chosen pieces, one scripted response per connection.
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;

namespace lumo::test {

struct ScriptedResponse {
    std::string bytes;
    std::vector<std::size_t> cuts; // the response goes out in pieces split at these offsets
    bool hold = false;             // after the pieces (none when bytes is empty), keep the connection open
    bool closeAfter = true;        // close the connection after the last piece (unless holding)
    bool onConnect = false;        // answer at once instead of after the request's empty line
    // Hostile peers: after the pieces, `stream` repeated until streamBytes of it went out (0: for
    // ever), then `after`; as fast as the client takes it, or one byte every dripMs. A stream ends
    // early when the client closes.
    std::string stream{};
    std::uint64_t streamBytes = 0;
    std::string after{};
    int dripMs = 0;
};

// Answers each connection (in order of arrival) with the next response of its script, once the
// request's empty line has arrived; when the script runs out, the last response is repeated. With
// no script at all a connection is held open without an answer.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    ScriptedServer();
    ~ScriptedServer() override;
    bool Listen();
    std::uint16_t Port() const;
    std::string Url(const std::string& path = "/") const;
    void Enqueue(ScriptedResponse response);
    void Enqueue(const std::string& bytes, std::vector<std::size_t> cuts = {});
    // The exact bytes of each request, in order of connection.
    const std::vector<std::string>& Requests() const { return m_requests; }
    int Connections() const { return m_connections; }
    // Connections that the peer on the other side has closed.
    int ClosedByPeer() const { return m_closedByPeer; }
    // Milliseconds between pieces.
    void SetPieceDelay(int ms) { m_pieceDelay = ms; }
    // Bytes of a connection's answer that its socket handed to the system so far: at least what
    // the client read.
    std::uint64_t BytesSent(int connection) const;

private:
    struct Connection;
    void OnNewConnection();
    void SendPiece(const std::shared_ptr<Connection>& connection, std::size_t piece);
    void Stream(const std::shared_ptr<Connection>& connection);
    void Finish(const std::shared_ptr<Connection>& connection);

    QTcpServer* m_server;
    std::vector<ScriptedResponse> m_script;
    std::size_t m_next = 0;
    std::vector<std::string> m_requests;
    std::vector<std::uint64_t> m_sent; // per connection, like m_requests
    int m_connections = 0;
    int m_closedByPeer = 0;
    int m_pieceDelay = 3;
    std::vector<std::shared_ptr<Connection>> m_open;
};

} // namespace lumo::test
