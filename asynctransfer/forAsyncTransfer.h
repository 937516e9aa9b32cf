#pragma once
// The hidden holder of a thread's ctlAsyncTransfer: one per thread, shared by every
// clsAsyncTransfer of the thread, never shown (there is no window: a host may have only a
// QCoreApplication), living until the thread's services end.
#include "clsAsyncTransfer.h"
#include "ctlAsyncTransfer.h"

#include <QObject>
#include <QPointer>

namespace lumo {

class forAsyncTransfer : public QObject {
    Q_OBJECT
public:
    forAsyncTransfer();

    // The holder of the calling thread, made when needed.
    static forAsyncTransfer& ForThread();

    ctlAsyncTransfer asfTransfer;
    // The instance that receives the events; null when it has been destroyed.
    QPointer<clsAsyncTransfer> objAsyncTransfer;

private:
    template <typename Relay> void Deliver(Relay relay);
    void OnFileReadComplete(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                            const QString& strData);
    void OnFileReadProgress(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                            const QString& strData);
};

} // namespace lumo
