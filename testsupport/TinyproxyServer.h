#pragma once
// tinyproxy on 127.0.0.1, with Basic authentication when a user is given.
#include "PeerProcess.h"

#include <string>

namespace lumo::test {

class TinyproxyServer : public PeerProcess {
public:
    bool Start(const std::string& user = {}, const std::string& password = {});
};

} // namespace lumo::test
