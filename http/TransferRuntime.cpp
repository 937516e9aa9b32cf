#include "TransferRuntime.h"

#include "ctlCSocket.h"

namespace lumo {

TransferRuntime::TransferRuntime()
{
    static std::uint64_t next = 0;
    m_serial = ++next; // runs on the one user-interface thread
}

} // namespace lumo
