#include "TestPeers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

namespace lumo::test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

std::uint16_t FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Accepts(std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    bool ok = socket.waitForConnected(500);
    socket.abort();
    return ok;
}

std::vector<std::size_t> RandomCuts(std::size_t size, int pieces, std::uint32_t seed)
{
    std::vector<std::size_t> cuts;
    if (size < 2 || pieces < 2)
        return cuts;
    std::mt19937 engine(seed);
    std::uniform_int_distribution<std::size_t> pick(1, size - 1);
    for (int i = 0; i < pieces - 1; ++i)
        cuts.push_back(pick(engine));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string MakeContent(std::size_t size, std::uint32_t seed)
{
    std::string data(size, '\0');
    std::mt19937 engine(seed);
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t v = engine();
        for (std::size_t k = 0; k < 4 && i + k < size; ++k)
            data[i + k] = static_cast<char>(v >> (8 * k));
    }
    return data;
}

// --- ScriptedServer ---

struct ScriptedServer::Connection {
    QTcpSocket* socket = nullptr;
    std::size_t index = 0; // into m_requests
    ScriptedResponse response;
    bool answering = false;
};

ScriptedServer::ScriptedServer() : m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedServer::OnNewConnection);
}

ScriptedServer::~ScriptedServer()
{
    for (auto& c : m_open)
        if (c->socket)
            c->socket->abort();
}

bool ScriptedServer::Listen() { return m_server->listen(QHostAddress::LocalHost, 0); }
std::uint16_t ScriptedServer::Port() const { return m_server->serverPort(); }
std::string ScriptedServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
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
        connection->index = m_requests.size();
        m_requests.emplace_back();
        ++m_connections;
        if (!m_script.empty()) {
            connection->response = m_script[std::min(m_next, m_script.size() - 1)];
            ++m_next;
        } else {
            connection->response.hold = true;
        }
        m_open.push_back(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
            std::string& request = m_requests[connection->index];
            QByteArray data = connection->socket->readAll();
            request.append(data.constData(), static_cast<std::size_t>(data.size()));
            if (!connection->answering && request.find("\r\n\r\n") != std::string::npos) {
                connection->answering = true;
                if (!connection->response.hold)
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
    for (std::size_t cut : r.cuts)
        if (cut > bounds.back() && cut < r.bytes.size())
            bounds.push_back(cut);
    bounds.push_back(r.bytes.size());
    if (piece + 1 < bounds.size()) {
        std::size_t from = bounds[piece], to = bounds[piece + 1];
        socket->write(r.bytes.data() + from, static_cast<qint64>(to - from));
        socket->flush();
        QTimer::singleShot(m_pieceDelay, this, [this, connection, piece] { SendPiece(connection, piece + 1); });
        return;
    }
    if (r.closeAfter)
        socket->disconnectFromHost();
}

// --- PeerProcess ---

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Running() const { return m_process && m_process->state() == QProcess::Running; }

void PeerProcess::Stop()
{
    if (!m_process)
        return;
    qint64 pid = m_process->processId();
    if (pid > 0 && m_process->state() == QProcess::Running) {
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        if (!m_process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

std::string PeerProcess::Log() const
{
    std::string out;
    if (m_process)
        out += m_process->readAllStandardError().toStdString() + m_process->readAllStandardOutput().toStdString();
    if (!m_logFile.isEmpty())
        out += ReadFile(m_logFile.toStdString());
    return out;
}

bool PeerProcess::StartProcess(const QString& program, const std::function<QStringList(std::uint16_t)>& args)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::uint16_t port = FreePort();
        if (port == 0)
            continue;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(program, args(port));
        if (!m_process->waitForStarted(5000)) {
            m_process.reset();
            return false; // the program is missing
        }
        if (WaitUntil([&] { return Accepts(port) || m_process->state() != QProcess::Running; }, 10000) &&
            m_process->state() == QProcess::Running) {
            m_port = port;
            return true;
        }
        Stop();
    }
    return false;
}

namespace {

std::string CurrentUser()
{
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

std::string CurrentGroup()
{
    group* gr = ::getgrgid(::getegid());
    return gr ? gr->gr_name : "root";
}

} // namespace

bool NginxServer::Start()
{
    if (!m_dir.isValid())
        return false;
    const std::string prefix = m_dir.path().toStdString();
    m_logFile = QString::fromStdString(prefix + "/error.log");
    return StartProcess("nginx", [&](std::uint16_t port) {
        std::ostringstream conf;
        if (::geteuid() == 0) // workers keep our identity, so they can read our files
            conf << "user " << CurrentUser() << " " << CurrentGroup() << ";\n";
        conf << "daemon off;\n"
             << "worker_processes 1;\n"
             << "pid " << prefix << "/nginx.pid;\n"
             << "error_log " << prefix << "/error.log;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  access_log off;\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  client_body_temp_path " << prefix << "/client_body;\n"
             << "  proxy_temp_path " << prefix << "/proxy;\n"
             << "  fastcgi_temp_path " << prefix << "/fastcgi;\n"
             << "  uwsgi_temp_path " << prefix << "/uwsgi;\n"
             << "  scgi_temp_path " << prefix << "/scgi;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << ";\n"
             << "    server_name localhost;\n"
             << "    root " << m_root << ";\n"
             << "    location / { }\n"
             << "  }\n"
             << "}\n";
        WriteFile(prefix + "/nginx.conf", conf.str());
        return QStringList{"-c", QString::fromStdString(prefix + "/nginx.conf"), "-p",
                           QString::fromStdString(prefix + "/"), "-e", m_logFile};
    });
}

std::string NginxServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

bool TinyproxyServer::Start(const std::string& user, const std::string& password)
{
    if (!m_dir.isValid())
        return false;
    const std::string prefix = m_dir.path().toStdString();
    m_logFile = QString::fromStdString(prefix + "/tinyproxy.log");
    return StartProcess("tinyproxy", [&](std::uint16_t port) {
        std::ostringstream conf;
        if (::geteuid() == 0)
            conf << "User " << CurrentUser() << "\nGroup " << CurrentGroup() << "\n";
        conf << "Port " << port << "\n"
             << "Listen 127.0.0.1\n"
             << "Timeout 60\n"
             << "MaxClients 20\n"
             << "LogFile \"" << prefix << "/tinyproxy.log\"\n"
             << "LogLevel Info\n"
             << "PidFile \"" << prefix << "/tinyproxy.pid\"\n"
             << "Allow 127.0.0.1\n"
             << "DisableViaHeader Yes\n";
        if (!user.empty())
            conf << "BasicAuth " << user << " " << password << "\n";
        WriteFile(prefix + "/tinyproxy.conf", conf.str());
        return QStringList{"-d", "-c", QString::fromStdString(prefix + "/tinyproxy.conf")};
    });
}

bool MicrosocksServer::Start()
{
    return StartProcess("microsocks", [](std::uint16_t port) {
        return QStringList{"-i", "127.0.0.1", "-p", QString::number(port)};
    });
}

} // namespace lumo::test
