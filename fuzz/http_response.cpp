// HTTP response reading: the incremental header-end finder, status, header values, Content-Length,
// the chunked decoder and the whole receiver (memory mode), each fed the response in pieces cut at
// points the input chooses.
#include "FuzzSupport.h"
#include "ChunkedDecoder.h"
#include "HeaderScanner.h"
#include "ResponseHeader.h"
#include "ResponseReceiver.h"

#include <string>

using namespace lumo;

namespace {

// Looks at the four bytes just before end, which is an offset one past a separator. An end below 4
// or past the buffer gives false instead of reaching outside it. For example, "A\r\n\r\nB" with
// end 5 compares bytes 1 to 4, and they match.
bool IsSeparatorAt(std::string_view buffer, std::size_t end)
{
    return end >= 4 && end <= buffer.size() && buffer.substr(end - 4, 4) == "\r\n\r\n";
}

void CheckHeaderScanner(std::string_view response, std::uint32_t seed)
{
    HeaderScanner incremental;
    // The seed picks the cut points. Appending the full size means the last scan always sees the
    // whole response.
    std::vector<std::size_t> cuts = fuzz::CutPoints(seed, response.size());
    cuts.push_back(response.size());
    for (std::size_t cut : cuts) {
        std::string_view prefix = response.substr(0, cut);
        // One scanner is handed ever longer prefixes of the same response, so the state it keeps
        // between calls must never change its answer.
        std::size_t found = incremental.Scan(prefix);
        // Whatever the earlier arrivals were, the answer for this much of the response is the one
        // a fresh scan of it gives.
        HeaderScanner fresh;
        std::size_t expected = fresh.Scan(prefix);
        FUZZ_CHECK(found == expected, "incremental header end differs from a fresh scan");
        if (found != HeaderScanner::npos) {
            FUZZ_CHECK(IsSeparatorAt(prefix, found),
                       "header end is not just past a separator");
            // Once the header end is found, no longer prefix is scanned. The check covers each
            // arrival only up to the first one that completes the header.
            break;
        }
    }
    SeparatorMatch whole = FindHeaderSeparator(response);
    // The one-shot finder reports an offset and a length. Only their bounds are checked here:
    // together they must stay inside the response.
    if (whole.offset != SeparatorMatch::npos)
        FUZZ_CHECK(whole.offset + whole.length <= response.size(), "separator beyond the buffer");
}

void CheckHeaderValues(std::string_view response, std::string_view name)
{
    std::int16_t status = ParseStatusCode(response);
    // A status must fit three digits, from 0 to 999.
    FUZZ_CHECK(status >= 0 && status <= 999, "status code outside three digits");

    SeparatorMatch sep = FindHeaderSeparator(response);
    // Without a separator the whole response counts as header, so values are also read from a
    // response that was cut short.
    std::string_view header =
        sep.offset == SeparatorMatch::npos ? response : response.substr(0, sep.offset);
    std::int64_t length = ParseContentLength(header);
    // -1 is the only negative result allowed. Any other length must lie between 0 and 0x7FFFFFFF.
    FUZZ_CHECK(length == -1 || (length >= 0 && length <= 0x7FFFFFFF), "Content-Length range");

    // The name taken from the input is looked up alongside three fixed header names.
    for (std::string_view n : {name, std::string_view("Content-Length"),
                               std::string_view("Transfer-Encoding"), std::string_view("Location")}) {
        std::string value = GetHeaderValue(header, n);
        if (!value.empty()) {
            // A value must appear as it stands in the header text and stay within one line.
            FUZZ_CHECK(header.find(value) != std::string_view::npos, "header value not in header");
            FUZZ_CHECK(value.find("\r\n") == std::string::npos, "header value spans lines");
        }
    }
}

void CheckChunked(std::string_view body, std::uint32_t seed)
{
    bool wholeComplete = false;
    // Decoding at once gives the reference bytes and whether the body came to its end.
    std::string whole = DecodeChunked(body, &wholeComplete);
    // Chunk framing only removes bytes, so the decoded body can never be longer than its coding.
    FUZZ_CHECK(whole.size() <= body.size(), "decoded body longer than its coding");

    ChunkedDecoder decoder;
    std::string pieces;
    std::size_t from = 0;
    std::vector<std::size_t> cuts = fuzz::CutPoints(seed, body.size());
    cuts.push_back(body.size());
    for (std::size_t cut : cuts) {
        // Each call feeds the bytes from the previous cut to this one. The sink always returns
        // true, so Feed must keep returning true.
        bool going = decoder.Feed(reinterpret_cast<const std::uint8_t*>(body.data()) + from, cut - from,
                                  [&](const std::uint8_t* p, std::size_t n) {
                                      FUZZ_CHECK(n <= body.size(), "piece longer than the body");
                                      pieces.append(reinterpret_cast<const char*>(p), n);
                                      return true;
                                  });
        FUZZ_CHECK(going, "decoder stopped although the sink did not ask");
        from = cut;
    }
    // The pieces joined must equal the one-shot result, and completion must agree. Done and Broken
    // never hold together.
    FUZZ_CHECK(pieces == whole, "decoding in pieces differs from decoding at once");
    FUZZ_CHECK(decoder.Done() == wholeComplete, "completion differs when fed in pieces");
    FUZZ_CHECK(!(decoder.Done() && decoder.Broken()), "decoder both done and broken");

    // A sink that stops after its first piece stops the decoder at once.
    ChunkedDecoder stopping;
    int calls = 0;
    // This sink asks to stop on its first call.
    bool going = stopping.Feed(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                               [&](const std::uint8_t*, std::size_t) {
                                   ++calls;
                                   return false;
                               });
    FUZZ_CHECK(calls <= 1, "decoder went on after the sink asked to stop");
    // With no sink call, Feed must return true. After one call, which stopped it, Feed must return
    // false.
    FUZZ_CHECK(going == (calls == 0), "decoder result does not tell that the sink stopped it");
}

// What the receiver makes of the response fed in the given pieces: the early failure, or the
// header, the status, the outcome and the body.
std::string Receive(std::string_view response, const std::vector<std::size_t>& cuts)
{
    ResponseReceiver receiver({false, {}, {}});
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        const auto arrival =
            receiver.Feed(reinterpret_cast<const std::uint8_t*>(response.data()) + from, cut - from);
        from = cut;
        // An early failure ends the feeding. The result then holds only the failure text, so two
        // ways of cutting compare equal only if both fail with the same text.
        if (arrival.failure)
            return "failure " + *arrival.failure;
    }
    const ResponseReceiver::Finished done = receiver.Finish();
    const Outcome outcome = DecideOutcome(done.status, done.body);
    // Header, status, outcome and body are joined with "|", so a single string comparison covers
    // all four.
    return done.header + "|" + std::to_string(done.status) + "|" + std::to_string(static_cast<int>(outcome)) + "|" +
           receiver.TakeBodyText();
}

void CheckReceiver(std::string_view response, std::uint32_t seed)
{
    std::vector<std::size_t> cuts = fuzz::CutPoints(seed, response.size());
    cuts.push_back(response.size());
    // The reference is the same response fed in one piece.
    FUZZ_CHECK(Receive(response, cuts) == Receive(response, {response.size()}),
               "the receiver's result depends on how the response was cut");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint32_t seed = in.Word();
    // The name runs up to the first newline, and the rest is the response.
    std::string_view name = in.Piece('\n');
    std::string_view response = in.Rest();

    CheckHeaderScanner(response, seed);
    CheckHeaderValues(response, name);

    SeparatorMatch sep = FindHeaderSeparator(response);
    // The body starts past the separator, or is the whole response when there is none.
    std::string_view body =
        sep.offset == SeparatorMatch::npos ? response : response.substr(sep.offset + sep.length);
    CheckChunked(body, seed);
    CheckReceiver(response, seed);
    return 0;
}
