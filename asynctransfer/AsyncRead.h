#pragma once
// One read of a target through the thread's network access manager: the body goes to a new
// temporary file or into memory as it arrives, and ends as a value or as a failure with its
// status. Private to the library.
#include "AsyncProperty.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkReply;
class QTemporaryFile;

namespace lumo {

class AsyncRead : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int timeoutMs;
        qint64 memoryBytes;
    };

    // The address that a target names: http, https and file: addresses as they are, a text without
    // a scheme as a local path; nothing for any other scheme.
    static std::optional<QUrl> TargetUrl(const QString& target);

    AsyncRead(QString name, QString data, int type, QString target, QUrl url, Limits limits);
    ~AsyncRead() override;

    // Starts the read; every outcome arrives later through the signals, never from inside.
    void Start();
    // Stops the read without any further signal; an unfinished file is removed.
    void Abort();

    const QString& Name() const { return m_record.PropertyName; }
    const QString& Data() const { return m_data; }
    AsyncProperty& Record() { return m_record; }

signals:
    void Progress(lumo::AsyncRead* read);
    void Finished(lumo::AsyncRead* read);

private:
    void Pump();
    void OnMetaData();
    bool Store(const QByteArray& chunk);
    bool TooSlow(qint64 taken);
    void Succeed();
    void Fail(int statusCode, const QString& status);
    void Release();
    bool InMemory() const { return m_type != dftFile; }

    QString m_data;
    int m_type;
    QUrl m_url;
    Limits m_limits;
    AsyncProperty m_record;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_bytes;
    QTimer m_idle;
    QElapsedTimer m_paceWindow; // from the first body byte, restarted each ReadTimeout
    qint64 m_paceBytes = 0;     // taken in the current window
    bool m_done = false;
    bool m_pumpQueued = false;
};

} // namespace lumo
