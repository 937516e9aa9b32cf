/*
 * Forwards each call to the calling thread's hidden holder, whose one control runs the reads for
 * every instance of the thread. The relays turn that control's events back into this class's
 * signals.
 */
#include "clsAsyncTransfer.h"

#include "LumoError.h"
#include "forAsyncTransfer.h"

namespace lumo {

clsAsyncTransfer::clsAsyncTransfer(QObject* parent) : QObject(parent)
{
    // Overwrites any earlier instance of this thread, so the newest one receives the events of
    // every read, including reads that older instances started.
    forAsyncTransfer::ForThread().objAsyncTransfer = this;
}

void clsAsyncTransfer::AbortDownload(const QString& strFileKey)
{
    try {
        forAsyncTransfer::ForThread().asfTransfer.CancelAsyncRead(strFileKey);
    } catch (const LumoError&) {
        // nothing of that key was pending: passed over, the abort is still reported
    }
    emit FileReadAborted(strFileKey);
}

bool clsAsyncTransfer::DownloadFile(const QString& strFileKey, const QString& strPath, int lngFileType,
                                    const QString& strData)
{
    // Keys and types are shared by the whole thread, so a key and type already pending through
    // another instance is refused with false.
    return forAsyncTransfer::ForThread().asfTransfer.DownloadFile(strFileKey, strPath, lngFileType, strData);
}

void clsAsyncTransfer::RelayFileReadComplete(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                                             const QString& strData)
{
    // An exception of type std::exception thrown by a directly connected handler is caught by the
    // holder's Deliver and goes no further.
    emit FileReadComplete(strFileKey, lngFileType, AsyncProp, strData);
}

void clsAsyncTransfer::RelayFileReadProgress(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                                             const QString& strData)
{
    emit FileReadProgress(strFileKey, lngFileType, AsyncProp, strData);
}

} // namespace lumo
