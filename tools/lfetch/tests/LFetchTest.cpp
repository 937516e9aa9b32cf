// lfetch end to end: the real program against nginx and local files, its lines and exit status.
#include "TestPeers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace lumo::test {
namespace {

struct ToolRun {
    // Stays -1 when the program did not finish within the wait or did not exit normally.
    int status = -1;
    QStringList lines; // standard output
    QString err;
};

class LFetchTest : public ::testing::Test {
protected:
    // Shared by every test in the suite: 200000 bytes of seed-7 content and a 40x30 PNG in a
    // temporary folder, served by one nginx.
    static void SetUpTestSuite()
    {
        s_www = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_www->isValid());
        s_content = MakeContent(200000, 7);
        WriteFile(s_www->path().toStdString() + "/data.bin", s_content);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(s_www->path() + "/pic.png"));
        s_nginx = std::make_unique<NginxServer>(s_www->path().toStdString());
        ASSERT_TRUE(s_nginx->Start()) << s_nginx->Log();
    }
    static void TearDownTestSuite()
    {
        // nginx is stopped before the folder it serves is removed.
        s_nginx.reset();
        s_www.reset();
    }
    static QString Url(const std::string& path) { return QString::fromStdString(s_nginx->Url(path)); }

    static ToolRun Fetch(const QStringList& args)
    {
        QProcess process;
        // LFETCH_PATH is the built program. On a timeout the run comes back with status -1 and no
        // lines or error text.
        process.start(LFETCH_PATH, args);
        ToolRun run;
        if (!process.waitForFinished(120000))
            return run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Empty lines are dropped, so the final newline does not add an element.
        run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    // The completion lines (those with a status number rather than "progress").
    static QList<QStringList> Completions(const ToolRun& run)
    {
        QList<QStringList> out;
        for (const QString& line : run.lines) {
            const QStringList fields = line.split('\t');
            // A completion's fourth field is "CODE STATUS"; a progress line's is "progress".
            if (fields.size() >= 4 && fields[3] != "progress")
                out.append(fields);
        }
        return out;
    }

    static inline std::string s_content;
    static inline std::unique_ptr<QTemporaryDir> s_www;
    static inline std::unique_ptr<NginxServer> s_nginx;
};

TEST_F(LFetchTest, EachKindPrintsWhatItRead)
{
    const QString sha = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(s_content), QCryptographicHash::Sha256).toHex());
    // The cases cover every --as kind, over http, a plain local path and a file: URL.
    const struct {
        const char* as;
        QString address;
        QString detail; // empty: the file's path, checked by content
    } cases[] = {
        {"file", Url("/data.bin"), {}},
        {"bytes", Url("/data.bin"), QString("200000 sha256 ") + sha},
        {"bytes", s_www->path() + "/data.bin", QString("200000 sha256 ") + sha},
        {"picture", Url("/pic.png"), "40x30"},
        {"picture16", "file://" + s_www->path() + "/pic.png", "40x30"},
        {"picture32", Url("/pic.png"), "40x30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.as) + " " + c.address.toStdString());
        // -q leaves only the completion line.
        const ToolRun run = Fetch({"--as", c.as, "-q", c.address});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        ASSERT_EQ(run.lines.size(), 1);
        const QStringList fields = run.lines[0].split('\t');
        // Key, type, read/max, status and detail.
        ASSERT_EQ(fields.size(), 5) << run.lines[0].toStdString();
        EXPECT_EQ(fields[0], c.address); // the address is the key
        EXPECT_EQ(fields[3], "0 OK");
        // The expected size is that of the file on disk: data.bin for file and bytes, pic.png for
        // pictures. The read and max counts must both equal it.
        const qint64 size = QFile(c.as == QString("file") || c.as == QString("bytes") ? s_www->path() + "/data.bin"
                                                                                      : s_www->path() + "/pic.png").size();
        EXPECT_EQ(fields[2], QString("%1/%1").arg(size));
        if (c.detail.isEmpty()) {
            // The test expects the file kind to print as type 1. lfetch leaves the file for the
            // caller, so the test compares its content and then removes it.
            EXPECT_EQ(fields[1], "1");
            EXPECT_EQ(ReadFile(fields[4].toStdString()), s_content);
            QFile::remove(fields[4]);
        } else {
            EXPECT_EQ(fields[4], c.detail);
        }
    }
}

TEST_F(LFetchTest, SeveralAddressesWithKeysProgressAndAFailure)
{
    // Three addresses with --key K become K1, K2 and K3. The missing one gives a 404 and exit
    // status 1. The --data text is passed but not checked.
    const ToolRun run = Fetch({"--as", "bytes", "--key", "K", "--data", "ignored", Url("/data.bin"), Url("/missing"),
                           Url("/pic.png")});
    EXPECT_EQ(run.status, 1);
    const QList<QStringList> done = Completions(run);
    ASSERT_EQ(done.size(), 3);
    // Completions of concurrent reads can come in any order, so they are indexed by key.
    QMap<QString, QStringList> byKey;
    for (const QStringList& fields : done)
        byKey[fields[0]] = fields;
    EXPECT_EQ(byKey.keys(), (QStringList{"K1", "K2", "K3"}));
    EXPECT_EQ(byKey["K1"][3], "0 OK");
    EXPECT_EQ(byKey["K2"][3], "404 Not Found");
    // A failed read has no detail field.
    EXPECT_EQ(byKey["K2"].size(), 4);
    // pic.png read as bytes, so its detail is its length followed by its hash.
    EXPECT_TRUE(byKey["K3"][4].startsWith(QString::number(QFile(s_www->path() + "/pic.png").size()) + " sha256 "));
    // Progress lines come before the completion of their key, with growing counts.
    bool sawProgress = false;
    qint64 last = 0;
    // K1's progress counts must never go down.
    for (const QString& line : run.lines) {
        const QStringList fields = line.split('\t');
        if (fields[0] == "K1" && fields[3] == "progress") {
            sawProgress = true;
            const qint64 read = fields[2].section('/', 0, 0).toLongLong();
            EXPECT_GE(read, last);
            last = read;
        }
    }
    EXPECT_TRUE(sawProgress);
}

TEST_F(LFetchTest, RefusedReadsFailTheRun)
{
    // The same address twice is the same key and type: the second is refused, the first still runs.
    const ToolRun twice = Fetch({"-q", "--as", "bytes", Url("/data.bin"), Url("/data.bin")});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(Completions(twice).size(), 1);
    EXPECT_TRUE(twice.err.contains("refused"));
    // The ftp scheme is refused, so there is no accepted read and no output line.
    const ToolRun scheme = Fetch({"ftp://127.0.0.1/data.bin"});
    EXPECT_EQ(scheme.status, 1);
    EXPECT_TRUE(scheme.lines.isEmpty());
}

TEST_F(LFetchTest, UsageErrors)
{
    // In order: no address, --as without a value, an unknown kind, --key without a value, a blank
    // key, --data without a value, and an unknown option.
    const QStringList usages[] = {{}, {"--as"}, {"--as", "movie", "x"}, {"--key"}, {"--key", " ", "x"}, {"--data"},
                                  {"--bogus", "x"}};
    for (const QStringList& args : usages) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolRun run = Fetch(args);
        EXPECT_EQ(run.status, 64);
        EXPECT_TRUE(run.lines.isEmpty());
        // Usage errors print the usage text to standard error; --help prints it to standard output
        // with status 0.
        EXPECT_TRUE(run.err.contains("lfetch [--as"));
    }
    const ToolRun help = Fetch({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.lines.join('\n').contains("lfetch [--as"));
}

} // namespace
} // namespace lumo::test
