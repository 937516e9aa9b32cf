#pragma once
// A real nginx on 127.0.0.1 for the loader's end-to-end tests: its own prefix, configuration and
// logs in a temporary folder, a port chosen free by the test, run as a child process (workers
// unprivileged when the tests run as root) and stopped by its pid. Beside the shared nginx peer of
// the HTTP tests it serves the version page under its own name, has a rate-limited path for
// downloads that must last, a path that always asks for credentials, and logs each request's Range
// header.
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace lumo::test {

class NginxUpdateServer {
public:
    NginxUpdateServer();
    ~NginxUpdateServer();

    // Starts nginx serving `root` (a folder the test fills): files under their paths, /lverinfo.php
    // from root/lverinfo.ini, /slow/<path> as root/<path> at `slowRate` bytes per second, and
    // /private/<anything> as 401 with a Basic challenge.
    // Returns false (with the reason in Error()) when nginx did not come up.
    bool Start(const std::string& root, int slowRate = 40000);
    void Stop();

    int Port() const { return m_port; }
    std::string Base() const; // "http://127.0.0.1:<port>"
    const std::string& Error() const { return m_error; }

    struct Request {
        std::string request; // "GET /path HTTP/1.1"
        int status = 0;
        long bodyBytes = 0;
        std::string range; // the Range header, "-" when there was none
    };
    // The requests logged so far (nginx logs a request when it ends).
    std::vector<Request> Requests() const;

private:
    QTemporaryDir m_prefix;
    QProcess m_process;
    int m_port = 0;
    std::string m_error;
};

} // namespace lumo::test
