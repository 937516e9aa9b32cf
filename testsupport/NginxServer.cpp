/*
 * Runs nginx for tests. For each port that PeerProcess tries, Start writes a full nginx.conf into
 * the temporary folder and launches nginx against it. The pid, the logs and the temporary paths
 * all stay inside that folder. The access log uses a pipe-separated format, which Requests parses
 * back into records. Base and Url build addresses that match whether TLS was configured.
 */
#include "NginxServer.h"

#include "TestHelpers.h"

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace lumo::test {

bool NginxServer::Start()
{
    // Without a temporary folder there is no place for the configuration, logs and temporary
    // paths, so no start is tried.
    if (!m_dir.isValid())
        return false;
    const std::string prefix = m_dir.path().toStdString();
    // Set before starting, so that Log() can include the error log even when nginx fails early.
    m_logFile = QString::fromStdString(prefix + "/error.log");
    return StartProcess("nginx", [&](std::uint16_t port) {
        std::ostringstream conf;
        if (::geteuid() == 0) // workers keep our identity, so they can read our files
            conf << "user " << CurrentUserName() << " " << CurrentGroupName() << ";\n";
        // daemon off keeps nginx in the foreground as the QProcess child, so Stop can signal its
        // pid. The temp_path lines keep every nginx temporary file inside the folder.
        conf << "daemon off;\n"
             << "worker_processes 1;\n"
             << "pid " << prefix << "/nginx.pid;\n"
             << "error_log " << prefix << "/error.log;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n"
             << "  log_format lumo '$request|$status|$body_bytes_sent|$http_range';\n"
             << "  access_log " << prefix << "/access.log lumo;\n"
             << "  default_type application/octet-stream;\n"
             << "  sendfile on;\n"
             << "  client_body_temp_path " << prefix << "/client_body;\n"
             << "  proxy_temp_path " << prefix << "/proxy;\n"
             << "  fastcgi_temp_path " << prefix << "/fastcgi;\n"
             << "  uwsgi_temp_path " << prefix << "/uwsgi;\n"
             << "  scgi_temp_path " << prefix << "/scgi;\n"
             << "  server {\n"
             << "    listen 127.0.0.1:" << port << (m_certificate.empty() ? "" : " ssl") << ";\n"
             << (m_certificate.empty() ? std::string()
                                       : "    ssl_certificate " + m_certificate + ";\n    ssl_certificate_key " +
                                             m_key + ";\n")
             << "    server_name localhost;\n"
             << "    root " << m_root << ";\n"
             << "    location / { }\n"
             << m_directives << "\n"
             << "  }\n"
             << "}\n";
        // Rewritten on each attempt, because the port appears in the listen line.
        WriteFile(prefix + "/nginx.conf", conf.str());
        return QStringList{"-c", QString::fromStdString(prefix + "/nginx.conf"), "-p",
                           QString::fromStdString(prefix + "/"), "-e", m_logFile};
    });
}

std::string NginxServer::Url(const std::string& path) const { return Base() + path; }

std::string NginxServer::Base() const
{
    if (!m_certificate.empty())
        return "https://localhost:" + std::to_string(Port());
    return "http://127.0.0.1:" + std::to_string(Port());
}

std::vector<NginxServer::Request> NginxServer::Requests() const
{
    std::vector<Request> requests;
    std::ifstream log(m_dir.filePath("access.log").toStdString());
    std::string line;
    while (std::getline(log, line)) {
        // A line reads request|status|bytes|range, following the lumo log_format. For example,
        // "GET /a HTTP/1.1|206|100|bytes=0-99" gives status 206, 100 body bytes and range
        // bytes=0-99. Lines with fewer than three pipes are skipped.
        const std::size_t a = line.find('|');
        const std::size_t b = line.find('|', a + 1);
        const std::size_t c = line.find('|', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos)
            continue;
        Request r;
        r.request = line.substr(0, a);
        r.status = std::stoi(line.substr(a + 1, b - a - 1));
        r.bodyBytes = std::stol(line.substr(b + 1, c - b - 1));
        r.range = line.substr(c + 1);
        requests.push_back(r);
    }
    return requests;
}

} // namespace lumo::test
