#pragma once
// What the transfer tests share: one nginx on 127.0.0.1 serving files made by the test (data,
// pictures, a corrupt picture) with a rate-limited folder and redirects, and a recorder of the
// events of a control or class.
#include "AsyncProperty.h"
#include "TestPeers.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumo::test {

struct ReadEvent {
    bool complete; // otherwise progress
    QString key;
    int type;
    AsyncProperty record;
    QString data;
};

// Collects the events of anything with FileReadComplete and FileReadProgress signals.
class EventLog {
public:
    template <typename Source> void Listen(Source& source)
    {
        QObject::connect(&source, &Source::FileReadComplete,
                         [this](const QString& key, int type, AsyncProperty& record, const QString& data) {
                             events.push_back({true, key, type, record, data});
                         });
        QObject::connect(&source, &Source::FileReadProgress,
                         [this](const QString& key, int type, AsyncProperty& record, const QString& data) {
                             events.push_back({false, key, type, record, data});
                         });
    }
    std::vector<ReadEvent> Completions(const QString& key = {}, int type = 0) const;
    std::vector<ReadEvent> Progress(const QString& key = {}, int type = 0) const;
    // Waits until `count` completions of the key (any key when empty) have arrived.
    bool WaitCompletions(std::size_t count, const QString& key = {}, int timeoutMs = 60000) const;

    std::vector<ReadEvent> events;
};

// Points TMPDIR, where file reads put their files, at a folder while it lives.
class TempFolderOverride {
public:
    explicit TempFolderOverride(const QString& folder);
    ~TempFolderOverride();

private:
    QByteArray m_old;
    bool m_had;
};

class ReadFixture : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

protected:
    static QString Url(const std::string& path) { return QString::fromStdString(s_nginx->Url(path)); }
    static QString LocalPath(const std::string& name) { return s_www->path() + "/" + QString::fromStdString(name); }
    static QImage TestPicture(); // what pic.png holds

    static constexpr std::size_t SmallSize = 3000;
    static constexpr std::size_t SlowSize = 4 << 20; // served at 32 KiB/s: pending for minutes
    static std::string s_small;                       // content of small.bin and slow/small.bin
    static std::unique_ptr<QTemporaryDir> s_www;
    static std::unique_ptr<NginxServer> s_nginx;
};

} // namespace lumo::test
