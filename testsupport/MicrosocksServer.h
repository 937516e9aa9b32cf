#pragma once
// microsocks (SOCKS 5 without authentication) on 127.0.0.1.
#include "PeerProcess.h"

namespace lumo::test {

class MicrosocksServer : public PeerProcess {
public:
    bool Start();
};

} // namespace lumo::test
