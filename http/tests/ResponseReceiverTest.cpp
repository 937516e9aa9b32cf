// The receiving rules without a socket: the same bytes, cut anywhere, give the same header, the
// same body and the same outcome; the outcome decision as a table; the memory body held once.
#include "ChunkedDecoder.h"
#include "MemoryBodySink.h"
#include "ResponseCases.h"
#include "ResponseReceiver.h"
#include "TestPeers.h"
#include "TransferOutcome.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace lumo;

namespace {

// The event the control raises for a response played in the pieces cut at `cuts`, as it does at
// each arrival and at the close: its name, ContentType and text (body, message, or file content).
struct Raised {
    std::string event;
    // ContentType as Receive maps it: 0 text, 1 application, 2 image, 3 file; it stays 0 for
    // errors and redirects.
    std::int32_t type = 0;
    std::string data;
};

// Plays a response through one ResponseReceiver as the control would: each piece is fed in order,
// and the first failure an arrival reports is raised at once as TransferError; otherwise Finish
// gives the status and body facts from which DecideOutcome picks the event. byteStart is the
// resume offset as text, empty for none.
Raised Receive(const std::string& response, const std::vector<std::size_t>& cuts, bool toFile,
               const std::string& file, const std::string& byteStart)
{
    ResponseReceiver receiver({toFile, file, byteStart});
    std::size_t from = 0;
    std::vector<std::size_t> bounds = cuts;
    bounds.push_back(response.size());
    for (std::size_t to : bounds) {
        const auto arrival = receiver.Feed(reinterpret_cast<const std::uint8_t*>(response.data() + from), to - from);
        from = to;
        // After a failure no more bytes are fed and Finish is not called, so the outcome comes
        // from that arrival alone.
        if (arrival.failure)
            return {"TransferError", 0, *arrival.failure};
    }
    const ResponseReceiver::Finished done = receiver.Finish();
    // The body is taken from the receiver only once, by the Take call that matches the outcome, so
    // each case sees it in the form that outcome reports.
    switch (DecideOutcome(done.status, done.body)) {
    case Outcome::Redirect:
        return {"OnRedirectResponse", 0, {}};
    case Outcome::CompleteFile:
        // A file outcome reports the whole file, so a resumed case reads the kept prefix and the
        // new part together: 12345 and 67890 give 1234567890.
        return {"TransferComplete", 3, test::ReadFile(file)};
    case Outcome::CompleteText:
        return {"TransferComplete", 0, receiver.TakeBodyText()};
    case Outcome::CompleteApplication:
        return {"TransferComplete", 1, ToText(receiver.TakeBodyBytes())};
    case Outcome::CompleteImage:
        return {"TransferComplete", 2, ToText(receiver.TakeBodyBytes())};
    case Outcome::Aborted:
        return {"TransferError", 0, "Transfer aborted"};
    case Outcome::FailWithMessage:
        // The message comes from the body facts, as a write failure such as a full disk does in
        // the decision table.
        return {"TransferError", 0, done.body.failure};
    case Outcome::FailWithBody:
        return {"TransferError", 0, receiver.TakeBodyText()};
    }
    // Reached only for an Outcome outside the cases above; the empty event then fails the case.
    return {};
}

// Whole, every cut within eight bytes of each kind of separator, byte by byte for short
// responses, and random partitions (their seeds in the name).
std::vector<std::pair<std::string, std::vector<std::size_t>>> Partitions(const std::string& response)
{
    std::vector<std::pair<std::string, std::vector<std::size_t>>> out{{"whole", {}}};
    // For each kind of separator, cuts run from 8 bytes before its first occurrence to 8 after it,
    // never at 0 nor at the end: a separator at 17 gives cuts 9 to 25, so every split of it across
    // two arrivals is tried.
    for (std::string_view separator : {"\r\n\r\n", "\n\n", "\r\n\r"}) {
        const std::size_t at = response.find(separator);
        if (at == std::string::npos)
            continue;
        for (std::size_t cut = at > 8 ? at - 8 : 1; cut <= at + 8 && cut < response.size(); ++cut)
            out.push_back({"cut at " + std::to_string(cut), {cut}});
    }
    // Byte-by-byte feeding is kept for responses of at most 200 bytes, since its cut list grows
    // with the response; the megabyte error page would otherwise take a million arrivals.
    if (response.size() <= 200) {
        std::vector<std::size_t> bytes;
        for (std::size_t i = 1; i < response.size(); ++i)
            bytes.push_back(i);
        out.push_back({"byte by byte", bytes});
    }
    // Thirty random partitions, with 2 + seed % 9 as RandomCuts' count argument.
    for (std::uint32_t seed = 1; seed <= 30; ++seed)
        out.push_back({"random seed " + std::to_string(seed),
                       test::RandomCuts(response.size(), 2 + static_cast<int>(seed % 9), seed)});
    return out;
}

TEST(ResponseReceiver, SameBytesSameOutcomeUnderEveryPartition)
{
    // One temporary directory holds a fresh file for every case and partition and is removed with
    // them when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int run = 0;
    for (const test::ResponseCase& c : test::ResponseCases()) {
        for (const auto& [partition, cuts] : Partitions(c.response)) {
            SCOPED_TRACE(std::string(c.name) + " / " + partition);
            // The running number gives each run its own file, so no run reads what another wrote.
            const std::string file = dir.filePath(QString::number(++run)).toStdString();
            // File cases and resumed cases start from resumeFrom, empty unless resuming, so
            // leftover content must be replaced or kept just as the case says.
            if (c.mode == 3 || !c.resumeFrom.empty())
                test::WriteFile(file, c.resumeFrom);
            // ByteStart is the length of the kept content, 5 for 12345, the offset a Range request
            // would have asked for.
            const std::string byteStart = c.resumeFrom.empty() ? "" : std::to_string(c.resumeFrom.size());
            const Raised got = Receive(c.response, cuts, c.mode == 3, file, byteStart);
            ASSERT_EQ(got.event, c.outcome);
            ASSERT_EQ(got.data, c.data);
            if (c.outcome == "TransferComplete") {
                // File mode reports ContentType 3 whatever the case's own type.
                ASSERT_EQ(got.type, c.mode == 3 ? 3 : c.type);
            }
            // Cases that must not write, such as a 206 from the wrong place or a 416, still hold
            // exactly the resume content.
            if (c.fileUntouched) {
                ASSERT_EQ(test::ReadFile(file), c.resumeFrom);
            }
        }
    }
}

TEST(ResponseReceiver, HeaderKeepsItsLinesWithoutTheBlankLine)
{
    // Memory mode, with no file and no resume offset.
    ResponseReceiver receiver({false, {}, {}});
    const std::string response = test::Response("302 Found\r\nLocation: /x", "moved");
    // Pieces of 7 bytes, the last one shorter, split the status line, the Location line and the
    // blank line across arrivals.
    for (std::size_t at = 0; at < response.size(); at += 7)
        receiver.Feed(reinterpret_cast<const std::uint8_t*>(response.data() + at), std::min<std::size_t>(7, response.size() - at));
    const ResponseReceiver::Finished done = receiver.Finish();
    // The header keeps each line's CR LF but not the blank line, and no body byte gets into it.
    EXPECT_EQ(done.header, "HTTP/1.1 302 Found\r\nLocation: /x\r\n");
    EXPECT_EQ(done.status, 302);
    // 302 is decided as a redirect from the status alone, with the default body facts.
    EXPECT_EQ(DecideOutcome(done.status, done.body), Outcome::Redirect);
}

// A server that never stops: the receiver ends the transfer after a bounded number of bytes and
// never holds more than its header block, however the bytes come.
TEST(ResponseReceiver, EndlessAnswersEndWithinTheirBounds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("body").toStdString();
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    const std::size_t header = ResponseReceiver::MaxHeaderBlock;
    // Each case is a start followed by one string repeated without end: over-long header text
    // fails as header too long, an over-long chunk-size line or size as invalid chunked encoding,
    // bytes past Content-Length as an abort, an error page past its bound as body too long, and a
    // body after bare line feeds never fails.
    struct Case {
        const char* name;
        std::string start; // then `repeat` for ever
        std::string repeat;
        bool toFile;
        std::string failure; // empty: none, however much comes
        std::size_t within;  // the failure comes once no more than this many bytes were fed (plus a piece)
        std::size_t held;    // at most this many bytes are held at any time
    } cases[] = {
        {"header lines", "HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789\r\n", true, "Response header too long", header,
         header},
        {"one header line", "HTTP/1.1 200 OK\r\nX-Long: ", "a", false, "Response header too long", header, header},
        {"no status line", "", "\r", false, "Response header too long", header, header},
        {"chunk-size line", chunked + "5;ext=", "e", true, "Invalid chunked encoding",
         chunked.size() + ChunkedDecoder::MaxSizeLine, header},
        {"chunk-size digits", chunked, "0", false, "Invalid chunked encoding",
         chunked.size() + ChunkedDecoder::MaxSizeLine, header},
        {"more than Content-Length", sized, "b", true, "Transfer aborted", sized.size() + 1000, header},
        {"an error page", "HTTP/1.1 404 Not Found\r\n\r\n", "<p>", true, "Response body too long",
         ResponseReceiver::MaxMessageBody + 32, ResponseReceiver::MaxMessageBody + 64},
        // A blank line of bare line feeds ends the header once the block is full; the body (no
        // length) then goes to the file, and memory stays bounded while it does.
        {"bare line feeds, then no end", "HTTP/1.1 200 OK\nX: y\n\n", "z", true, "", 4 << 20, header},
    };
    for (const Case& c : cases) {
        // Three piece sizes, 1000, 65536 and 300000 bytes, so each bound is crossed inside a piece
        // as well as near its edge.
        for (std::size_t piece : {std::size_t{1000}, std::size_t{65536}, std::size_t{300000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            // A fresh receiver for each run; in file mode each run writes to the same path.
            ResponseReceiver receiver({c.toFile, file, {}});
            std::string stream = c.start;
            std::size_t fed = 0;
            std::optional<std::string> failure;
            // Stops at the first failure or once within plus one piece has been fed, so a receiver
            // that never fails ends the loop instead of running without end.
            while (!failure && fed < c.within + piece) {
                // Tops the stream up with repeat so each Feed gets exactly piece bytes from its
                // front.
                while (stream.size() < piece)
                    stream += c.repeat;
                failure = receiver.Feed(reinterpret_cast<const std::uint8_t*>(stream.data()), piece).failure;
                stream.erase(0, piece);
                fed += piece;
                // The held-bytes bound is checked after every arrival, not only at the end.
                ASSERT_LE(receiver.HeldBytes(), c.held);
            }
            // With no expected failure the loop ran to its limit, 4 MiB plus a piece for the bare
            // line feeds case, and any failure is an error.
            if (c.failure.empty()) {
                ASSERT_FALSE(failure) << *failure;
                continue;
            }
            ASSERT_TRUE(failure) << "still reading after " << fed << " bytes";
            EXPECT_EQ(*failure, c.failure);
            // The file holds exactly the 1000 announced bytes: the b bytes past Content-Length are
            // never written, even when they came in the same piece.
            if (c.failure == "Transfer aborted") {
                EXPECT_EQ(test::ReadFile(file), std::string(1000, 'b')) << "nothing beyond Content-Length is written";
            }
        }
    }
}

// Resuming: a part that runs past its Content-Length ends the same way, the file holding the kept
// bytes and the announced part, no more.
TEST(ResponseReceiver, APartRunningPastItsLengthWritesNoMore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("part").toStdString();
    // The kept part 12345, with ByteStart 5 matching the start of the Content-Range.
    test::WriteFile(file, "12345");
    ResponseReceiver receiver({true, file, "5"});
    // The announced part 67890 is followed in the same arrival by eight more bytes.
    const std::string response =
        test::Response("206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5", "67890") +
        "and more";
    const auto arrival = receiver.Feed(reinterpret_cast<const std::uint8_t*>(response.data()), response.size());
    // The failure comes from Feed itself, before any Finish.
    ASSERT_TRUE(arrival.failure);
    EXPECT_EQ(*arrival.failure, "Transfer aborted");
    // The file holds the five kept bytes and the five announced ones, and none of the extra eight.
    EXPECT_EQ(test::ReadFile(file), "1234567890");
}

TEST(TransferOutcome, DecisionTable)
{
    // Builds BodyFacts from their defaults with one change applied, so each row states only what
    // differs.
    auto facts = [](auto&& change) {
        BodyFacts f;
        change(f);
        return f;
    };
    // Redirects are 301, 307 and 308 but not 304; in memory the Content-Type picks text, image or
    // application, a short body or an unfinished chunked one aborts while a long one still
    // completes, and 206 and 416 are errors that show their body.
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
    // In file mode a 206 joins only when partStart plus contentLength equals bodyLength, 5 + 5 =
    // 10, so 12 aborts; a body not taken while arriving aborts for 206, or when lengthAtClose 4
    // differs from bodyLength 5; a 416 completes only when rangeStart equals the total, 5 and 5,
    // and is an error otherwise.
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
        // Comparing has_value first keeps the field checks from reading an empty expected range.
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
        // One MiB of content, written in random pieces.
        const std::string body = test::MakeContent(1 << 20, 5);
        // The known length lets the sink reserve room for the whole body once.
        MemoryBodySink sink(asBytes, static_cast<std::int64_t>(body.size()));
        // A fixed seed makes the pieces, 1 to 70000 bytes each, the same on every run.
        std::mt19937 engine(9);
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t piece = std::min<std::size_t>(body.size() - at, 1 + engine() % 70000);
            ASSERT_TRUE(sink.Write(reinterpret_cast<const std::uint8_t*>(body.data() + at), piece));
            at += piece;
        }
        ASSERT_EQ(sink.Size(), body.size());
        if (asBytes) {
            Bytes taken = sink.TakeBytes();
            // A capacity equal to the size shows the buffer was reserved exactly and never grew.
            EXPECT_EQ(taken.capacity(), body.size()) << "no spare room, no regrowth";
            EXPECT_EQ(ToText(taken), body);
        } else {
            std::string taken = sink.TakeText();
            EXPECT_EQ(taken.capacity(), body.size()) << "no spare room, no regrowth";
            EXPECT_EQ(taken, body);
        }
        // After the hand-over the sink holds nothing.
        EXPECT_EQ(sink.Size(), 0u);
    }
}

TEST(MemoryBodySink, ReservesNoClaimBeyondItsCap)
{
    MemoryBodySink huge(false, MemoryBodySink::MaxReserve + 1); // a claim alone reserves nothing
    const std::uint8_t byte = 'x';
    // Writing still works without a reservation.
    EXPECT_TRUE(huge.Write(&byte, 1));
    const std::string taken = huge.TakeText();
    EXPECT_EQ(taken, "x");
    // A small capacity shows that the claimed length above MaxReserve reserved nothing.
    EXPECT_LT(taken.capacity(), 4096u);
}

} // namespace
