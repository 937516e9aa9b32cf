#pragma once
// A loopback listener whose accept queue is full: further connection attempts to its port hang in
// the connecting state, and no request ever goes out. Closed with the object.
#include <cstdint>
#include <vector>

namespace lumo::test {

class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    std::uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace lumo::test
