#pragma once
// Real peers on 127.0.0.1 for the HTTP tests: a scripted server that records the exact request
// bytes and plays exact response bytes in chosen pieces, and launchers for nginx, tinyproxy and
// microsocks that run as child processes with configurations of their own on free ports and are
// stopped by their process id.
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace lumo::test {

// Waits (running the event loop) until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t FreePort();

// True when something accepts connections on 127.0.0.1:port.
bool Accepts(std::uint16_t port);

// Cut points (sorted, unique, inside 1..size-1) for a random partition into at most `pieces` parts.
std::vector<std::size_t> RandomCuts(std::size_t size, int pieces, std::uint32_t seed);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);
// Deterministic pseudo-random content of a given size.
std::string MakeContent(std::size_t size, std::uint32_t seed);

struct ScriptedResponse {
    std::string bytes;
    std::vector<std::size_t> cuts; // the response goes out in pieces split at these offsets
    bool hold = false;             // send nothing and keep the connection open
    bool closeAfter = true;        // close the connection after the last piece
};

// Answers each connection (in order of arrival) with the next response of its script, once the
// request's empty line has arrived; when the script runs out, the last response is repeated.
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
    // Milliseconds between pieces.
    void SetPieceDelay(int ms) { m_pieceDelay = ms; }

private:
    struct Connection;
    void OnNewConnection();
    void SendPiece(const std::shared_ptr<Connection>& connection, std::size_t piece);

    QTcpServer* m_server;
    std::vector<ScriptedResponse> m_script;
    std::size_t m_next = 0;
    std::vector<std::string> m_requests;
    int m_connections = 0;
    int m_pieceDelay = 3;
    std::vector<std::shared_ptr<Connection>> m_open;
};

// A child process server started with its own configuration in a temporary folder.
class PeerProcess {
public:
    virtual ~PeerProcess();
    std::uint16_t Port() const { return m_port; }
    bool Running() const;
    qint64 Pid() const { return m_process ? m_process->processId() : 0; }
    void Stop();
    QString Folder() const { return m_dir.path(); }
    std::string Log() const; // what the process wrote to its output and log file

protected:
    // Starts `program` with `args` built for a port; retries with other ports when it fails.
    bool StartProcess(const QString& program, const std::function<QStringList(std::uint16_t)>& args);
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::uint16_t m_port = 0;
    QString m_logFile;
};

// nginx serving the files of one folder on 127.0.0.1.
class NginxServer : public PeerProcess {
public:
    explicit NginxServer(std::string root) : m_root(std::move(root)) {}
    bool Start();
    std::string Url(const std::string& path) const;

private:
    std::string m_root;
};

// tinyproxy on 127.0.0.1, with Basic authentication when a user is given.
class TinyproxyServer : public PeerProcess {
public:
    bool Start(const std::string& user = {}, const std::string& password = {});
};

// microsocks (SOCKS 5 without authentication) on 127.0.0.1.
class MicrosocksServer : public PeerProcess {
public:
    bool Start();
};

} // namespace lumo::test
