// clsAsyncTransfer: the thread's hidden control, the newest instance receiving every event, and
// AbortDownload.
#include "ReadFixture.h"
#include "clsAsyncTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>

namespace lumo::test {
namespace {

class ClassTest : public ReadFixture {};

TEST_F(ClassTest, EventsOfEveryInstanceReachTheNewest)
{
    clsAsyncTransfer first;
    EventLog firstLog;
    firstLog.Listen(first);
    ASSERT_TRUE(first.DownloadFile("one", Url("/slow/small.bin"), dftByteArray, "by first"));
    clsAsyncTransfer second;
    EventLog secondLog;
    secondLog.Listen(second);
    ASSERT_TRUE(second.DownloadFile("two", Url("/small.bin"), dftByteArray, "by second"));
    // One hidden control per thread: the same key and type is pending for both instances.
    EXPECT_FALSE(second.DownloadFile("one", Url("/small.bin"), dftByteArray, ""));
    ASSERT_TRUE(secondLog.WaitCompletions(2));
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(firstLog.events.empty());
    const auto one = secondLog.Completions("one");
    const auto two = secondLog.Completions("two");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(one[0].data, "by first");
    EXPECT_EQ(two[0].data, "by second");
    EXPECT_EQ(one[0].record.Value.toByteArray().toStdString(), s_small);
    for (const ReadEvent& event : secondLog.events)
        EXPECT_EQ(event.data, event.key == "one" ? "by first" : "by second");
}

// Each thread has its own hidden control and network access: a worker's read runs and reports on
// the worker, beside a read of the same key and type pending on the main thread.
TEST_F(ClassTest, EachThreadHasItsOwnHiddenControl)
{
    clsAsyncTransfer onMain;
    EventLog mainLog;
    mainLog.Listen(onMain);
    ASSERT_TRUE(onMain.DownloadFile("w", Url("/slow/big.bin"), dftByteArray, ""));
    const QString url = Url("/small.bin");
    bool accepted = false;
    bool reportedOnWorker = false;
    QByteArray value;
    QThread* workerThread = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QEventLoop loop;
        clsAsyncTransfer transfer;
        QObject::connect(&transfer, &clsAsyncTransfer::FileReadComplete, [&](const QString&, int, AsyncProperty& record, const QString&) {
            reportedOnWorker = QThread::currentThread() == workerThread;
            value = record.Value.toByteArray();
            loop.quit();
        });
        accepted = transfer.DownloadFile("w", url, dftByteArray, "");
        if (accepted)
            loop.exec();
    }));
    workerThread = worker.get();
    worker->start();
    ASSERT_TRUE(WaitUntil([&] { return worker->isFinished(); }, 60000));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(reportedOnWorker);
    EXPECT_EQ(value.toStdString(), s_small);
    EXPECT_TRUE(mainLog.Completions().empty());
    onMain.AbortDownload("w");
}

TEST_F(ClassTest, RefusalsReachTheCaller)
{
    clsAsyncTransfer transfer;
    EXPECT_FALSE(transfer.DownloadFile("k", Url("/small.bin"), 0, ""));
    EXPECT_FALSE(transfer.DownloadFile("k", Url("/small.bin"), 6, ""));
    EXPECT_FALSE(transfer.DownloadFile("a|b", Url("/small.bin"), dftFile, ""));
    EXPECT_FALSE(transfer.DownloadFile("k", "ftp://127.0.0.1/small.bin", dftFile, ""));
}

// An error that the receiver's handler raises stops at the relay; the next read still works.
TEST_F(ClassTest, AnErrorOfTheHandlerIsIgnored)
{
    clsAsyncTransfer transfer;
    int completions = 0;
    QObject::connect(&transfer, &clsAsyncTransfer::FileReadComplete, [&](const QString&, int, AsyncProperty&, const QString&) {
        ++completions;
        throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(transfer.DownloadFile("e", Url("/small.bin"), dftByteArray, ""));
    ASSERT_TRUE(WaitUntil([&] { return completions == 1; }, 60000));
    ASSERT_TRUE(transfer.DownloadFile("e", Url("/small.bin"), dftByteArray, ""));
    ASSERT_TRUE(WaitUntil([&] { return completions == 2; }, 60000));
}

TEST_F(ClassTest, AbortInMidTransfer)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TempFolderOverride tempFolder(temp.path());
    clsAsyncTransfer transfer;
    EventLog log;
    log.Listen(transfer);
    std::vector<QString> aborted;
    QObject::connect(&transfer, &clsAsyncTransfer::FileReadAborted, [&](const QString& key) { aborted.push_back(key); });
    ASSERT_TRUE(transfer.DownloadFile("big", Url("/slow/big.bin"), dftFile, "d"));
    ASSERT_TRUE(WaitUntil([&] { return !log.Progress().empty(); }, 60000));
    EXPECT_LE(QDir(temp.path()).entryList(QDir::Files).size(), 1); // none where it stays unnamed until done
    transfer.AbortDownload("big");
    EXPECT_EQ(aborted, std::vector<QString>{"big"}) << "raised before AbortDownload returns";
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
    const std::size_t eventsAtAbort = log.events.size();
    WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(log.events.size(), eventsAtAbort);
    // Accepted again, and completes.
    ASSERT_TRUE(transfer.DownloadFile("big", Url("/small.bin"), dftFile, "again"));
    ASSERT_TRUE(log.WaitCompletions(1));
    const ReadEvent done = log.Completions()[0];
    EXPECT_EQ(done.data, "again");
    EXPECT_EQ(QFileInfo(done.record.Value.toString()).dir(), QDir(temp.path()));
    EXPECT_EQ(ReadFile(done.record.Value.toString().toStdString()), s_small);
    QFile::remove(done.record.Value.toString());
    // With nothing pending the abort is still reported, and nothing is raised to the caller.
    EXPECT_NO_THROW(transfer.AbortDownload("nothing"));
    EXPECT_EQ(aborted.back(), "nothing");
}

} // namespace
} // namespace lumo::test
