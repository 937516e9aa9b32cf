#pragma once
// tinyproxy on 127.0.0.1, with Basic authentication when a user is given. CONNECT is allowed to
// the ports given to AllowConnectTo (set before Start); without any, tinyproxy refuses CONNECT.
#include "PeerProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::test {

class TinyproxyServer : public PeerProcess {
public:
    bool Start(const std::string& user = {}, const std::string& password = {});
    void AllowConnectTo(std::uint16_t port) { m_connectPorts.push_back(port); }

private:
    std::vector<std::uint16_t> m_connectPorts;
};

} // namespace lumo::test
