#pragma once
// What the control keeps per run of a transfer beyond the record's fields: the receiver of the
// response (with the open file of file mode), the socket, the idle timer, the redirect count and
// the log filter. Released with the record; a new Navigate of the key starts a new run with a new
// serial number.
#include "ResponseReceiver.h"
#include "TransferLog.h"
#include "TransferPace.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumo {

class ctlCSocket;

class TransferRuntime {
public:
    TransferRuntime();
    TransferRuntime(const TransferRuntime&) = delete;
    TransferRuntime& operator=(const TransferRuntime&) = delete;

    std::uint64_t Serial() const { return m_serial; }

    std::unique_ptr<ResponseReceiver> receiver; // from the moment the request goes out
    std::optional<TransferPace> pace;           // from the response's first byte
    QPointer<ctlCSocket> socket;

    // Stopped at once and deleted by the event loop: the timer may be inside its own timeout.
    struct StopAndDeleteLater {
        void operator()(QTimer* timer) const
        {
            timer->stop();
            timer->deleteLater();
        }
    };
    std::unique_ptr<QTimer, StopAndDeleteLater> idleTimer;

    int redirects = 0;         // redirects that led to this transfer
    bool overTls = false;      // an https transfer
    // An https transfer through an HTTP proxy first asks the proxy for a tunnel (CONNECT), then
    // runs TLS inside it.
    enum class Tunnel { None, ToAsk, AwaitReply, Open };
    Tunnel tunnel = Tunnel::None;
    std::string tunnelReply;   // the proxy's answer to CONNECT while its header is incomplete
    std::string madeTempFile;  // the temporary file Navigate made for this transfer, if any
    SetCookieHider logHider;

private:
    std::uint64_t m_serial;
};

} // namespace lumo
