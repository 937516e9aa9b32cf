#include "MicrosocksServer.h"

namespace lumo::test {

bool MicrosocksServer::Start()
{
    return StartProcess("microsocks", [](std::uint16_t port) {
        return QStringList{"-i", "127.0.0.1", "-p", QString::number(port)};
    });
}

} // namespace lumo::test
