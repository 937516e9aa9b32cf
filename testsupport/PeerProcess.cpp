/*
 * Manages one child server process. StartProcess launches it on a free port and waits until that
 * port accepts connections. Stop ends the process by its pid, and Log gathers the process output
 * plus the file named by m_logFile. A derived class supplies the program and a function that
 * builds arguments for a port, and may set m_logFile.
 */
#include "PeerProcess.h"

#include "TestHelpers.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace lumo::test {

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Running() const { return m_process && m_process->state() == QProcess::Running; }

void PeerProcess::Stop()
{
    if (!m_process)
        return;
    qint64 pid = m_process->processId();
    // Sends SIGTERM first, then SIGKILL if the process has not exited within 5 s. The reset that
    // follows makes Running and Pid report no process.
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
    // Five attempts are made, because a port found free can be taken before the server binds it. A
    // server that exits or never accepts leads to a retry on a new port.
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
        // Waits up to 10 s for the port to accept or the process to exit. The state check tells
        // these apart, so an early exit does not count as a start.
        if (WaitUntil([&] { return Accepts(port) || m_process->state() != QProcess::Running; }, 10000) &&
            m_process->state() == QProcess::Running) {
            m_port = port;
            return true;
        }
        Stop();
    }
    return false;
}

std::string CurrentUserName()
{
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

std::string CurrentGroupName()
{
    group* gr = ::getgrgid(::getegid());
    return gr ? gr->gr_name : "root";
}


} // namespace lumo::test
