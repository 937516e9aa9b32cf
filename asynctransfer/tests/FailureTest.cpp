// Every accepted read that fails still ends in exactly one FileReadComplete, with a null value and
// a status that says why, and leaves nothing pending and no file behind.
#include "ReadFixture.h"
#include "ctlAsyncTransfer.h"

#include <QDir>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumo::test {
namespace {

class FailureTest : public ReadFixture {};

TEST_F(FailureTest, EveryFailureKindCompletesOnceWithItsStatus)
{
    ScriptedServer silent; // accepts, reads the request, never answers
    ASSERT_TRUE(silent.Listen());
    silent.Enqueue(ScriptedResponse{"", {}, true, false});
    ScriptedServer dripping; // a body of a byte every 100 ms: never idle, far too slow
    ASSERT_TRUE(dripping.Listen());
    ScriptedResponse drip;
    drip.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    drip.stream = "x";
    drip.dripMs = 100;
    dripping.Enqueue(drip);
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // A file where the temporary folder should be (a missing folder would make Qt use "/").
    const QString unwritable = temp.path() + "/not-a-folder";
    WriteFile(unwritable.toStdString(), "x");

    struct Case {
        const char* what;
        QString target;
        int type;
        int status;                                    // expected StatusCode
        std::function<void(ctlAsyncTransfer&)> setup;  // limits of the control for this case
        QString tempFolder;                            // TMPDIR for this case, when set
    };
    const Case cases[] = {
        {"404", Url("/missing.bin"), dftFile, 404, {}, {}},
        {"404 in memory", Url("/missing.bin"), dftByteArray, 404, {}, {}},
        {"connection refused", "http://127.0.0.1:" + QString::number(FreePort()) + "/x", dftByteArray,
         -int(QNetworkReply::ConnectionRefusedError), {}, {}},
        {"unknown host", "http://no-such-host.invalid/x", dftFile, -int(QNetworkReply::HostNotFoundError), {}, {}},
        {"missing local file", LocalPath("missing.bin"), dftByteArray, -int(QNetworkReply::ContentNotFoundError), {}, {}},
        {"missing file: address", QUrl::fromLocalFile(LocalPath("missing.png")).toString(), dftPicture,
         -int(QNetworkReply::ContentNotFoundError), {}, {}},
        {"corrupt picture", Url("/corrupt.png"), dftPicture, arfUndecodablePicture, {}, {}},
        {"data is no picture", LocalPath("small.bin"), dftPicture32, arfUndecodablePicture, {}, {}},
        {"too large, length known", Url("/small.bin"), dftByteArray, arfTooLarge,
         [](ctlAsyncTransfer& c) { c.SetMemoryLimit(1000); }, {}},
        {"too large, local file", LocalPath("small.bin"), dftByteArray, arfTooLarge,
         [](ctlAsyncTransfer& c) { c.SetMemoryLimit(1000); }, {}},
        {"picture too large", Url("/pic.png"), dftPicture, arfTooLarge, [](ctlAsyncTransfer& c) { c.SetMemoryLimit(10); }, {}},
        {"silent server", QString::fromStdString(silent.Url("/x")), dftFile, arfTimedOut,
         [](ctlAsyncTransfer& c) { c.SetReadTimeout(700); }, {}},
        {"dripping server", QString::fromStdString(dripping.Url("/x")), dftByteArray, arfTimedOut,
         [](ctlAsyncTransfer& c) { c.SetReadTimeout(700); }, {}},
        {"redirect loop", Url("/loop"), dftByteArray, -int(QNetworkReply::TooManyRedirectsError), {}, {}},
        {"temporary file cannot be made", Url("/small.bin"), dftFile, arfWriteFailed, {}, unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<TempFolderOverride> tempFolder;
        if (!c.tempFolder.isEmpty())
            tempFolder.emplace(c.tempFolder);
        ctlAsyncTransfer control;
        EventLog log;
        log.Listen(control);
        if (c.setup)
            c.setup(control);
        ASSERT_TRUE(control.DownloadFile("f", c.target, c.type, "mine"));
        EXPECT_TRUE(log.events.empty());
        ASSERT_TRUE(log.WaitCompletions(1));
        WaitUntil([] { return false; }, 200); // a second completion would show now
        const auto done = log.Completions();
        ASSERT_EQ(done.size(), 1u);
        const AsyncProperty& record = done[0].record;
        EXPECT_EQ(record.StatusCode, c.status) << record.Status.toStdString();
        EXPECT_FALSE(record.Status.isEmpty());
        EXPECT_NE(record.Status, "OK");
        EXPECT_TRUE(record.Value.isNull());
        EXPECT_EQ(done[0].data, "mine");
        EXPECT_EQ(done[0].key, "f");
        EXPECT_EQ(done[0].type, c.type);
        EXPECT_TRUE(control.PendingNames().isEmpty());
    }
}

// A failure after some of the body has been written removes the partial file.
TEST_F(FailureTest, TimeoutInMidTransferRemovesThePartialFile)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ScriptedServer stalling; // sends the header and part of the body, then nothing
    ASSERT_TRUE(stalling.Listen());
    stalling.Enqueue(ScriptedResponse{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'), {}, false, false});
    TempFolderOverride tempFolder(temp.path());
    ctlAsyncTransfer control;
    control.SetReadTimeout(700);
    EventLog log;
    log.Listen(control);
    ASSERT_TRUE(control.DownloadFile("t", QString::fromStdString(stalling.Url("/x")), dftFile));
    ASSERT_TRUE(log.WaitCompletions(1));
    const AsyncProperty record = log.Completions()[0].record;
    EXPECT_EQ(record.StatusCode, arfTimedOut);
    EXPECT_EQ(record.BytesRead, 5000);
    EXPECT_EQ(record.BytesMax, 100000);
    EXPECT_FALSE(log.Progress().empty());
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace lumo::test
