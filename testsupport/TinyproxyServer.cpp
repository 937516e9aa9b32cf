/*
 * Starts tinyproxy through StartProcess. The lambda is handed a port and writes a configuration
 * for it into the temporary folder. It returns the arguments: -d keeps tinyproxy in the
 * foreground, and -c points to the configuration file. The log and pid files go in the same
 * folder.
 */
#include "TinyproxyServer.h"

#include "TestHelpers.h"

#include <sstream>

#include <unistd.h>

namespace lumo::test {

bool TinyproxyServer::Start(const std::string& user, const std::string& password)
{
    if (!m_dir.isValid())
        return false;
    const std::string prefix = m_dir.path().toStdString();
    m_logFile = QString::fromStdString(prefix + "/tinyproxy.log");
    return StartProcess("tinyproxy", [&](std::uint16_t port) {
        std::ostringstream conf;
        // When running as root, the configuration names the current user and group for tinyproxy
        // to run as.
        if (::geteuid() == 0)
            conf << "User " << CurrentUserName() << "\nGroup " << CurrentGroupName() << "\n";
        conf << "Port " << port << "\n"
             << "Listen 127.0.0.1\n"
             << "Timeout 60\n"
             << "MaxClients 20\n"
             << "LogFile \"" << prefix << "/tinyproxy.log\"\n"
             << "LogLevel Info\n"
             << "PidFile \"" << prefix << "/tinyproxy.pid\"\n"
             << "Allow 127.0.0.1\n"
             << "DisableViaHeader Yes\n";
        // One ConnectPort line per AllowConnectTo call, so those calls count only if they come
        // before Start.
        for (std::uint16_t allowed : m_connectPorts)
            conf << "ConnectPort " << allowed << "\n";
        // Without a user, no BasicAuth line is written; the password is put into the file as
        // given.
        if (!user.empty())
            conf << "BasicAuth " << user << " " << password << "\n";
        WriteFile(prefix + "/tinyproxy.conf", conf.str());
        return QStringList{"-d", "-c", QString::fromStdString(prefix + "/tinyproxy.conf")};
    });
}

} // namespace lumo::test
