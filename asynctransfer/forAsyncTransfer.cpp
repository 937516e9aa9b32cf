#include "forAsyncTransfer.h"

#include "ThreadServices.h"

#include <exception>

namespace lumo {

forAsyncTransfer::forAsyncTransfer()
{
    setObjectName(QStringLiteral("Asyncronous Transfer"));
    asfTransfer.setObjectName(QStringLiteral("asfTransfer"));
    connect(&asfTransfer, &ctlAsyncTransfer::FileReadComplete, this, &forAsyncTransfer::OnFileReadComplete);
    connect(&asfTransfer, &ctlAsyncTransfer::FileReadProgress, this, &forAsyncTransfer::OnFileReadProgress);
}

forAsyncTransfer& forAsyncTransfer::ForThread()
{
    return ThreadTransferHolder();
}

// An error that the receiver's handler raises ends at the relay: the read's bookkeeping is done
// and the other reads of the thread are not to be disturbed by it.
template <typename Relay> void forAsyncTransfer::Deliver(Relay relay)
{
    if (!objAsyncTransfer)
        return;
    try {
        relay(*objAsyncTransfer);
    } catch (const std::exception&) {
    }
}

void forAsyncTransfer::OnFileReadComplete(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                                          const QString& strData)
{
    Deliver([&](clsAsyncTransfer& receiver) { receiver.RelayFileReadComplete(strFileKey, lngFileType, AsyncProp, strData); });
}

void forAsyncTransfer::OnFileReadProgress(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                                          const QString& strData)
{
    Deliver([&](clsAsyncTransfer& receiver) { receiver.RelayFileReadProgress(strFileKey, lngFileType, AsyncProp, strData); });
}

} // namespace lumo
