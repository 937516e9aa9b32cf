#include "ResponseReceiver.h"

#include "TextSupport.h"

#include <algorithm>
#include <utility>

namespace lumo {

namespace {

const char* const Aborted = "Transfer aborted";
const char* const HeaderTooLong = "Response header too long";
const char* const BadChunks = "Invalid chunked encoding";
const char* const MessageTooLong = "Response body too long";

} // namespace

ResponseReceiver::ResponseReceiver(Request request) : m_request(std::move(request)) {}

std::int64_t ResponseReceiver::PartStart() const
{
    // Also when ByteStart was set before Navigate (which resets the counter) or lies beyond what
    // the 32-bit counter holds.
    return std::max<std::int64_t>(0, DecimalValue(m_request.byteStart).value_or(0));
}

std::optional<std::string> ResponseReceiver::TakeBody(const std::uint8_t* data, std::size_t size)
{
    BodySink& sink = m_file ? static_cast<BodySink&>(*m_file) : *m_memory;
    bool kept = true;
    auto write = [&](const std::uint8_t* bytes, std::size_t count) {
        kept = count == 0 || sink.Write(bytes, count);
        return kept;
    };
    if (m_chunked) {
        m_decoder.Feed(data, size, write);
        if (m_decoder.Broken())
            return BadChunks; // nothing after it could be read: no use waiting for the close
    } else if (m_file && m_contentLength > 0 && m_bodyTaken + static_cast<std::int64_t>(size) > m_contentLength) {
        // More than announced: the file would not be the answer's, and a server that never stops
        // would fill the disk. What belongs to the body is written, then the transfer ends.
        write(data, static_cast<std::size_t>(m_contentLength - m_bodyTaken));
        m_bodyTaken = m_contentLength;
        return kept ? std::optional<std::string>(Aborted) : sink.Failure();
    } else {
        write(data, size);
    }
    m_bodyTaken += static_cast<std::int64_t>(size);
    if (!kept)
        return sink.Failure();
    return std::nullopt;
}

ResponseReceiver::Arrival ResponseReceiver::Feed(const std::uint8_t* data, std::size_t size)
{
    Arrival arrival;
    if (m_taking) {
        arrival.failure = TakeBody(data, size);
        return arrival;
    }
    if (m_headerEnd == HeaderScanner::npos) {
        // The header's end is looked for in its first MaxHeaderBlock bytes only, however they were
        // cut, so that the outcome depends on the bytes alone.
        const std::size_t take = std::min(size, MaxHeaderBlock - m_raw.size());
        const std::size_t had = m_raw.size();
        m_raw.append(reinterpret_cast<const char*>(data), take);
        data += take;
        size -= take;
        if (!m_shortSeparator) {
            const std::string_view added = std::string_view(m_raw).substr(had >= 2 ? had - 2 : 0);
            m_shortSeparator = added.find("\n\n") != std::string_view::npos ||
                               added.find("\r\n\r") != std::string_view::npos;
        }
        const std::size_t end = m_scanner.Scan(m_raw);
        SeparatorMatch separator{end == HeaderScanner::npos ? SeparatorMatch::npos : end - 4, 4};
        if (end == HeaderScanner::npos) {
            if (m_raw.size() < MaxHeaderBlock)
                return arrival;
            // Full without a CR LF CR LF: a short separator that the close would take ends it now,
            // so that the body goes where it belongs instead of piling up (one ending at the last
            // byte might begin a CR LF CR LF beyond the block, and is not taken).
            if (m_shortSeparator)
                separator = FindHeaderSeparator(std::string_view(m_raw).substr(0, MaxHeaderBlock - 1));
            if (separator.offset == SeparatorMatch::npos) {
                arrival.failure = HeaderTooLong;
                return arrival;
            }
        }
        m_raw.append(reinterpret_cast<const char*>(data), size);
        HeaderEnded(separator, arrival);
        if (!m_taking && !arrival.failure && m_raw.size() - m_headerEnd > MaxMessageBody)
            arrival.failure = MessageTooLong;
        return arrival;
    }
    // An answer other than 200/206: kept whole.
    if (m_raw.size() - m_headerEnd + size > MaxMessageBody) {
        arrival.failure = MessageTooLong;
        return arrival;
    }
    m_raw.append(reinterpret_cast<const char*>(data), size);
    return arrival;
}

void ResponseReceiver::HeaderEnded(SeparatorMatch separator, Arrival& arrival)
{
    const std::size_t end = separator.offset + separator.length;
    m_headerEnd = end;
    m_header = m_raw.substr(0, separator.offset + 2); // as the close reads it: the blank line's end goes
    arrival.headerEnded = true;
    arrival.headerLength = end;
    const std::string_view header = m_header;
    arrival.status = ParseStatusCode(header);
    if (arrival.status != 200 && arrival.status != 206)
        return;

    m_chunked = GetHeaderValue(header, "Transfer-Encoding") == "chunked";
    // With chunked coding a Content-Length says nothing about the body.
    m_contentLength = m_chunked ? -1 : ParseContentLength(header.substr(0, separator.offset));
    arrival.contentLength = m_contentLength;
    if (arrival.status == 206) {
        // A part that does not start where the Range asked would land at the wrong offset.
        const std::string value = GetHeaderValue(header, "Content-Range");
        if (!value.empty()) {
            const std::optional<ContentRange> range = ParseContentRange(value);
            if (!range || range->unsatisfied || range->first != PartStart()) {
                arrival.failure = Aborted;
                return;
            }
        }
    }
    arrival.bodyStarted = true;
    arrival.bodyBytes = m_raw.size() - end;
    m_taking = true;
    if (m_request.toFile) {
        // A full answer starts the file over, also when the server ignored a Range.
        m_file = std::make_unique<FileBodySink>(m_request.file, arrival.status == 200,
                                                arrival.status == 206 ? PartStart() : 0);
        if (!m_file->Open()) {
            arrival.failure = m_file->Failure();
            return;
        }
    } else {
        const std::string type = GetHeaderValue(header, "Content-Type");
        m_memory = std::make_unique<MemoryBodySink>(type.starts_with("image/") || type.starts_with("application/"),
                                                    m_contentLength);
    }
    std::string body = m_raw.substr(end);
    std::string().swap(m_raw);
    arrival.failure = TakeBody(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

ResponseReceiver::Finished ResponseReceiver::Finish()
{
    Finished done;
    BodyFacts& facts = done.body;
    facts.toFile = m_request.toFile;
    facts.partStart = PartStart();
    if (!m_request.byteStart.empty()) {
        if (std::optional<std::int64_t> start = DecimalValue(m_request.byteStart); start && *start >= 0)
            facts.rangeStart = start;
    }
    if (m_headerEnd != HeaderScanner::npos) {
        done.header = m_header;
        if (!m_taking)
            m_bodyAtClose = m_raw.substr(m_headerEnd);
    } else {
        const SeparatorMatch separator = FindHeaderSeparator(m_raw);
        if (separator.offset != SeparatorMatch::npos) {
            done.header = m_raw.substr(0, separator.offset + 2);
            m_bodyAtClose = m_raw.substr(separator.offset + separator.length);
            facts.lengthAtClose = ParseContentLength(std::string_view(m_raw).substr(0, separator.offset));
        } else {
            m_bodyAtClose = m_raw;
        }
    }
    std::string().swap(m_raw);
    done.status = ParseStatusCode(done.header);
    if (IsRedirectStatus(done.status))
        return done;

    facts.takenWhileArriving = m_taking;
    facts.chunked = m_chunked;
    facts.contentLength = m_contentLength;
    facts.contentType = GetHeaderValue(done.header, "Content-Type");
    if (const std::string range = GetHeaderValue(done.header, "Content-Range"); !range.empty())
        facts.contentRange = ParseContentRange(range);
    if (!m_taking && GetHeaderValue(done.header, "Transfer-Encoding") == "chunked") {
        m_bodyAtClose = DecodeChunked(m_bodyAtClose, &facts.chunkComplete);
        facts.lengthAtClose = -1; // says nothing about a chunked body
    }
    if (m_taking && m_chunked)
        facts.chunkComplete = m_decoder.Done();

    if (m_file) {
        const FileBodySink::Closed closed = m_file->Close();
        facts.bodyLength = closed.length;
        facts.failure = closed.failure;
    } else if (m_memory) {
        facts.bodyLength = static_cast<std::int64_t>(m_memory->Size());
    } else {
        facts.bodyLength = static_cast<std::int64_t>(m_bodyAtClose.size());
        if (m_request.toFile && done.status == 200 && !m_taking) {
            // The header was only recognised at the close: the body is in memory and goes to the file now.
            FileBodySink file(m_request.file, true, 0);
            if (!file.Open() ||
                !file.Write(reinterpret_cast<const std::uint8_t*>(m_bodyAtClose.data()), m_bodyAtClose.size()))
                facts.failure = file.Failure();
            const FileBodySink::Closed closed = file.Close();
            if (facts.failure.empty())
                facts.failure = closed.failure;
        }
    }
    return done;
}

std::string ResponseReceiver::TakeBodyText()
{
    if (m_memory)
        return m_memory->TakeText();
    return std::exchange(m_bodyAtClose, {});
}

Bytes ResponseReceiver::TakeBodyBytes()
{
    if (m_memory)
        return m_memory->TakeBytes();
    Bytes bytes = ToBytes(m_bodyAtClose);
    std::string().swap(m_bodyAtClose);
    return bytes;
}

} // namespace lumo
