#include "TransferPace.h"

namespace lumo {

TransferPace::TransferPace(std::chrono::milliseconds window, std::int32_t lowSpeedLimit)
    : m_window(window.count() > 0 ? window : std::chrono::milliseconds(0)),
      m_windowMinimum(lowSpeedLimit > 0 ? std::int64_t{lowSpeedLimit} * m_window.count() / 1000 : 0)
{
}

std::optional<std::string> TransferPace::Arrived(Clock::time_point now, std::size_t bytes, bool headerComplete)
{
    if (m_window.count() == 0)
        return std::nullopt;
    if (!m_started) {
        m_started = true;
        m_firstByte = m_windowStart = now;
    }
    if (!headerComplete && now - m_firstByte >= m_window)
        return "Response header timed out";
    // Judged when the first arrival after a window's end comes (a stall is the idle timer's):
    // what the window brought, this arrival not counted.
    if (now - m_windowStart >= m_window) {
        if (m_windowBytes < m_windowMinimum)
            return "Transfer too slow";
        m_windowStart = now;
        m_windowBytes = 0;
    }
    m_windowBytes += static_cast<std::int64_t>(bytes);
    return std::nullopt;
}

} // namespace lumo
