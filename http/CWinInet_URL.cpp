/*
 * Implements URL cracking, combining, canonicalizing and composing. CombineUrl and CanonicalizeUrl
 * share one path: the input is shielded by percent-encoding '%' and every byte uriparser refuses,
 * so any text parses; uriparser resolves or normalizes it; the result is turned back into text and
 * decoded once; ApplyStyle re-escapes it by the Style flags; and Fit drops anything over 255
 * characters. CrackUrl does not use uriparser but splits the text by hand into the member fields,
 * which CreateURL joins back into a URL. One table maps scheme names to INTERNET_SCHEME numbers in
 * both directions.
 */
#include "CWinInet_URL.h"

#include "CodePage.h"
#include "TextSupport.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace lumo {

namespace {

// CrackUrl refuses any part of 1024 characters or more.
constexpr std::size_t ComponentBuffer = 1024; // each cracked part must fit with its NUL

struct SchemeName {
    const char* name;
    std::int32_t scheme;
};
// Name lookup ignores case and takes the first match; number lookup gives the lower-case name.
constexpr SchemeName SchemeNames[] = {
    {"ftp", CWinInet_URL::INTERNET_SCHEME_FTP},       {"gopher", CWinInet_URL::INTERNET_SCHEME_GOPHER},
    {"http", CWinInet_URL::INTERNET_SCHEME_HTTP},     {"https", CWinInet_URL::INTERNET_SCHEME_HTTPS},
    {"file", CWinInet_URL::INTERNET_SCHEME_FILE},     {"news", CWinInet_URL::INTERNET_SCHEME_NEWS},
    {"mailto", CWinInet_URL::INTERNET_SCHEME_MAILTO}, {"socks", CWinInet_URL::INTERNET_SCHEME_SOCKS},
    {"javascript", CWinInet_URL::INTERNET_SCHEME_JAVASCRIPT},
    {"vbscript", CWinInet_URL::INTERNET_SCHEME_VBSCRIPT}, {"res", CWinInet_URL::INTERNET_SCHEME_RES},
};

std::int32_t SchemeOf(std::string_view name)
{
    for (const SchemeName& s : SchemeNames)
        if (EqualsNoCase(name, s.name))
            return s.scheme;
    return CWinInet_URL::INTERNET_SCHEME_UNKNOWN;
}

const char* NameOfScheme(std::int32_t scheme)
{
    for (const SchemeName& s : SchemeNames)
        if (s.scheme == scheme)
            return s.name;
    return nullptr;
}

// These schemes need a host: CrackUrl fails for them without "//" and a host, and CreateURL always
// writes "//".
bool HasAuthority(std::int32_t scheme)
{
    return scheme == CWinInet_URL::INTERNET_SCHEME_HTTP || scheme == CWinInet_URL::INTERNET_SCHEME_HTTPS ||
           scheme == CWinInet_URL::INTERNET_SCHEME_FTP || scheme == CWinInet_URL::INTERNET_SCHEME_GOPHER ||
           scheme == CWinInet_URL::INTERNET_SCHEME_SOCKS;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that may stand unescaped in an RFC 3986 reference (brackets kept for IPv6 hosts).
bool IsUriChar(unsigned char c)
{
    if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)))
        return true;
    // strchr also matches the terminating NUL of its string, so c != 0 keeps byte 0 from counting
    // as allowed.
    return std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != 0;
}

// Every '%' and every byte uriparser would refuse becomes %XX, so that any text parses and every
// '%' in the result is one of ours (undone by Unshield).
std::string Shield(std::string_view text)
{
    // The predicate names the bytes to keep; for example "a b%" becomes "a%20b%25".
    return PercentEncode(text, [](unsigned char c) { return c != '%' && IsUriChar(c); });
}

// Decodes each '%' followed by two hex digits; a '%' with a bad or missing pair, such as "%4g",
// stays as it is.
std::string DecodePercent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexDigitValue(static_cast<unsigned char>(text[i + 1]));
            const int lo = HexDigitValue(static_cast<unsigned char>(text[i + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Escapes what the URL routines escape unless told not to: controls, space, unsafe punctuation
// and bytes of 0x80 and above (only spaces with ICU_ENCODE_SPACES_ONLY); '%' too with
// ICU_ENCODE_PERCENT.
std::string ApplyStyle(std::string text, std::uint32_t style)
{
    // Decoding comes first, so with ICU_DECODE alone "%20" becomes " " and is then escaped back to
    // "%20"; only with ICU_NO_ENCODE as well does the decoded text come out.
    if (style & CWinInet_URL::ICU_DECODE)
        text = DecodePercent(text);
    if (style & CWinInet_URL::ICU_NO_ENCODE)
        return text;
    return PercentEncode(text, [style](unsigned char c) {
        // Returning false escapes the byte; without ICU_ENCODE_PERCENT, '%' passes the default
        // rule below and stays unescaped.
        if (c == '%' && (style & CWinInet_URL::ICU_ENCODE_PERCENT))
            return false;
        if (style & CWinInet_URL::ICU_ENCODE_SPACES_ONLY)
            return c != ' ';
        return !(c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr);
    });
}

// Owns a uriparser URI and frees its members once, on destruction, when m_owned is set, either by
// a successful Parse or by Own after uriAddBaseUriExA has filled it; copying is deleted so the
// freeing cannot happen twice.
class ParsedUri {
public:
    ParsedUri() { std::memset(&m_uri, 0, sizeof m_uri); }
    ~ParsedUri()
    {
        if (m_owned)
            uriFreeUriMembersA(&m_uri);
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool Parse(const std::string& text)
    {
        // The text is copied into m_text first because the parsed URI keeps pointers into it, so
        // it must live as long as m_uri.
        m_text = text;
        const char* errorPos = nullptr;
        if (uriParseSingleUriA(&m_uri, m_text.c_str(), &errorPos) != URI_SUCCESS)
            return false;
        m_owned = true;
        return true;
    }
    UriUriA* get() { return &m_uri; }
    void Own() { m_owned = true; }

    std::optional<std::string> ToString()
    {
        int chars = 0;
        if (uriToStringCharsRequiredA(&m_uri, &chars) != URI_SUCCESS)
            return std::nullopt;
        // One more char for the NUL that uriToStringA writes.
        std::vector<char> buffer(static_cast<std::size_t>(chars) + 1);
        if (uriToStringA(buffer.data(), &m_uri, chars + 1, nullptr) != URI_SUCCESS)
            return std::nullopt;
        return std::string(buffer.data());
    }

private:
    std::string m_text; // uriparser points into it
    UriUriA m_uri;
    bool m_owned = false;
};

std::string Fit(std::string result)
{
    // 255 characters pass; 256 or more give empty text.
    return result.size() > CWinInet_URL::MaxResultLength ? std::string() : result;
}

} // namespace

std::int32_t CWinInet_URL::DefaultPort(std::int32_t scheme)
{
    switch (scheme) {
    case INTERNET_SCHEME_HTTP:
        return 80;
    case INTERNET_SCHEME_HTTPS:
        return 443;
    case INTERNET_SCHEME_FTP:
        return 21;
    case INTERNET_SCHEME_GOPHER:
        return 70;
    case INTERNET_SCHEME_SOCKS:
        return 1080;
    default:
        return 0;
    }
}

std::string CWinInet_URL::CombineUrl(const std::string& strBaseUrl, const std::string& strRelativeUrl,
                                     std::uint32_t Style)
{
    if (strBaseUrl.empty() || strRelativeUrl.empty())
        return {};
    ParsedUri base, relative, result;
    if (!base.Parse(Shield(strBaseUrl)) || !relative.Parse(Shield(strRelativeUrl)))
        return {};
    // A base without a scheme is relative and cannot anchor the result.
    if (base.get()->scheme.first == nullptr)
        return {}; // the base must be absolute
    if (uriAddBaseUriExA(result.get(), relative.get(), base.get(), URI_RESOLVE_STRICTLY) != URI_SUCCESS) {
        // Whatever uriAddBaseUriExA may have set is freed here, since result is not yet marked as
        // owned.
        uriFreeUriMembersA(result.get());
        return {};
    }
    result.Own();
    std::optional<std::string> text = result.ToString();
    if (!text)
        return {};
    // The single decode undoes exactly Shield's level: an input "%41" was shielded to "%2541" and
    // comes back as "%41", so escapes the caller typed survive as typed.
    return Fit(ApplyStyle(DecodePercent(*text), Style));
}

std::string CWinInet_URL::CanonicalizeUrl(const std::string& strSourceURL, std::uint32_t Style)
{
    if (strSourceURL.empty())
        return {};
    ParsedUri uri;
    if (!uri.Parse(Shield(strSourceURL)))
        return {};
    if (uri.get()->scheme.first == nullptr)
        return {};
    // Scheme and host are always normalized; path normalization, which removes dot segments, is
    // skipped with ICU_NO_META.
    unsigned mask = URI_NORMALIZE_SCHEME | URI_NORMALIZE_HOST;
    if (!(Style & ICU_NO_META))
        mask |= URI_NORMALIZE_PATH;
    if (uriNormalizeSyntaxExA(uri.get(), mask) != URI_SUCCESS)
        return {};
    std::optional<std::string> text = uri.ToString();
    if (!text)
        return {};
    return Fit(ApplyStyle(DecodePercent(*text), Style));
}

bool CWinInet_URL::CrackUrl(const std::string& strSourceURL)
{
    // On failure the five texts are emptied, while m_scheme and m_port keep their values.
    auto fail = [this] {
        m_extraInfo.clear();
        m_urlPath.clear();
        m_password.clear();
        m_username.clear();
        m_hostName.clear();
        return false;
    };
    std::string_view url = strSourceURL;
    std::size_t colon = url.find(':');
    // The scheme must begin with a letter and end at the first colon, so ":x" and "1x:y" fail.
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0]))
        return fail();
    for (std::size_t i = 1; i < colon; ++i) {
        char c = url[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return fail();
    }
    std::int32_t scheme = SchemeOf(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 1);
    std::string host, user, password, path, extra;
    std::int32_t port = 0;
    bool portGiven = false;
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last '@' ends the userinfo, so "a@b@host" gives user "a@b" and host "host".
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            // The first ':' splits user from password, so a password may contain ':'; without any
            // ':' the password stays empty.
            std::size_t sep = userinfo.find(':');
            user = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos)
                password = std::string(userinfo.substr(sep + 1));
        }
        std::string_view hostPart = authority;
        std::string_view portPart;
        // A bracketed IPv6 host keeps its brackets, and only a ':' right after ']' may start a
        // port; "[::1]x" fails.
        if (authority.starts_with('[')) {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return fail();
            hostPart = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':')
                    return fail();
                portPart = after.substr(1);
                portGiven = true;
            }
        } else {
            std::size_t sep = authority.rfind(':');
            if (sep != std::string_view::npos) {
                hostPart = authority.substr(0, sep);
                portPart = authority.substr(sep + 1);
                portGiven = true;
            }
        }
        // An empty port after ':' ("host:") counts as no port, so the default port applies.
        if (portGiven && !portPart.empty()) {
            // At most five digits, so the sum cannot overflow before the 65535 check: "65536"
            // fails and "080" gives 80.
            if (portPart.size() > 5)
                return fail();
            for (char c : portPart) {
                if (!IsDigit(c))
                    return fail();
                port = port * 10 + (c - '0');
            }
            if (port > 65535)
                return fail();
        } else {
            portGiven = false;
        }
        host = std::string(hostPart);
        if (host.empty() && HasAuthority(scheme))
            return fail();
    } else if (HasAuthority(scheme)) {
        return fail();
    }
    // The path ends at the first '?' or '#', which ExtraInfo keeps: "/a?b#c" gives path "/a" and
    // extra "?b#c".
    std::size_t extraAt = rest.find_first_of("?#");
    path = std::string(rest.substr(0, extraAt));
    if (extraAt != std::string_view::npos)
        extra = std::string(rest.substr(extraAt));
    for (const std::string* part : {&host, &user, &password, &path, &extra})
        if (part->size() >= ComponentBuffer)
            return fail();
    // The members change only after every check has passed.
    m_scheme = scheme;
    m_port = portGiven ? port : DefaultPort(scheme);
    m_hostName = host;
    m_username = user;
    m_password = password;
    m_urlPath = path;
    m_extraInfo = extra;
    return true;
}

std::string CWinInet_URL::CreateURL()
{
    // A scheme number missing from the table composes nothing.
    const char* name = NameOfScheme(m_scheme);
    if (!name)
        return {};
    std::string url = name;
    url += ':';
    // A path that begins with "//" needs an authority before it, even an empty one, or it would
    // read back as a host.
    if (HasAuthority(m_scheme) || !m_hostName.empty() || m_urlPath.starts_with("//")) {
        url += "//";
        if (!m_username.empty()) {
            url += m_username;
            if (!m_password.empty())
                url += ":" + m_password;
            url += '@';
        }
        url += m_hostName;
        if (m_port != 0 && m_port != DefaultPort(m_scheme))
            url += ":" + std::to_string(m_port);
        // For host-needing schemes a path not starting with '/' gets one, so it cannot run into
        // the host or port.
        if (!m_urlPath.empty() && m_urlPath.front() != '/' && HasAuthority(m_scheme))
            url += '/';
    }
    url += m_urlPath;
    url += m_extraInfo;
    // NUL bytes set through the setters are dropped from the result.
    url.erase(std::remove(url.begin(), url.end(), '\0'), url.end());
    return Fit(url);
}

} // namespace lumo
