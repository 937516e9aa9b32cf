#pragma once
// nginx serving the files of one folder on 127.0.0.1.
#include "PeerProcess.h"

#include <string>
#include <vector>

namespace lumo::test {

class NginxServer : public PeerProcess {
public:
    explicit NginxServer(std::string root) : m_root(std::move(root)) {}
    void SetRoot(std::string root) { m_root = std::move(root); }
    // More directives for the server block (locations of a test's own), set before Start.
    void SetServerDirectives(std::string directives) { m_directives = std::move(directives); }
    // Serves https with this certificate and key instead of http (set before Start).
    void SetTls(std::string certificate, std::string key)
    {
        m_certificate = std::move(certificate);
        m_key = std::move(key);
    }
    bool Start();
    std::string Url(const std::string& path) const;
    // "http://127.0.0.1:<port>", or with TLS "https://localhost:<port>" (the name certificates carry).
    std::string Base() const;

    struct Request {
        std::string request; // "GET /path HTTP/1.1"
        int status = 0;
        long bodyBytes = 0;
        std::string range; // the Range header, "-" when there was none
    };
    // The requests logged so far (nginx logs a request when it ends).
    std::vector<Request> Requests() const;

private:
    std::string m_root;
    std::string m_directives;
    std::string m_certificate;
    std::string m_key;
};

} // namespace lumo::test
