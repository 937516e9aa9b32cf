#include "AsyncRead.h"

#include "ThreadServices.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

namespace lumo {

namespace {

// What the network thread buffers ahead of us (so memory stays flat however fast the peer), and the
// pieces we move: small enough that a piece is still in the processor's cache when it is written
// out (1 MiB and 256 KiB cost twice curl's CPU time on a 1 GiB read; these match it). One turn of
// the event loop moves at most TurnBytes: a large local file is copied in turns.
constexpr qint64 ReadBufferBytes = qint64(256) << 10;
constexpr qint64 ChunkBytes = qint64(64) << 10;
constexpr qint64 TurnBytes = qint64(8) << 20;
constexpr int MaxRedirects = 20;
// Bytes per second a body must bring on average over each ReadTimeout: far below any working link,
// far above a server that drips (each byte would otherwise count as progress for ever).
constexpr qint64 MinimumSpeed = 100;

} // namespace

std::optional<QUrl> AsyncRead::TargetUrl(const QString& target)
{
    const QUrl url(target);
    if (target.startsWith(QLatin1Char('/')) || url.scheme().isEmpty())
        return QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return url;
    return std::nullopt;
}

AsyncRead::AsyncRead(QString name, QString data, int type, QString target, QUrl url, Limits limits)
    : m_data(std::move(data)), m_type(type), m_url(std::move(url)), m_limits(limits)
{
    m_record.PropertyName = std::move(name);
    m_record.Target = std::move(target);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { Fail(arfTimedOut, QStringLiteral("Timed out")); });
}

AsyncRead::~AsyncRead()
{
    Abort();
}

void AsyncRead::Start()
{
    if (m_type == dftFile) {
        m_file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/lsupport-XXXXXX"));
        // Where the system allows, Qt keeps the file unnamed until fileName(): a read that fails,
        // is cancelled or dies with the process leaves nothing behind.
        m_file->setAutoRemove(false); // the finished file belongs to the host
        if (!m_file->open()) {
            const QString why = m_file->errorString();
            m_file.reset();
            QTimer::singleShot(0, this, [this, why] { Fail(arfWriteFailed, why); });
            return;
        }
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    m_reply = ThreadNetworkAccess().get(request);
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &AsyncRead::OnMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &AsyncRead::Pump);
    connect(m_reply, &QNetworkReply::finished, this, &AsyncRead::Pump);
    // Redirects and headers count as progress for the idle clock, not only body bytes.
    connect(m_reply, &QNetworkReply::redirected, this, [this] {
        if (m_limits.timeoutMs > 0)
            m_idle.start(m_limits.timeoutMs);
    });
    if (m_limits.timeoutMs > 0)
        m_idle.start(m_limits.timeoutMs);
    if (m_reply->isFinished()) // finished before we listened: take it up on the next turn
        QTimer::singleShot(0, this, &AsyncRead::Pump);
}

void AsyncRead::Abort()
{
    if (m_done)
        return;
    m_done = true;
    Release();
    if (m_file) {
        m_file->remove();
        m_file.reset();
    }
}

void AsyncRead::Release()
{
    m_idle.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
}

void AsyncRead::OnMetaData()
{
    if (m_done || !m_reply)
        return;
    if (m_limits.timeoutMs > 0)
        m_idle.start(m_limits.timeoutMs);
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return;
    m_record.BytesMax = length.toLongLong();
    if (InMemory() && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400) {
        if (m_record.BytesMax > m_limits.memoryBytes)
            Fail(arfTooLarge, QStringLiteral("Larger than the limit of %1 bytes").arg(m_limits.memoryBytes));
        else
            m_bytes.reserve(m_record.BytesMax);
    }
}

void AsyncRead::Pump()
{
    m_pumpQueued = false;
    if (m_done || !m_reply)
        return;
    const int http = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (http >= 400) { // the error page is not the thing asked for
        const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        Fail(http, reason.isEmpty() ? QStringLiteral("HTTP %1").arg(http) : reason);
        return;
    }
    qint64 taken = 0;
    while (taken < TurnBytes && m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(ChunkBytes);
        if (chunk.isEmpty())
            break;
        if (!Store(chunk))
            return;
        taken += chunk.size();
    }
    if (taken > 0) {
        m_record.BytesRead += taken;
        if (TooSlow(taken)) {
            Fail(arfTimedOut, QStringLiteral("Too slow"));
            return;
        }
        if (m_limits.timeoutMs > 0)
            m_idle.start(m_limits.timeoutMs);
        emit Progress(this);
        if (m_done || !m_reply) // the handler stopped the read
            return;
    }
    if (m_reply->bytesAvailable() > 0) {
        if (!m_pumpQueued) {
            m_pumpQueued = true;
            QTimer::singleShot(0, this, &AsyncRead::Pump);
        }
    } else if (m_reply->isFinished()) {
        if (m_reply->error() != QNetworkReply::NoError)
            Fail(-int(m_reply->error()), m_reply->errorString());
        else
            Succeed();
    }
}

bool AsyncRead::TooSlow(qint64 taken)
{
    if (m_limits.timeoutMs <= 0)
        return false;
    if (!m_paceWindow.isValid()) {
        m_paceWindow.start();
    } else if (m_paceWindow.elapsed() >= m_limits.timeoutMs) {
        // Judged when the first piece after the window comes; a stall is the idle timer's.
        if (m_paceBytes < MinimumSpeed * m_limits.timeoutMs / 1000)
            return true;
        m_paceWindow.restart();
        m_paceBytes = 0;
    }
    m_paceBytes += taken;
    return false;
}

bool AsyncRead::Store(const QByteArray& chunk)
{
    if (m_file) {
        if (m_file->write(chunk) != chunk.size()) {
            Fail(arfWriteFailed, m_file->errorString());
            return false;
        }
        return true;
    }
    if (m_bytes.size() + chunk.size() > m_limits.memoryBytes) {
        Fail(arfTooLarge, QStringLiteral("Larger than the limit of %1 bytes").arg(m_limits.memoryBytes));
        return false;
    }
    m_bytes.append(chunk);
    return true;
}

void AsyncRead::Succeed()
{
    if (m_file) {
        if (!m_file->flush()) {
            Fail(arfWriteFailed, m_file->errorString());
            return;
        }
        m_record.Value = m_file->fileName(); // gives the (so far unnamed) file its name
        m_file->close();
        m_file.reset(); // not removed: the host owns it now
    } else if (m_type == dftByteArray) {
        m_record.Value = std::exchange(m_bytes, {});
    } else {
        QBuffer buffer(&m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer); // keeps its allocation limit
        QImage image;
        if (!reader.read(&image)) {
            Fail(arfUndecodablePicture, reader.errorString());
            return;
        }
        if (m_type == dftPicture16)
            image.convertTo(QImage::Format_RGB16);
        else if (m_type == dftPicture32)
            image.convertTo(QImage::Format_ARGB32);
        m_bytes = {};
        m_record.Value = image;
    }
    m_done = true;
    Release();
    m_record.BytesMax = m_record.BytesRead;
    m_record.StatusCode = 0;
    m_record.Status = QStringLiteral("OK");
    emit Finished(this);
}

void AsyncRead::Fail(int statusCode, const QString& status)
{
    if (m_done)
        return;
    Abort();
    m_bytes = {};
    m_record.Value = QVariant();
    m_record.StatusCode = statusCode;
    m_record.Status = status;
    emit Finished(this);
}

} // namespace lumo
