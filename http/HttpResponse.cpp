/*
 * Reads the parts of a response: the status code, a named header value, the Content-Length, where
 * the header ends, and the decoded chunked body. HeaderScanner::Scan keeps its place in m_from
 * across calls over a growing buffer and records in m_sepLen whether a four- or three-byte
 * separator ended the header. FindHeaderSeparator searches a whole buffer in one go, and
 * DecodeChunked runs a ChunkedDecoder over a complete body in a single pass.
 */
#include "HttpResponse.h"

#include "CodePage.h"

#include <algorithm>
#include <cstring>

namespace lumo {

std::int16_t ParseStatusCode(std::string_view text)
{
    // The code is the three bytes after the first blank: "HTTP/1.1 206 Partial Content" gives 206;
    // fewer than three bytes or a non-digit gives 0.
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || text.size() < blank + 4)
        return 0;
    int value = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return static_cast<std::int16_t>(value);
}

std::string GetHeaderValue(std::string_view header, std::string_view name)
{
    if (!header.starts_with("HTTP/"))
        return {};
    // The leading LF keeps the status line from matching and makes the name start a line; both
    // sides are upper-cased, so the name matches in any case.
    std::string needle = "\n";
    needle += name;
    needle += ": ";
    std::string folded = UpperCase(header);
    std::size_t at = folded.find(UpperCase(needle));
    if (at == std::string::npos)
        return {};
    std::size_t start = at + needle.size();
    // The value runs from after ": " to the next CR LF; with no CR LF after it, nothing is
    // returned.
    std::size_t end = header.find("\r\n", start);
    if (end == std::string_view::npos)
        return {};
    return std::string(header.substr(start, end - start));
}

std::int64_t ParseContentLength(std::string_view headerPart)
{
    std::size_t lineStart = 0;
    while (lineStart <= headerPart.size()) {
        std::size_t lineEnd = headerPart.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = headerPart.size();
        std::string_view line = headerPart.substr(lineStart, lineEnd - lineStart);
        // The first line holding "Content-Length" anywhere decides the result; the value starts
        // after that line's first blank.
        if (line.find("Content-Length") != std::string_view::npos) {
            std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos)
                return -1;
            const std::string_view value = TrimBlanks(line.substr(blank + 1));
            // At most ten digits keeps the number below 10^10, so it cannot overflow; a value
            // above 0x7FFFFFFF is refused as -1.
            if (value.empty() || value.size() > 10)
                return -1;
            std::int64_t number = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return -1;
                number = number * 10 + (c - '0');
            }
            return number > 0x7FFFFFFF ? -1 : number;
        }
        if (lineEnd == headerPart.size())
            break;
        lineStart = lineEnd + 2;
    }
    return -1;
}

std::size_t HeaderScanner::Scan(std::string_view buffer)
{
    const std::size_t size = buffer.size();
    if (size < 4 && size < 3)
        return npos;
    std::size_t firstShort = npos; // first CR LF CR followed by a byte other than LF
    std::size_t i = m_from;
    for (; i + 3 <= size; ++i) {
        // Skip quickly to the next CR.
        const void* cr = std::memchr(buffer.data() + i, '\r', size - i);
        if (!cr)
            break;
        i = static_cast<std::size_t>(static_cast<const char*>(cr) - buffer.data());
        if (i + 3 > size)
            break;
        // Only CR LF CR is a candidate; its fourth byte decides between the full and the short
        // separator.
        if (buffer[i + 1] != '\n' || buffer[i + 2] != '\r')
            continue;
        if (i + 3 == size)
            break; // undecided until the next byte arrives
        if (buffer[i + 3] == '\n') {
            m_sepLen = 4;
            return i + 4;
        }
        // A short separator is remembered but scanning goes on, so a full one later in the buffer
        // is returned in its place.
        if (firstShort == npos)
            firstShort = i;
    }
    if (firstShort != npos) {
        m_sepLen = 3;
        return firstShort + 3;
    }
    // The next call starts three bytes back, so a CR LF CR split across arrivals is seen whole.
    m_from = size >= 3 ? size - 3 : 0;
    return npos;
}

SeparatorMatch FindHeaderSeparator(std::string_view buffer)
{
    // The forms are tried in this order over the whole buffer, so a CR LF CR LF anywhere wins over
    // an earlier CR LF CR or LF LF.
    for (std::string_view sep : {std::string_view("\r\n\r\n"), std::string_view("\r\n\r"),
                                 std::string_view("\n\n")}) {
        std::size_t at = buffer.find(sep);
        if (at != std::string_view::npos)
            return {at, sep.size()};
    }
    return {};
}

std::string DecodeChunked(std::string_view body, bool* complete)
{
    std::string out;
    ChunkedDecoder decoder;
    // The callback returns true to keep the decoder going; Done then tells whether the final chunk
    // was reached.
    decoder.Feed(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                 [&](const std::uint8_t* p, std::size_t n) {
                     out.append(reinterpret_cast<const char*>(p), n);
                     return true;
                 });
    if (complete)
        *complete = decoder.Done();
    return out;
}

} // namespace lumo
