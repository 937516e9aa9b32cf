// The receiving rules without a socket: the same bytes, cut anywhere, give the same header, the
// same body and the same outcome; the outcome decision as a table; the memory body held once.
#include "MemoryBodySink.h"
#include "ResponseReceiver.h"
#include "TestPeers.h"
#include "TransferOutcome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace lumo;

namespace {

struct Received {
    std::optional<std::string> failure; // ended while arriving
    std::int16_t status = 0;
    std::string header;
    Outcome outcome = Outcome::FailWithBody;
    std::string body; // memory body or error text source; file content in file mode
};

// Plays `response` in the pieces cut at `cuts` and finishes it as the control does at the close.
Received Receive(const std::string& response, const std::vector<std::size_t>& cuts, bool toFile,
                 const std::string& file = {}, const std::string& byteStart = {})
{
    ResponseReceiver receiver({toFile, file, byteStart});
    Received out;
    std::size_t from = 0;
    std::vector<std::size_t> bounds = cuts;
    bounds.push_back(response.size());
    for (std::size_t to : bounds) {
        const auto arrival =
            receiver.Feed(reinterpret_cast<const std::uint8_t*>(response.data() + from), to - from);
        from = to;
        if (arrival.failure) {
            out.failure = arrival.failure;
            return out;
        }
    }
    ResponseReceiver::Finished done = receiver.Finish();
    out.status = done.status;
    out.header = done.header;
    out.outcome = DecideOutcome(done.status, done.body);
    out.body = toFile && out.outcome == Outcome::CompleteFile ? test::ReadFile(file) : receiver.TakeBodyText();
    return out;
}

// Whole, every cut within four bytes of the first CR LF CR LF or LF LF, and random partitions.
std::vector<std::pair<std::string, std::vector<std::size_t>>> Partitions(const std::string& response)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out{{"whole", {}}};
    for (std::string_view separator : {"\r\n\r\n", "\n\n", "\r\n\r"}) {
        const std::size_t at = response.find(separator);
        if (at == std::string::npos)
            continue;
        for (std::size_t cut = at > 4 ? at - 4 : 1; cut <= at + 8 && cut < response.size(); ++cut)
            out.push_back({"cut at " + std::to_string(cut), {cut}});
    }
    for (std::uint32_t seed = 1; seed <= 30; ++seed)
        out.push_back({"random seed " + std::to_string(seed),
                       test::RandomCuts(response.size(), 2 + static_cast<int>(seed % 9), seed)});
    return out;
}

std::string Answer(const std::string& head, const std::string& body) { return "HTTP/1.1 " + head + "\r\n\r\n" + body; }

TEST(ResponseReceiver, SameBytesSameResultUnderEveryPartition)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::string response;
        bool toFile;
        std::string before; // the file's content first; ByteStart = its length when not empty
        Outcome outcome;
        std::string body; // delivered body or file content; the failure text when failing early
        std::int16_t status;
    } cases[] = {
        {"text", Answer("200 OK\r\nContent-Length: 5", "hello"), false, "", Outcome::CompleteText, "hello", 200},
        {"image", Answer("200 OK\r\nContent-Type: image/png", "\x89PNG"), false, "", Outcome::CompleteImage, "\x89PNG", 200},
        {"body holding a blank line", Answer("200 OK", "a\r\n\r\nb\n\nc"), false, "", Outcome::CompleteText,
         "a\r\n\r\nb\n\nc", 200},
        {"chunked", Answer("200 OK\r\nTransfer-Encoding: chunked", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"), true, "",
         Outcome::CompleteFile, "abcde", 200},
        // The short separators end the header only at the close, however the bytes were cut.
        {"CR LF CR", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\rbody", false, "", Outcome::CompleteText, "body", 200},
        {"CR LF CR in file", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\rbody", true, "stale", Outcome::CompleteFile,
         "body", 200},
        {"LF LF", "HTTP/1.1 200 OK\nX: y\n\nbo\r\ndy", false, "", Outcome::CompleteText, "bo\r\ndy", 200},
        {"LF LF before a CR LF CR LF", "HTTP/1.1 200 OK\nX: y\n\n\r\n\r\nbody", false, "", Outcome::CompleteText,
         "body", 200},
        {"CR LF CR before a later CR LF CR LF", "HTTP/1.1 200 OK\r\n\rX\r\n\r\nbody", false, "",
         Outcome::CompleteText, "body", 200},
        {"short body", Answer("200 OK\r\nContent-Length: 9", "short"), false, "", Outcome::Aborted, "short", 200},
        {"error body", Answer("404 Not Found", "missing"), true, "", Outcome::FailWithBody, "missing", 404},
        // Resuming.
        {"206 where asked", Answer("206 Partial\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5", "67890"),
         true, "12345", Outcome::CompleteFile, "1234567890", 206},
        {"206 elsewhere", Answer("206 Partial\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10", "1234567890"),
         true, "12345", Outcome::Aborted, "Transfer aborted", 0},
        {"206 with an unreadable range", Answer("206 Partial\r\nContent-Range: lines 5-9/10", "67890"), true,
         "12345", Outcome::Aborted, "Transfer aborted", 0},
        {"416 for the whole file", Answer("416 Range Not Satisfiable\r\nContent-Range: bytes */5", "<html/>"), true,
         "12345", Outcome::CompleteFile, "12345", 416},
        {"416 for another length", Answer("416 Range Not Satisfiable\r\nContent-Range: bytes */9", "<html/>"), true,
         "12345", Outcome::FailWithBody, "<html/>", 416},
        {"416 without a range", Answer("416 Range Not Satisfiable", "<html/>"), true, "12345", Outcome::FailWithBody,
         "<html/>", 416},
    };
    int run = 0;
    for (const Case& c : cases) {
        for (const auto& [partition, cuts] : Partitions(c.response)) {
            SCOPED_TRACE(std::string(c.name) + " / " + partition);
            const std::string file = dir.filePath(QString::number(++run)).toStdString();
            if (c.toFile)
                test::WriteFile(file, c.before);
            const std::string byteStart = c.before.empty() ? "" : std::to_string(c.before.size());
            const Received got = Receive(c.response, cuts, c.toFile, file, byteStart);
            if (c.status == 0) {
                ASSERT_TRUE(got.failure.has_value());
                ASSERT_EQ(*got.failure, c.body);
                ASSERT_EQ(test::ReadFile(file), c.before) << "nothing is written";
                continue;
            }
            ASSERT_FALSE(got.failure.has_value()) << *got.failure;
            ASSERT_EQ(got.status, c.status);
            ASSERT_EQ(got.outcome, c.outcome);
            ASSERT_EQ(got.body, c.body);
        }
    }
}

TEST(ResponseReceiver, HeaderKeepsItsLinesWithoutTheBlankLine)
{
    const Received got = Receive(Answer("302 Found\r\nLocation: /x", "moved"), {3}, false);
    EXPECT_EQ(got.header, "HTTP/1.1 302 Found\r\nLocation: /x\r\n");
    EXPECT_EQ(got.outcome, Outcome::Redirect);
}

TEST(TransferOutcome, DecisionTable)
{
    auto facts = [](auto&& change) {
        BodyFacts f;
        change(f);
        return f;
    };
    struct Row {
        const char* name;
        std::int16_t status;
        BodyFacts body;
        Outcome outcome;
    } rows[] = {
        {"301", 301, {}, Outcome::Redirect},
        {"307", 307, {}, Outcome::Redirect},
        {"308 like 307", 308, {}, Outcome::Redirect},
        {"304 is no redirect", 304, {}, Outcome::FailWithBody},
        {"memory text", 200, {}, Outcome::CompleteText},
        {"memory image", 200, facts([](BodyFacts& f) { f.contentType = "image/gif"; }), Outcome::CompleteImage},
        {"memory application", 200, facts([](BodyFacts& f) { f.contentType = "application/x"; }),
         Outcome::CompleteApplication},
        {"memory short", 200, facts([](BodyFacts& f) { f.takenWhileArriving = true; f.contentLength = 9; f.bodyLength = 5; }),
         Outcome::Aborted},
        {"memory long", 200, facts([](BodyFacts& f) { f.takenWhileArriving = true; f.contentLength = 5; f.bodyLength = 9; }),
         Outcome::CompleteText},
        {"memory chunked cut short", 200, facts([](BodyFacts& f) { f.chunked = true; f.chunkComplete = false; }),
         Outcome::Aborted},
        {"memory 206", 206, {}, Outcome::FailWithBody},
        {"memory 416 stays an error", 416,
         facts([](BodyFacts& f) { f.rangeStart = 5; f.contentRange = ContentRange{-1, -1, 5, true}; }),
         Outcome::FailWithBody},
        {"file exact", 200, facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.contentLength = f.bodyLength = 7; }),
         Outcome::CompleteFile},
        {"file long", 200, facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.contentLength = 5; f.bodyLength = 7; }),
         Outcome::Aborted},
        {"file without length", 200, facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.bodyLength = 7; }),
         Outcome::CompleteFile},
        {"file write failure", 200,
         facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.failure = "No space left on device"; }),
         Outcome::FailWithMessage},
        {"file 206 joins", 206,
         facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.partStart = 5; f.contentLength = 5; f.bodyLength = 10; }),
         Outcome::CompleteFile},
        {"file 206 gap", 206,
         facts([](BodyFacts& f) { f.toFile = f.takenWhileArriving = true; f.partStart = 5; f.contentLength = 5; f.bodyLength = 12; }),
         Outcome::Aborted},
        {"file 206 at the close", 206, facts([](BodyFacts& f) { f.toFile = true; }), Outcome::Aborted},
        {"file 200 at the close, wrong length", 200,
         facts([](BodyFacts& f) { f.toFile = true; f.lengthAtClose = 4; f.bodyLength = 5; }), Outcome::Aborted},
        {"file 416, whole", 416,
         facts([](BodyFacts& f) { f.toFile = true; f.rangeStart = 5; f.contentRange = ContentRange{-1, -1, 5, true}; }),
         Outcome::CompleteFile},
        {"file 416, other length", 416,
         facts([](BodyFacts& f) { f.toFile = true; f.rangeStart = 5; f.contentRange = ContentRange{-1, -1, 6, true}; }),
         Outcome::FailWithBody},
        {"file 416 without a Range asked", 416,
         facts([](BodyFacts& f) { f.toFile = true; f.contentRange = ContentRange{-1, -1, 0, true}; }),
         Outcome::FailWithBody},
        {"file 404", 404, facts([](BodyFacts& f) { f.toFile = true; }), Outcome::FailWithBody},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecideOutcome(row.status, row.body), row.outcome) << row.name;
}

TEST(ResponseHeader, ContentRange)
{
    struct Case {
        const char* value;
        std::optional<ContentRange> range;
    } cases[] = {
        {"bytes 5-9/10", ContentRange{5, 9, 10, false}},
        {" bytes 0-0/*", ContentRange{0, 0, -1, false}},
        {"bytes */42", ContentRange{-1, -1, 42, true}},
        {"bytes */*", std::nullopt},
        {"bytes 9-5/10", std::nullopt},
        {"bytes -5/10", std::nullopt},
        {"items 1-2/3", std::nullopt},
        {"bytes 1-2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<ContentRange> got = ParseContentRange(c.value);
        ASSERT_EQ(got.has_value(), c.range.has_value());
        if (got) {
            EXPECT_EQ(got->first, c.range->first);
            EXPECT_EQ(got->last, c.range->last);
            EXPECT_EQ(got->total, c.range->total);
            EXPECT_EQ(got->unsatisfied, c.range->unsatisfied);
        }
    }
}

TEST(MemoryBodySink, HoldsTheBodyOnceAndHandsItOver)
{
    // With a known length the buffer never moves while it fills, and handing it over moves it: the
    // body's bytes are never copied after they arrived.
    for (bool asBytes : {false, true}) {
        SCOPED_TRACE(asBytes ? "bytes" : "text");
        const std::string body = test::MakeContent(1 << 20, 5);
        MemoryBodySink sink(asBytes, static_cast<std::int64_t>(body.size()));
        std::mt19937 engine(9);
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t piece = std::min<std::size_t>(body.size() - at, 1 + engine() % 70000);
            ASSERT_TRUE(sink.Write(reinterpret_cast<const std::uint8_t*>(body.data() + at), piece));
            at += piece;
        }
        ASSERT_EQ(sink.Size(), body.size());
        if (asBytes) {
            Bytes taken = sink.TakeBytes();
            EXPECT_EQ(taken.capacity(), body.size()) << "no spare room, no regrowth";
            EXPECT_EQ(ToText(taken), body);
        } else {
            std::string taken = sink.TakeText();
            EXPECT_EQ(taken.capacity(), body.size()) << "no spare room, no regrowth";
            EXPECT_EQ(taken, body);
        }
        EXPECT_EQ(sink.Size(), 0u);
    }
}

TEST(MemoryBodySink, ReservesNoClaimBeyondItsCap)
{
    MemoryBodySink huge(false, MemoryBodySink::MaxReserve + 1); // a claim alone reserves nothing
    const std::uint8_t byte = 'x';
    EXPECT_TRUE(huge.Write(&byte, 1));
    const std::string taken = huge.TakeText();
    EXPECT_EQ(taken, "x");
    EXPECT_LT(taken.capacity(), 4096u);
}

} // namespace
