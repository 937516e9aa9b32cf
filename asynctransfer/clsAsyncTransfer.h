#pragma once
// The creatable class for hosts without a place for a control: it drives the one hidden
// ctlAsyncTransfer of its thread and relays its events. The most recently created instance of a
// thread receives the events of the reads of every instance of that thread.
#include "AsyncProperty.h"

#include <QObject>
#include <QString>

namespace lumo {

class forAsyncTransfer;

class clsAsyncTransfer : public QObject {
    Q_OBJECT
public:
    explicit clsAsyncTransfer(QObject* parent = nullptr);

    // Stops every pending read of the key (failures passed over), then raises FileReadAborted.
    void AbortDownload(const QString& strFileKey);
    // Used to begin a download of a file: ctlAsyncTransfer::DownloadFile of the hidden control.
    bool DownloadFile(const QString& strFileKey, const QString& strPath, int lngFileType, const QString& strData);

signals:
    void FileReadAborted(const QString& strFileKey);
    void FileReadComplete(const QString& strFileKey, int lngFileType, lumo::AsyncProperty& AsyncProp,
                          const QString& strData);
    void FileReadProgress(const QString& strFileKey, int lngFileType, lumo::AsyncProperty& AsyncProp,
                          const QString& strData);

private:
    friend class forAsyncTransfer; // the relays are the hidden holder's alone
    void RelayFileReadComplete(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                               const QString& strData);
    void RelayFileReadProgress(const QString& strFileKey, int lngFileType, AsyncProperty& AsyncProp,
                               const QString& strData);
};

} // namespace lumo
