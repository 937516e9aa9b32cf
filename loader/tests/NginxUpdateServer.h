#pragma once
// The shared nginx peer dressed as the update server for the loader's end-to-end tests: besides the
// files of its root it serves the version page under its own name, a rate-limited path for
// downloads that must last, and a path that always asks for credentials.
#include "NginxServer.h"

#include <string>

namespace lumo::test {

class NginxUpdateServer : public NginxServer {
public:
    NginxUpdateServer() : NginxServer({}) {}
    // Starts nginx serving `root` (a folder the test fills): files under their paths, /lverinfo.php
    // from root/lverinfo.ini, /slow/<path> as root/<path> at `slowRate` bytes per second, and
    // /private/<anything> as 401 with a Basic challenge. Returns false (the reason in Error())
    // when nginx did not come up.
    bool Start(const std::string& root, int slowRate = 40000);
    std::string Error() const { return Log(); }
};

} // namespace lumo::test
