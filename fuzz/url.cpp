// The URL helper: crack, combine (base and relative both from the input), canonicalize and create,
// with the limit every result must keep.
#include "CWinInet_URL.h"
#include "FuzzSupport.h"

#include <string>

using namespace lumo;

namespace {

constexpr std::uint32_t kStyles[] = {
    0,
    CWinInet_URL::ICU_ESCAPE,
    CWinInet_URL::ICU_NO_ENCODE,
    CWinInet_URL::ICU_DECODE,
    CWinInet_URL::ICU_NO_META,
    CWinInet_URL::ICU_ENCODE_SPACES_ONLY,
    CWinInet_URL::ICU_ENCODE_PERCENT,
    CWinInet_URL::ICU_DECODE | CWinInet_URL::ICU_NO_ENCODE,
};

std::uint32_t StyleFrom(std::uint8_t selector)
{
    std::uint32_t style = kStyles[selector & 7];
    if (selector & 8)
        style |= CWinInet_URL::ICU_ENCODE_PERCENT;
    if (selector & 16)
        style |= CWinInet_URL::ICU_NO_META;
    return style;
}

void CheckCrack(CWinInet_URL& url, const std::string& text)
{
    url.SetScheme(CWinInet_URL::INTERNET_SCHEME_RES);
    url.SetPort(4711);
    bool cracked = url.CrackUrl(text);
    if (!cracked) {
        FUZZ_CHECK(url.HostName().empty() && url.URLPath().empty() && url.ExtraInfo().empty() &&
                       url.Username().empty() && url.Password().empty(),
                   "failed crack left texts behind");
        FUZZ_CHECK(url.Scheme() == CWinInet_URL::INTERNET_SCHEME_RES && url.Port() == 4711,
                   "failed crack changed scheme or port");
        return;
    }
    FUZZ_CHECK(url.Scheme() >= CWinInet_URL::INTERNET_SCHEME_PARTIAL &&
                   url.Scheme() <= CWinInet_URL::INTERNET_SCHEME_RES,
               "scheme number outside its enumeration");
    FUZZ_CHECK(url.Port() >= 0 && url.Port() <= 65535, "port outside 0..65535");
    std::size_t parts = url.HostName().size() + url.URLPath().size() + url.ExtraInfo().size() +
                        url.Username().size() + url.Password().size();
    FUZZ_CHECK(parts <= text.size(), "cracked parts longer than the URL");

    std::string created = url.CreateURL();
    FUZZ_CHECK(created.size() <= CWinInet_URL::MaxResultLength, "created URL beyond the limit");

    // A URL composed from cracked parts cracks into the same scheme, host and port (composing
    // drops NUL characters, so URLs holding one are left out).
    // A host holding ":" outside brackets ("http://::") is taken as it stands and cannot be
    // written back unambiguously, and without a host a port or user name has no place to go
    // ("file://:8"); such URLs are left out as well.
    const std::string host = url.HostName();
    const bool plainHost = !host.empty() && (host.find(':') == std::string::npos || host.starts_with('['));
    if (!created.empty() && text.find('\0') == std::string::npos && plainHost) {
        CWinInet_URL again;
        FUZZ_CHECK(again.CrackUrl(created), "created URL does not crack");
        FUZZ_CHECK(again.Scheme() == url.Scheme(), "scheme changed on the way round");
        FUZZ_CHECK(again.HostName() == url.HostName(), "host changed on the way round");
        // Port 0 means the scheme's default and is written as no port.
        auto effective = [](const CWinInet_URL& u) {
            return u.Port() == 0 ? CWinInet_URL::DefaultPort(u.Scheme()) : u.Port();
        };
        FUZZ_CHECK(effective(again) == effective(url), "port changed on the way round");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint32_t style = StyleFrom(in.Byte());
    std::string base(in.Piece('\n'));
    std::string relative(in.Rest());

    CWinInet_URL url;
    std::string combined = url.CombineUrl(base, relative, style);
    FUZZ_CHECK(combined.size() <= CWinInet_URL::MaxResultLength, "combined URL beyond the limit");
    if (base.empty() || relative.empty())
        FUZZ_CHECK(combined.empty(), "combined URL from an empty part");

    std::string canonical = url.CanonicalizeUrl(base, style);
    FUZZ_CHECK(canonical.size() <= CWinInet_URL::MaxResultLength, "canonical URL beyond the limit");

    CheckCrack(url, base);
    CheckCrack(url, relative);
    if (!combined.empty())
        CheckCrack(url, combined);

    // Composing from whatever parts the input gives (the text pieces cut short or not).
    CWinInet_URL composed;
    composed.SetScheme(static_cast<std::int8_t>(in.Byte()) % 14 - 2);
    composed.SetPort(static_cast<std::int32_t>(style >> 3));
    composed.SetHostName(base);
    composed.SetURLPath(relative);
    composed.SetUsername(base.substr(0, base.size() / 3));
    composed.SetPassword(relative.substr(0, relative.size() / 2));
    composed.SetExtraInfo(base.substr(base.size() / 2));
    std::string made = composed.CreateURL();
    FUZZ_CHECK(made.size() <= CWinInet_URL::MaxResultLength, "created URL beyond the limit");
    return 0;
}
