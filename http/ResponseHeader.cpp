/*
 * Reads raw response header text: the status code, named header values, Content-Length,
 * Content-Range, the offset where the header ends, and the scheme and message of a 401 or 407
 * challenge. Each function takes a string_view, shares no state, and on input it cannot read
 * returns a neutral value (0, empty, -1 or nullopt) instead of throwing. ChallengeMessage builds
 * on GetAuthScheme and GetProxyAuthScheme, which both go through SchemeAfter.
 */
#include "ResponseHeader.h"

#include "CodePage.h"
#include "TextSupport.h"

#include <limits>

namespace lumo {

std::int16_t ParseStatusCode(std::string_view text)
{
    // The code is found after the first blank. "HTTP/1.1 404 Not Found" gives 404, and "HTTP/1.1
    // 20" is too short and gives 0. Three digits stay at or below 999, which fits int16.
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
    // The leading "\n" keeps the match to the start of a line after the first one. The single ": "
    // means a name followed by a colon with no blank, or with two blanks, is not found.
    std::string needle = "\n";
    needle += name;
    needle += ": ";
    std::string folded = UpperCase(header);
    std::size_t at = folded.find(UpperCase(needle));
    if (at == std::string::npos)
        return {};
    std::size_t start = at + needle.size();
    // The value ends at the next CR LF and keeps its original case. For example, "content-type:
    // text/html\r\n" looked up as "Content-Type" gives "text/html". A line ended by a bare LF, or
    // with no line end at all, gives an empty result.
    std::size_t end = header.find("\r\n", start);
    if (end == std::string_view::npos)
        return {};
    return std::string(header.substr(start, end - start));
}

std::int64_t ParseContentLength(std::string_view headerPart)
{
    std::size_t lineStart = 0;
    // The test uses <= so that an empty last line is still examined; the break below is what ends
    // the loop.
    while (lineStart <= headerPart.size()) {
        std::size_t lineEnd = headerPart.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = headerPart.size();
        std::string_view line = headerPart.substr(lineStart, lineEnd - lineStart);
        if (line.find("Content-Length") != std::string_view::npos) {
            std::size_t blank = line.find(' ');
            if (blank == std::string_view::npos)
                return -1;
            const std::string_view value = TrimBlanks(line.substr(blank + 1));
            // At most ten digits are read, so the sum stays within int64 (9999999999) before the
            // 32-bit test. "Content-Length:  42" trims to "42".
            if (value.empty() || value.size() > 10)
                return -1;
            std::int64_t number = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return -1;
                number = number * 10 + (c - '0');
            }
            // "2147483648" gives -1, while "0" gives 0.
            return number > 0x7FFFFFFF ? -1 : number;
        }
        if (lineEnd == headerPart.size())
            break;
        lineStart = lineEnd + 2;
    }
    return -1;
}

SeparatorMatch FindHeaderSeparator(std::string_view buffer)
{
    // The order matters: CR LF CR LF is tried first, so a full separator wins over CR LF CR, which
    // is its own prefix. For example, "HTTP/1.1 200 OK\r\n\r\nbody" gives offset 15 and length 4.
    for (std::string_view sep : {std::string_view("\r\n\r\n"), std::string_view("\r\n\r"),
                                 std::string_view("\n\n")}) {
        std::size_t at = buffer.find(sep);
        if (at != std::string_view::npos)
            return {at, sep.size()};
    }
    return {};
}

std::optional<ContentRange> ParseContentRange(std::string_view value)
{
    value = TrimBlanks(value);
    // "bytes" must be lower case and followed by exactly one blank; any further blanks are trimmed
    // below.
    if (!value.starts_with("bytes "))
        return std::nullopt;
    value = TrimBlanks(value.substr(6));
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // Digits only, at most 18 of them (no sign, no blanks inside): -1 otherwise.
    auto number = [](std::string_view text) -> std::int64_t {
        // Eighteen digits at most stay below the int64 limit, so the loop cannot overflow.
        if (text.empty() || text.size() > 18)
            return -1;
        std::int64_t n = 0;
        for (char ch : text) {
            if (ch < '0' || ch > '9')
                return -1;
            n = n * 10 + (ch - '0');
        }
        return n;
    };
    ContentRange range;
    const std::string_view span = value.substr(0, slash);
    const std::string_view total = value.substr(slash + 1);
    if (total != "*") {
        range.total = number(total);
        if (range.total < 0)
            return std::nullopt;
    }
    if (span == "*") {
        if (range.total < 0)
            return std::nullopt; // "bytes */*" says nothing
        range.unsatisfied = true;
        return range;
    }
    const std::size_t dash = span.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    range.first = number(span.substr(0, dash));
    range.last = number(span.substr(dash + 1));
    // "bytes 100-199/1000" gives first 100, last 199 and total 1000. "bytes 200-100/1000" is
    // refused. The last byte is not compared with the total.
    if (range.first < 0 || range.last < range.first)
        return std::nullopt;
    return range;
}

namespace {

std::string SchemeAfter(std::string_view header, std::string_view search, bool* readable)
{
    if (readable)
        *readable = false;
    // The search string begins with CR LF and matches case-sensitively, so a challenge is found
    // only on a header line after the first, written in exactly that case.
    std::size_t at = header.find(search);
    if (at == std::string_view::npos) {
        if (readable)
            *readable = true; // no challenge: a known answer, not an unreadable one
        return {};
    }
    std::size_t start = at + search.size();
    // The scheme runs up to the next blank. "WWW-Authenticate: Basic realm=x" gives "Basic".
    // Without a blank, readable stays false and the result is empty.
    std::size_t blank = header.find(' ', start);
    if (blank == std::string_view::npos)
        return {};
    if (readable)
        *readable = true;
    return std::string(header.substr(start, blank - start));
}

} // namespace

std::string GetAuthScheme(std::string_view header, bool* readable)
{
    return SchemeAfter(header, "\r\nWWW-Authenticate: ", readable);
}

std::string GetProxyAuthScheme(std::string_view header, bool* readable)
{
    return SchemeAfter(header, "\r\nProxy-Authenticate: ", readable);
}

std::string ChallengeMessage(std::int16_t status, std::string_view header)
{
    static const std::string serverBasic =
        "You must provide user name and password to retrieve the resource by that URL.";
    static const std::string proxyBasic =
        "You must provide user name and password for the proxy authorization.";
    if (status == 401) {
        bool readable = true;
        std::string scheme = GetAuthScheme(header, &readable);
        // An unreadable challenge counts as Basic. A header with no challenge at all is readable
        // but has an empty scheme, so it gets the non-Basic message below.
        if (!readable || scheme == "Basic")
            return serverBasic;
        return "This resource requires a Digital Authentication Scheme for the user authorization.\r\n"
               "Sorry, this sample does support only for Basic Authentication Scheme.";
    }
    if (status == 407) {
        bool readable = true;
        std::string scheme = GetProxyAuthScheme(header, &readable);
        if (!readable || scheme == "Basic")
            return proxyBasic;
        return "The proxy server requires the user authorization using a Digital Authentication Scheme.\r\n"
               "Sorry, this sample does support only for Basic Authentication Scheme.";
    }
    return {};
}

} // namespace lumo
