#include "ctlAsyncTransfer.h"

#include "AsyncRead.h"
#include "LumoError.h"

#include <QPointer>

namespace lumo {

namespace {

// Only spaces are trimmed, as the key's rule says; tabs and other blanks stay part of the key.
QString TrimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' '))
        ++first;
    while (last > first && text[last - 1] == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

// Pending names compare without regard to case, as the keyed collections of the control do.
QString Folded(const QString& name)
{
    return name.toCaseFolded();
}

// The key and type that a read name stands for: the name splits at its only "|".
std::pair<QString, int> SplitName(const QString& name)
{
    const qsizetype bar = name.indexOf(QLatin1Char('|'));
    return {name.left(bar), name.mid(bar + 1).toInt()};
}

} // namespace

void ctlAsyncTransfer::DeleteLater::operator()(AsyncRead* read) const
{
    read->Abort();
    read->deleteLater();
}

ctlAsyncTransfer::ctlAsyncTransfer(QObject* parent) : QObject(parent) {}

ctlAsyncTransfer::~ctlAsyncTransfer() = default;

bool ctlAsyncTransfer::DownloadFile(const QString& strFileKey, const QString& strPath, int lngFileType,
                                    const QString& strData)
{
    const QString key = TrimSpaces(strFileKey);
    // A "|" in the key would make the read name split back into another key and type.
    if (key.isEmpty() || key.contains(QLatin1Char('|')))
        return false;
    if (lngFileType < dftFile || lngFileType > dftByteArray)
        return false;
    const QString name = key + QLatin1Char('|') + QString::number(lngFileType);
    if (m_pending.contains(Folded(name)))
        return false;
    // A target the service cannot read at all is refused now rather than left pending for ever.
    const std::optional<QUrl> url = AsyncRead::TargetUrl(strPath);
    if (!url)
        return false;
    ReadPointer read(new AsyncRead(name, strData, lngFileType, strPath, *url, {m_readTimeout, m_memoryLimit}));
    connect(read.get(), &AsyncRead::Progress, this, &ctlAsyncTransfer::OnProgress);
    connect(read.get(), &AsyncRead::Finished, this, &ctlAsyncTransfer::OnFinished);
    AsyncRead& started = *read;
    m_pending.emplace(Folded(name), std::move(read));
    started.Start();
    return true;
}

QVariant ctlAsyncTransfer::CancelAsyncRead(const QString& strFileKey)
{
    // Every type of the key: reads are registered under key|type, the caller names only the key.
    const QString prefix = Folded(TrimSpaces(strFileKey) + QLatin1Char('|'));
    bool found = false;
    for (auto it = m_pending.lower_bound(prefix); it != m_pending.end() && it->first.startsWith(prefix);) {
        it = m_pending.erase(it); // the deleter stops the read and removes its unfinished file
        found = true;
    }
    if (!found)
        throw LumoError::InvalidProcedureCall();
    return {};
}

QStringList ctlAsyncTransfer::PendingNames() const
{
    QStringList names;
    for (const auto& [folded, read] : m_pending)
        names.append(read->Name());
    return names;
}

void ctlAsyncTransfer::OnProgress(AsyncRead* read)
{
    const auto [key, type] = SplitName(read->Name());
    const QString data = read->Data();
    emit FileReadProgress(key, type, read->Record(), data);
}

void ctlAsyncTransfer::OnFinished(AsyncRead* read)
{
    auto it = m_pending.find(Folded(read->Name()));
    if (it == m_pending.end() || it->second.get() != read)
        return;
    // Off the list before the event, so that its handler may start the same key and type again.
    ReadPointer finished = std::move(it->second);
    m_pending.erase(it);
    const auto [key, type] = SplitName(read->Name());
    const QString data = read->Data();
    emit FileReadComplete(key, type, read->Record(), data);
}

} // namespace lumo
