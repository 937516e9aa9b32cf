#pragma once
// A server run as a child process with its own configuration in a temporary folder, on a free
// 127.0.0.1 port, and stopped by its process id (never by name: other tests run the same programs).
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lumo::test {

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

// The user and group names of this process, for peers that would drop to another user as root.
std::string CurrentUserName();
std::string CurrentGroupName();

} // namespace lumo::test
