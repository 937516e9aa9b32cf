#pragma once
// A control without visible content that reads files, pictures and byte arrays by key without
// blocking, and reports progress and completion through its signals (raised on the thread that
// made the control, never from inside DownloadFile).
#include "AsyncProperty.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>

namespace lumo {

class AsyncRead;

class ctlAsyncTransfer : public QObject {
    Q_OBJECT
public:
    explicit ctlAsyncTransfer(QObject* parent = nullptr);
    ~ctlAsyncTransfer() override; // pending reads stop without events

    // Starts a read of strPath (an http, https or file: address, or a local path) under the read
    // name key|type. False when refused: an empty key (spaces trimmed), a key holding "|", a type
    // outside 1..5, the same key and type already pending, an address of another scheme.
    bool DownloadFile(const QString& strFileKey, const QString& strPath, int lngFileType,
                      const QString& strData = {});
    // Stops every pending read of the key, whatever its type, with no further event for them.
    // Raises LumoError 5 when nothing of that key is pending. The result is always empty.
    QVariant CancelAsyncRead(const QString& strFileKey);

    // The read names now pending.
    QStringList PendingNames() const;

    // A read with no progress for this long fails as timed out (arfTimedOut); 0: never.
    int ReadTimeout() const { return m_readTimeout; }
    void SetReadTimeout(int ms) { m_readTimeout = ms; }
    // The largest body held in memory (byte arrays, and pictures before decoding); beyond it the
    // read fails (arfTooLarge).
    qint64 MemoryLimit() const { return m_memoryLimit; }
    void SetMemoryLimit(qint64 bytes) { m_memoryLimit = bytes; }

    static constexpr int DefaultReadTimeout = 60000;
    static constexpr qint64 DefaultMemoryLimit = qint64(256) << 20;

signals:
    void FileReadComplete(const QString& strFileKey, int lngFileType, lumo::AsyncProperty& AsyncProp,
                          const QString& strData);
    void FileReadProgress(const QString& strFileKey, int lngFileType, lumo::AsyncProperty& AsyncProp,
                          const QString& strData);

private:
    // Reads are deleted later, never inside their own signals (a handler may cancel its read).
    struct DeleteLater {
        void operator()(AsyncRead* read) const;
    };
    using ReadPointer = std::unique_ptr<AsyncRead, DeleteLater>;

    void OnProgress(AsyncRead* read);
    void OnFinished(AsyncRead* read);

    // The pending reads by read name, folded for comparison without regard to case; each holds
    // its name and the caller's text (the PendingNames and PendingData of the control).
    std::map<QString, ReadPointer> m_pending;
    int m_readTimeout = DefaultReadTimeout;
    qint64 m_memoryLimit = DefaultMemoryLimit;
};

} // namespace lumo
