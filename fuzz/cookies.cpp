// Cookie parsing and filing for a host taken from the input (first line), the rest being a
// response header with Set-Cookie lines.
#include "CookieStore.h"
#include "FuzzSupport.h"

#include <string>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::string host(in.Piece('\n'));
    std::string_view header = in.Rest();

    // Every line on its own.
    std::string_view rest = header;
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        CookieRecord record = ParseSetCookie(line);
        FUZZ_CHECK(record.Domain.size() + record.Path.size() + record.Expires.size() +
                           record.NameValue.size() <= line.size(),
                   "cookie parts longer than their line");
        if (!record.Domain.empty())
            (void)CookieDomainMatches(host, record.Domain);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }

    CookieStore store;
    StoreCookies(store, header, host);
    StoreCookies(store, header, host); // a second time, into a store that already holds them
    for (const auto& entry : store) {
        FUZZ_CHECK(CookieDomainMatches(host, entry.key), "cookie filed for a domain the host may not set");
        FUZZ_CHECK(!fuzz::HasControlByte(entry.key), "cookie domain holds a control character");
        const VariantArray& table = entry.value;
        FUZZ_CHECK(table.Dimensions() == 2 && table.Extent(0) == 3, "cookie table is not 3 x n");
        for (std::size_t c = 0; c < table.Extent(1); ++c)
            for (std::size_t r = 0; r < 3; ++r) {
                const Variant& cell = table.At(r, c);
                FUZZ_CHECK(cell.IsText(), "cookie cell is not text");
                // Path and expiry are only recorded; the name=value text is what goes out again.
                if (r == 0)
                    FUZZ_CHECK(!fuzz::HasControlByte(cell.Text()), "stored name=value holds a control character");
            }
    }
    for (const std::string& value : CookieValuesForHost(store, host))
        FUZZ_CHECK(!fuzz::HasControlByte(value), "Cookie header value holds a control character");
    return 0;
}
