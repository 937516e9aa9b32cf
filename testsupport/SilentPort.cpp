/*
 * Makes a loopback listener with a backlog of 0 that never accepts, then opens four non-blocking
 * connections to it so its accept queue is taken and later connections to Port() stall. The
 * destructor closes the fillers before the listener.
 */
#include "SilentPort.h"

#include "TestHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

SilentPort::SilentPort()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On any failure here the constructor returns with m_port still 0. Binding with port 0 lets
    // the system choose a free port, which getsockname reads back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 0) != 0)
        return;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        m_fillers.push_back(filler);
    }
    // The condition never holds, so this is a 200 ms wait that keeps the event loop running while
    // the filler connections complete their handshakes.
    WaitUntil([] { return false; }, 200); // let the fillers take the queue
}

SilentPort::~SilentPort()
{
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

} // namespace lumo::test
