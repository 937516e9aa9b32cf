#include "NginxUpdateServer.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextStream>

#include <csignal>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace lumo::test {

namespace {

int FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(500);
}

} // namespace

NginxUpdateServer::NginxUpdateServer() = default;

NginxUpdateServer::~NginxUpdateServer() { Stop(); }

std::string NginxUpdateServer::Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

bool NginxUpdateServer::Start(const std::string& root, int slowRate)
{
    if (!m_prefix.isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    const QString prefix = m_prefix.path();
    QDir().mkpath(prefix + "/logs");
    QDir().mkpath(prefix + "/tmp");
    QFile::setPermissions(prefix + "/tmp", QFileDevice::Permissions(0x7777));
    // Workers read the test's files; when the tests run as root they run as nobody.
    QFile::setPermissions(prefix, QFileDevice::Permissions(0x7755));
    const bool root_user = geteuid() == 0;

    for (int attempt = 0; attempt < 10; ++attempt) {
        m_port = FreePort();
        if (m_port == 0)
            continue;
        QFile conf(prefix + "/nginx.conf");
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = "cannot write nginx.conf";
            return false;
        }
        QTextStream out(&conf);
        const QString r = QString::fromStdString(root);
        out << (root_user ? "user nobody nogroup;\n" : "") << "worker_processes 1;\n"
            << "daemon off;\n"
            << "pid " << prefix << "/nginx.pid;\n"
            << "error_log " << prefix << "/logs/error.log warn;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n"
            << "  log_format lumo '$request|$status|$body_bytes_sent|$http_range';\n"
            << "  access_log " << prefix << "/logs/access.log lumo;\n"
            << "  client_body_temp_path " << prefix << "/tmp/body;\n"
            << "  proxy_temp_path " << prefix << "/tmp/proxy;\n"
            << "  fastcgi_temp_path " << prefix << "/tmp/fastcgi;\n"
            << "  uwsgi_temp_path " << prefix << "/tmp/uwsgi;\n"
            << "  scgi_temp_path " << prefix << "/tmp/scgi;\n"
            << "  default_type application/octet-stream;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << m_port << ";\n"
            << "    root " << r << ";\n"
            << "    location = /lverinfo.php { alias " << r << "/lverinfo.ini; default_type text/plain; }\n"
            << "    location /slow/ { alias " << r << "/; limit_rate " << slowRate << "; }\n"
            << "    location /private/ { add_header WWW-Authenticate 'Basic realm=\"LumoChat\"' always; "
               "return 401; }\n"
            << "  }\n"
            << "}\n";
        conf.close();

        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("nginx"),
                        {QStringLiteral("-p"), prefix, QStringLiteral("-c"), prefix + "/nginx.conf"});
        if (!m_process.waitForStarted(10000)) {
            m_error = "nginx did not start: " + m_process.errorString().toStdString();
            return false;
        }
        if (QTest::qWaitFor([&] { return m_process.state() != QProcess::Running || Answers(m_port); }, 10000) &&
            m_process.state() == QProcess::Running)
            return true;
        m_error = m_process.readAll().toStdString();
        Stop();
    }
    return false;
}

void NginxUpdateServer::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

std::vector<NginxUpdateServer::Request> NginxUpdateServer::Requests() const
{
    std::vector<Request> requests;
    std::ifstream log(m_prefix.filePath("logs/access.log").toStdString());
    std::string line;
    while (std::getline(log, line)) {
        Request r;
        std::size_t a = line.find('|');
        std::size_t b = line.find('|', a + 1);
        std::size_t c = line.find('|', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
            continue;
        r.request = line.substr(0, a);
        r.status = std::stoi(line.substr(a + 1, b - a - 1));
        r.bodyBytes = std::stol(line.substr(b + 1, c - b - 1));
        r.range = line.substr(c + 1);
        requests.push_back(r);
    }
    return requests;
}

} // namespace lumo::test
