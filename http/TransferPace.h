#pragma once
// Whether a response arrives fast enough to be worth waiting for. The idle timer ends a transfer
// that receives nothing; this ends one that receives a trickle: its header must be complete within
// one window of its first byte, and in every window after that first byte at least
// lowSpeedLimit bytes per second must arrive on average. A server dripping a byte a second would
// otherwise keep a transfer (and the host waiting on it) alive for ever.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    // `window`: the control's IdleTimeout (0: no check at all). `lowSpeedLimit`: bytes per second
    // (0: no speed check; the header's deadline still holds).
    TransferPace(std::chrono::milliseconds window, std::int32_t lowSpeedLimit);

    // One arrival of `bytes` at `now`; `headerComplete`: the header's end has been seen (in this
    // arrival or before). The TransferError text when the transfer is too slow to go on.
    std::optional<std::string> Arrived(Clock::time_point now, std::size_t bytes, bool headerComplete);

private:
    std::chrono::milliseconds m_window;
    std::int64_t m_windowMinimum; // bytes a window must bring
    bool m_started = false;
    Clock::time_point m_firstByte;
    Clock::time_point m_windowStart;
    std::int64_t m_windowBytes = 0;
};

} // namespace lumo
