#pragma once
// Reading a response header: the status, header values, Content-Length, Content-Range, where a
// complete response's header ends, and the message of a refused request (401, 407).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// The three characters after the first blank, as a number; 0 when they are not three digits.
std::int16_t ParseStatusCode(std::string_view text);

// The value of a header line (name matched without regard to case, at the start of any line but
// the first, followed by ": "); empty when the header does not begin with "HTTP/" or lacks it.
std::string GetHeaderValue(std::string_view header, std::string_view name);

// The Content-Length of a header (the part before the separator): the first line holding
// "Content-Length" (exact case), the number after its first blank. -1 when there is no such line
// or its value is not a whole number from 0 to 2^31 - 1 (negative, not a number, beyond 32 bits).
std::int64_t ParseContentLength(std::string_view headerPart);

// A Content-Range value: "bytes first-last/total", "bytes first-last/*" or "bytes */total".
struct ContentRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = -1; // -1 for "*"
    bool unsatisfied = false; // "bytes */total": the answer of a 416
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Where a complete response's header ends when looked at as a whole: CR LF CR LF, else CR LF CR,
// else LF LF. `offset` is the separator's offset (npos when there is none).
struct SeparatorMatch {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t offset = npos;
    std::size_t length = 0;
};
SeparatorMatch FindHeaderSeparator(std::string_view buffer);

// The scheme word of the server's (WWW-Authenticate) and the proxy's (Proxy-Authenticate)
// challenge. `readable` tells whether a blank followed the word.
std::string GetAuthScheme(std::string_view header, bool* readable = nullptr);
std::string GetProxyAuthScheme(std::string_view header, bool* readable = nullptr);

// The message of a refused request (401 or 407) read from its header; empty for other statuses.
std::string ChallengeMessage(std::int16_t status, std::string_view header);

} // namespace lumo
