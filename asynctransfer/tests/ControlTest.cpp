// ctlAsyncTransfer against nginx, file: addresses and local paths: what each kind of read
// delivers, the read names and their refusals, and cancelling.
#include "ReadFixture.h"
#include "ctlAsyncTransfer.h"
#include "LumoError.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

namespace lumo::test {
namespace {

// Every test gets a fresh control whose signals are recorded from the moment it exists; the nginx
// server is shared across the suite.
class ControlTest : public ReadFixture {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        // The base SetUp runs first so a stopped server fails the test early, and connecting here
        // means the log sees every event of every read.
        log.Listen(control);
    }
    ctlAsyncTransfer control;
    EventLog log;
};

// Each kind against each kind of target: the value, BytesRead never going down, strData in every
// event, the read name, and no event from inside DownloadFile.
TEST_F(ControlTest, EveryKindFromEveryKindOfTarget)
{
    // The PNG is read as three picture types so each conversion is checked; the JPEG is read only
    // as dftPicture, and its pixels are never compared because JPEG is lossy.
    const struct {
        const char* name;
        int type;
    } kinds[] = {{"small.bin", dftFile}, {"small.bin", dftByteArray}, {"pic.png", dftPicture},
                 {"pic.jpg", dftPicture}, {"pic.png", dftPicture16}, {"pic.png", dftPicture32}};
    for (const auto& kind : kinds) {
        // The same file is reached three ways: over HTTP from nginx, as a file: URL, and as a
        // plain local path; all three must give the same results.
        const QString targets[] = {Url(std::string("/") + kind.name),
                                   QUrl::fromLocalFile(LocalPath(kind.name)).toString(), LocalPath(kind.name)};
        for (const QString& target : targets) {
            SCOPED_TRACE(target.toStdString() + " as type " + std::to_string(kind.type));
            // Cleared for each target so the checks below see only this read's events.
            log.events.clear();
            // The data differs for each target, so an event left over from an earlier read would
            // fail the equality check in the loop below.
            const QString data = "tag of " + target;
            ASSERT_TRUE(control.DownloadFile("k", target, kind.type, data));
            // DownloadFile must only start the read: no progress or completion may be emitted
            // before it returns.
            EXPECT_TRUE(log.events.empty()) << "an event from inside DownloadFile";
            ASSERT_TRUE(log.WaitCompletions(1));
            const auto done = log.Completions();
            ASSERT_EQ(done.size(), 1u);
            const AsyncProperty& record = done[0].record;
            EXPECT_EQ(done[0].key, "k");
            EXPECT_EQ(done[0].type, kind.type);
            // The read name is the trimmed key, a bar and the type number, for example "abc|1" for
            // a dftFile read.
            EXPECT_EQ(record.PropertyName, "k|" + QString::number(kind.type));
            EXPECT_EQ(record.StatusCode, 0) << record.Status.toStdString();
            EXPECT_EQ(record.Status, "OK");
            EXPECT_EQ(record.Target, target);
            // Sizes come from the file on disk, so after completion BytesRead and BytesMax must
            // both equal its length.
            const qint64 size = QFile(LocalPath(kind.name)).size();
            EXPECT_EQ(record.BytesRead, size);
            EXPECT_EQ(record.BytesMax, size);
            // Across all events, completion included, BytesRead may stay the same but must never
            // go down.
            qint64 last = 0;
            EXPECT_FALSE(log.Progress().empty());
            for (const ReadEvent& event : log.events) {
                EXPECT_EQ(event.data, data);
                EXPECT_GE(event.record.BytesRead, last);
                last = event.record.BytesRead;
            }
            // A dftFile read delivers the path of a temporary file holding the body; the test
            // deletes it so no files are left behind.
            if (kind.type == dftFile) {
                const QString path = record.Value.toString();
                EXPECT_EQ(ReadFile(path.toStdString()), s_small);
                QFile::remove(path);
            } else if (kind.type == dftByteArray) {
                EXPECT_EQ(record.Value.toByteArray().toStdString(), s_small);
            } else {
                const QImage image = record.Value.value<QImage>();
                EXPECT_EQ(image.size(), TestPicture().size());
                if (kind.type == dftPicture16) {
                    EXPECT_EQ(image.format(), QImage::Format_RGB16);
                } else if (kind.type == dftPicture32) {
                    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
                } else if (QString(kind.name).endsWith(".png")) {
                    // Converting to ARGB32 first makes the comparison independent of the decoded
                    // format; at (10, 20) both must be qRgba(40, 100, 128, 255).
                    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32).pixel(10, 20), TestPicture().pixel(10, 20));
                }
            }
            // Once its completion has arrived, the read's name is no longer pending.
            EXPECT_TRUE(control.PendingNames().isEmpty());
        }
    }
}

// /moved-twice answers 301 to /moved, which answers 302 to /small.bin; Target must still hold the
// address first asked for.
TEST_F(ControlTest, RedirectsAreFollowed)
{
    ASSERT_TRUE(control.DownloadFile("r", Url("/moved-twice"), dftByteArray));
    ASSERT_TRUE(log.WaitCompletions(1));
    const AsyncProperty record = log.Completions()[0].record;
    EXPECT_EQ(record.StatusCode, 0) << record.Status.toStdString();
    EXPECT_EQ(record.Value.toByteArray().toStdString(), s_small);
    EXPECT_EQ(record.Target, Url("/moved-twice"));
}

TEST_F(ControlTest, KeyIsTrimmedOfSpaces)
{
    ASSERT_TRUE(control.DownloadFile("  abc  ", Url("/small.bin"), dftFile));
    // The name is taken straight after the call, before completion, and uses the trimmed key
    // "abc".
    EXPECT_EQ(control.PendingNames(), QStringList{"abc|1"});
    ASSERT_TRUE(log.WaitCompletions(1));
    const ReadEvent done = log.Completions()[0];
    EXPECT_EQ(done.key, "abc");
    EXPECT_EQ(done.record.PropertyName, "abc|1");
    QFile::remove(done.record.Value.toString());
}

// Refused starts: type numbers 0 and 6, empty and all-space keys, keys containing the bar that
// separates key from type, and ftp and gopher addresses.
TEST_F(ControlTest, RefusedStartsLeaveNothingPending)
{
    const struct {
        const char* key;
        const char* target;
        int type;
    } refused[] = {
        {"k", "/small.bin", 0},          {"k", "/small.bin", 6},       {"", "/small.bin", dftFile},
        {"   ", "/small.bin", dftFile},  {"a|b", "/small.bin", dftFile}, {"|", "/small.bin", dftByteArray},
        {"k", "ftp://127.0.0.1/x", dftFile}, {"k", "gopher://127.0.0.1/x", dftByteArray},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.key) + " " + c.target + " " + std::to_string(c.type));
        // Paths starting with a slash become nginx URLs; full addresses are passed on unchanged.
        const QString target = QString(c.target).startsWith('/') ? Url(c.target) : QString(c.target);
        EXPECT_FALSE(control.DownloadFile(c.key, target, c.type));
        EXPECT_TRUE(control.PendingNames().isEmpty());
    }
    // Nothing was started: a later read of the same key is the only one to complete.
    ASSERT_TRUE(control.DownloadFile("k", Url("/small.bin"), dftByteArray));
    ASSERT_TRUE(log.WaitCompletions(1));
    // The predicate never holds, so this is a fixed 300 ms wait that gives any late completion
    // from a refused start time to be logged.
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(log.Completions().size(), 1u);
}

TEST_F(ControlTest, SameKeyAndTypeRefusedWhilePendingAcceptedAfterCompletion)
{
    // /slow/ is rate-limited, so the first read is still pending while the duplicates below are
    // tried.
    ASSERT_TRUE(control.DownloadFile("same", Url("/slow/small.bin"), dftByteArray));
    EXPECT_FALSE(control.DownloadFile("same", Url("/small.bin"), dftByteArray));
    // The key is trimmed and compared without case, so " SAME " collides with "same".
    EXPECT_FALSE(control.DownloadFile(" SAME ", Url("/small.bin"), dftByteArray)) << "names compare without case";
    // The completion handler may start the same key and type again.
    bool restarted = false;
    // The restarted flag makes the handler start a second read only once; without it, every
    // completion would start another.
    QObject::connect(&control, &ctlAsyncTransfer::FileReadComplete, [&](const QString& key, int type, AsyncProperty&, const QString&) {
        if (!restarted && key == "same" && type == dftByteArray)
            restarted = control.DownloadFile("same", Url("/small.bin"), dftByteArray, "second");
    });
    ASSERT_TRUE(log.WaitCompletions(2, "same"));
    EXPECT_TRUE(restarted);
    const auto done = log.Completions("same");
    // The first read passed no data argument, so its data arrives empty.
    EXPECT_EQ(done[0].data, "");
    EXPECT_EQ(done[1].data, "second");
    for (const ReadEvent& event : done)
        EXPECT_EQ(event.record.Value.toByteArray().toStdString(), s_small);
}

TEST_F(ControlTest, SameKeyAsFileAndByteArrayAtOnce)
{
    // A key may have one pending read per type: the file read and the byte-array read of "both"
    // run side by side under two names.
    ASSERT_TRUE(control.DownloadFile("both", Url("/slow/small.bin"), dftFile, "as file"));
    ASSERT_TRUE(control.DownloadFile("both", Url("/slow/small.bin"), dftByteArray, "as bytes"));
    EXPECT_EQ(control.PendingNames().size(), 2);
    ASSERT_TRUE(log.WaitCompletions(2, "both"));
    const auto file = log.Completions("both", dftFile);
    const auto bytes = log.Completions("both", dftByteArray);
    ASSERT_EQ(file.size(), 1u);
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(file[0].data, "as file");
    EXPECT_EQ(bytes[0].data, "as bytes");
    EXPECT_EQ(ReadFile(file[0].record.Value.toString().toStdString()), s_small);
    EXPECT_EQ(bytes[0].record.Value.toByteArray().toStdString(), s_small);
    QFile::remove(file[0].record.Value.toString());
}

TEST_F(ControlTest, FiftyReadsAtOnce)
{
    const int types[] = {dftFile, dftByteArray, dftPicture, dftPicture32};
    const char* names[] = {"/small.bin", "/small.bin", "/pic.png", "/pic.jpg"};
    // Fifty reads cycle through four type and file pairs, keyed n0 to n49 with the index as data,
    // so each completion can be traced back to its start.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(control.DownloadFile("n" + QString::number(i), Url(names[i % 4]), types[i % 4], QString::number(i)));
    // The 120 s limit allows for all fifty reads running at once.
    ASSERT_TRUE(log.WaitCompletions(50, {}, 120000));
    WaitUntil([] { return false; }, 300);
    const auto done = log.Completions();
    ASSERT_EQ(done.size(), 50u);
    std::vector<int> seen(50, 0);
    for (const ReadEvent& event : done) {
        // The key "n17" gives mid(1) == "17", so index 17.
        const int i = event.key.mid(1).toInt();
        ++seen[i];
        EXPECT_EQ(event.data, QString::number(i));
        EXPECT_EQ(event.type, types[i % 4]);
        EXPECT_EQ(event.record.StatusCode, 0) << event.record.Status.toStdString();
        EXPECT_FALSE(event.record.Value.isNull());
        if (event.type == dftFile)
            QFile::remove(event.record.Value.toString());
    }
    // Each index must have completed exactly once: no lost and no doubled completions.
    EXPECT_EQ(seen, std::vector<int>(50, 1));
}

// Reads of the rate-limited file write their temporary files into a folder of the test's own.
class CancelTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        // TMPDIR points at this test's folder, so TempFiles sees every temporary file a dftFile
        // read creates.
        tempFolder = std::make_unique<TempFolderOverride>(temp.path());
    }
    // TMPDIR is restored here, while temp still exists.
    void TearDown() override { tempFolder.reset(); }
    QStringList TempFiles() const { return QDir(temp.path()).entryList(QDir::Files); }

    QTemporaryDir temp;
    std::unique_ptr<TempFolderOverride> tempFolder;
};

// The requests for the rate-limited file that nginx has finished (it logs a request when it ends).
std::vector<NginxServer::Request> BigFileRequests(const NginxServer& nginx)
{
    // nginx logs a request only when it ends, so this lists finished requests for the big file.
    std::vector<NginxServer::Request> out;
    for (const NginxServer::Request& request : nginx.Requests())
        if (request.request.find("/slow/big.bin") != std::string::npos)
            out.push_back(request);
    return out;
}

TEST_F(CancelTest, CancelInMidTransferStopsEveryTypeOfTheKey)
{
    // Counted before starting, so big-file requests from earlier tests are left out of the checks.
    const std::size_t endedBefore = BigFileRequests(*s_nginx).size();
    ASSERT_TRUE(control.DownloadFile("slow", Url("/slow/big.bin"), dftFile));
    ASSERT_TRUE(control.DownloadFile("slow", Url("/slow/big.bin"), dftByteArray));
    ASSERT_TRUE(control.DownloadFile("other", Url("/slow/big.bin"), dftByteArray));
    // Both reads of "slow" must have reported progress, so the cancel below happens in
    // mid-transfer.
    ASSERT_TRUE(WaitUntil([&] { return !log.Progress("slow", dftFile).empty() && !log.Progress("slow", dftByteArray).empty(); }, 60000));
    EXPECT_LE(TempFiles().size(), 1); // none where the system keeps it unnamed until done
    // CancelAsyncRead takes a key, trims it, and stops every type pending under it.
    EXPECT_TRUE(control.CancelAsyncRead(" slow ").isNull());
    // "other|5" shows the byte-array type is number 5, and that only the other key is still
    // pending.
    EXPECT_EQ(control.PendingNames(), QStringList{"other|5"});
    EXPECT_TRUE(TempFiles().isEmpty());
    // The other read goes on; nothing more of the cancelled ones arrives meanwhile.
    const std::size_t eventsAtCancel = log.events.size();
    auto otherRead = [&] {
        const auto progress = log.Progress("other");
        return progress.empty() ? qint64(0) : progress.back().record.BytesRead;
    };
    const qint64 otherAtCancel = otherRead();
    // 64 KiB more at 32 KiB/s is about two seconds of further transfer, which shows the other read
    // is still going.
    ASSERT_TRUE(WaitUntil([&] { return otherRead() > otherAtCancel + 65536; }, 60000));
    for (std::size_t i = eventsAtCancel; i < log.events.size(); ++i)
        EXPECT_EQ(log.events[i].key, "other");
    EXPECT_TRUE(log.Completions().empty());
    // The two cancelled requests were really stopped: nginx ended them short, while the other goes on.
    ASSERT_TRUE(WaitUntil([&] { return BigFileRequests(*s_nginx).size() >= endedBefore + 2; }, 60000));
    for (std::size_t i = endedBefore; i < BigFileRequests(*s_nginx).size(); ++i)
        EXPECT_LT(BigFileRequests(*s_nginx)[i].bodyBytes, long(SlowSize));
    EXPECT_EQ(control.PendingNames(), QStringList{"other|5"});
    // Stops the remaining read so it does not run on for minutes.
    control.CancelAsyncRead("other");
    // Both names are free again.
    EXPECT_TRUE(control.DownloadFile("slow", Url("/small.bin"), dftFile));
    EXPECT_TRUE(control.DownloadFile("slow", Url("/small.bin"), dftByteArray));
    ASSERT_TRUE(log.WaitCompletions(2, "slow"));
    for (const ReadEvent& event : log.Completions("slow"))
        EXPECT_EQ(event.record.StatusCode, 0);
}

TEST_F(CancelTest, CancelFromInsideAProgressHandler)
{
    // Connected after the log, and Qt calls slots in connection order, so the log records the
    // first progress event before this handler cancels.
    QObject::connect(&control, &ctlAsyncTransfer::FileReadProgress, [&](const QString& key, int, AsyncProperty&, const QString&) {
        control.CancelAsyncRead(key);
    });
    ASSERT_TRUE(control.DownloadFile("self", Url("/slow/big.bin"), dftFile));
    ASSERT_TRUE(WaitUntil([&] { return !log.Progress().empty(); }, 60000));
    // A fixed 1 s wait; exactly one event in total shows that nothing, not even a completion,
    // followed the cancel.
    WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_TRUE(control.PendingNames().isEmpty());
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(CancelTest, CancelOfAKeyWithNothingPendingRaises)
{
    try {
        control.CancelAsyncRead("nothing");
        FAIL() << "no error";
    } catch (const LumoError& error) {
        // Cancelling a key with nothing pending throws LumoError number 5.
        EXPECT_EQ(error.Number(), 5);
    }
    // The name of a read is not its key.
    ASSERT_TRUE(control.DownloadFile("k", Url("/slow/big.bin"), dftByteArray));
    // "k|5" is a read name, not a key, so nothing matches it; "K" matches "k" because keys compare
    // without case.
    EXPECT_THROW(control.CancelAsyncRead("k|5"), LumoError);
    EXPECT_NO_THROW(control.CancelAsyncRead("K"));
}

TEST_F(CancelTest, DestroyingTheControlStopsItsReads)
{
    auto doomed = std::make_unique<ctlAsyncTransfer>();
    EventLog doomedLog;
    doomedLog.Listen(*doomed);
    ASSERT_TRUE(doomed->DownloadFile("d", Url("/slow/big.bin"), dftFile));
    ASSERT_TRUE(WaitUntil([&] { return !doomedLog.Progress().empty(); }, 60000));
    // Destroying the control while its file read is in progress must delete the temporary file
    // straight away.
    doomed.reset();
    EXPECT_TRUE(TempFiles().isEmpty());
    // A short wait while doomedLog still exists, so any event arriving after destruction would go
    // to a live object.
    WaitUntil([] { return false; }, 300);
}

} // namespace
} // namespace lumo::test
