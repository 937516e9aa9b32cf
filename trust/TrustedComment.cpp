/*
 * Reads a trusted comment's fields and checks them. Parse splits the text on spaces and keeps the
 * values of "serial" and "expires", refusing either when it appears twice. It then checks the
 * serial with ParseSerial and the time with ParseExpires. Format writes the two fields back in the
 * form Parse reads.
 */
#include "TrustedComment.h"

#include "TextSupport.h"

#include <limits>

namespace lumo {

namespace {

// The value of `digits` decimal digits at text[at], or -1 when any is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t digits)
{
    // Callers must make sure at + digits is within the text; ParseExpires checks the length of 20
    // first. At most four digits are read, so the value stays below 10000.
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::optional<std::uint64_t> ParseSerial(std::string_view text)
{
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0'); // 19 digits cannot overflow 64 bits
    }
    // Zero is refused, and so is anything above 9223372036854775807. A 19-digit value such as
    // 9300000000000000000 fits in 64 bits but is refused. Leading zeros pass: "0012" gives 12.
    if (value == 0 || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return value;
}

std::optional<std::chrono::sys_seconds> ParseExpires(std::string_view text)
{
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
    // A second of 60 is refused. Month and day ranges are left to year_month_day::ok below.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // This catches month 0 or 13 and days that don't exist: 2023-02-29 fails, while 2024-02-29
    // passes.
    if (!date.ok())
        return std::nullopt;
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

std::optional<TrustedComment> TrustedComment::Parse(std::string_view text, std::string* error)
{
    // The reason is written only when the caller passed a place for it.
    auto fail = [error](std::string why) -> std::optional<TrustedComment> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    std::optional<std::string_view> serial, expires;
    for (std::string_view field : SplitText(text, ' ')) {
        // Fields without a colon and fields with other names are skipped. The name ends at the
        // first colon, so "expires:2099-01-01T00:00:00Z" keeps its later colons in the value.
        std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = field.substr(0, colon);
        std::optional<std::string_view>* slot = name == "serial" ? &serial : name == "expires" ? &expires : nullptr;
        if (!slot)
            continue;
        // Two values for one field could be read differently by two readers: neither is taken.
        if (*slot)
            return fail("the trusted comment has \"" + std::string(name) + "\" twice");
        *slot = field.substr(colon + 1);
    }
    // Missing fields are reported before malformed values, and the serial is checked before the
    // expiry.
    if (!serial)
        return fail("the trusted comment has no serial");
    if (!expires)
        return fail("the trusted comment has no expiry (expires)");
    TrustedComment comment;
    std::optional<std::uint64_t> serialValue = ParseSerial(*serial);
    if (!serialValue)
        return fail("the serial \"" + std::string(*serial) + "\" is not a number from 1 to 2^63-1");
    std::optional<std::chrono::sys_seconds> expiresAt = ParseExpires(*expires);
    if (!expiresAt)
        return fail("the expiry \"" + std::string(*expires) + "\" is not a time YYYY-MM-DDTHH:MM:SSZ");
    comment.serial = *serialValue;
    // The text is kept as written, so refusal messages can quote it.
    comment.expires = std::string(*expires);
    comment.expiresAt = *expiresAt;
    return comment;
}

std::string TrustedComment::Format(std::uint64_t serial, std::string_view expires)
{
    // Neither value is checked here; Parse accepts the result only for a serial from 1 to 2^63-1
    // and a well-formed time.
    return "serial:" + std::to_string(serial) + " expires:" + std::string(expires);
}

} // namespace lumo
