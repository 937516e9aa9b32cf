/*
 * Builds the text of a transfer's GET request and what it needs: Base64 of Basic credentials,
 * percent-encoding of the request target, and Cookie lines read from a CookieStore. Helpers
 * locate, strip or mask the user information of an address, and mask the credential and cookie
 * lines of a request for the log. The challenge readers take the scheme word from a response
 * header's WWW-Authenticate or Proxy-Authenticate line, and ChallengeMessage turns a 401 or 407
 * into the text shown to the user.
 */
#include "HttpRequest.h"

#include "CTransferDetails.h"

namespace lumo {

std::string Base64Encode(std::string_view text)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four output characters per started group of three bytes: 5 bytes give (5+2)/3*4 = 8.
    out.reserve((text.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[k])); };
    // Each full group of three bytes becomes a 24-bit value, split into four 6-bit indexes, high
    // bits first.
    for (; i + 3 <= text.size(); i += 3) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    // One or two leftover bytes are zero-filled to a group and padded with "=": "M" gives "TQ=="
    // and "Ma" gives "TWE=".
    std::size_t rest = text.size() - i;
    if (rest == 1) {
        std::uint32_t v = byte(i) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

bool HasControlByte(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

std::string EncodeRequestTarget(std::string_view target)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    // Bytes are tested unsigned, so those of 0x80 and above fall in the encoded range; a space
    // becomes %20 (high nibble 2, low nibble 0).
    for (unsigned char c : target) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string BuildRequest(CTransferDetails& record, const CookieStore* cookies)
{
    // The default target is written back into the record, so the caller sees "/" afterwards.
    if (record.FilePath.empty())
        record.FilePath = "/";
    std::string request;
    request.reserve(256 + record.FilePath.size());
    request += "GET " + EncodeRequestTarget(record.FilePath) + " HTTP/1.1\r\n";
    request += "Accept: */*\r\n";
    request += "Accept-Language: en-us\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n";
    request += "Host: " + record.RemoteHost + "\r\n";
    // ByteStart gives an open-ended range, from that byte to the end.
    if (!record.ByteStart.empty())
        request += "Range: bytes=" + record.ByteStart + "-\r\n";
    request += "Connection: close\r\n";
    // Both credentials must be non-empty; one without the other sends no header.
    if (!record.Username.empty() && !record.Password.empty())
        request += "Authorization: Basic " + Base64Encode(record.Username + ":" + record.Password) + "\r\n";
    // Proxy credentials go out only when AccessType is 4 and both of them are set.
    if (record.AccessType == 4 && !record.ProxyUser.empty() && !record.ProxyPassword.empty())
        request += "Proxy-Authorization: Basic " +
                   Base64Encode(record.ProxyUser + ":" + record.ProxyPassword) + "\r\n";
    if (cookies) {
        // CookieValuesForHost keeps its default overTls of false here, so only domain tables filed
        // without SecureCookiePrefix are read; each matching domain adds its own Cookie line.
        for (const std::string& line : CookieValuesForHost(*cookies, record.RemoteHost))
            request += "Cookie: " + line + "\r\n";
    }
    // The blank line ends the header; this GET carries no body.
    request += "\r\n";
    return request;
}

UrlUserInfo FindUrlUserInfo(std::string_view url)
{
    std::size_t authority = url.find("://");
    // Without "://" the authority is taken to start at the beginning of the text.
    authority = authority == std::string_view::npos ? 0 : authority + 3;
    std::size_t end = url.find_first_of("/?#", authority);
    std::string_view host = url.substr(authority, end == std::string_view::npos ? std::string_view::npos : end - authority);
    std::size_t at = host.rfind('@');
    if (at == std::string_view::npos)
        return {};
    return {authority, at + 1};
}

std::string WithoutUserInfo(std::string_view url)
{
    UrlUserInfo info = FindUrlUserInfo(url);
    std::string out(url);
    // With no user information the erase is of zero bytes and the address comes back unchanged.
    return out.erase(info.at, info.length);
}

std::string HideUrlPassword(std::string_view url)
{
    UrlUserInfo info = FindUrlUserInfo(url);
    std::string_view userInfo = url.substr(info.at, info.length);
    std::size_t colon = userInfo.find(':');
    // Only what follows the first colon is masked; a user name alone is left as it is.
    if (info.length == 0 || colon == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, info.at + colon + 1));
    out += "<hidden>";
    out += url.substr(info.at + info.length - 1);
    return out;
}

std::string HideRequestSecrets(std::string_view request)
{
    std::string out;
    out.reserve(request.size());
    std::size_t start = 0;
    // Lines are taken one CR LF at a time; a last line without CR LF is copied without one added.
    while (start < request.size()) {
        std::size_t end = request.find("\r\n", start);
        std::size_t next = end == std::string_view::npos ? request.size() : end + 2;
        std::string_view line = request.substr(start, (end == std::string_view::npos ? request.size() : end) - start);
        bool hidden = false;
        // Matching is by exact, case-sensitive prefix at the start of the line; the name is kept
        // and the whole value replaced.
        for (std::string_view name : {"Authorization:", "Proxy-Authorization:", "Cookie:"}) {
            if (line.starts_with(name)) {
                out += name;
                out += " <hidden>";
                hidden = true;
                break;
            }
        }
        if (!hidden)
            out += line;
        if (end != std::string_view::npos)
            out += "\r\n";
        start = next;
    }
    return out;
}

static std::string SchemeAfter(std::string_view header, std::string_view search, bool* readable)
{
    if (readable)
        *readable = false;
    // The search text begins with CR LF, so only a line after the first can match, and only with
    // this exact spelling.
    std::size_t at = header.find(search);
    if (at == std::string_view::npos) {
        if (readable)
            *readable = true; // no challenge: a known answer, not an unreadable one
        return {};
    }
    std::size_t start = at + search.size();
    std::size_t blank = header.find(' ', start);
    // No blank after the scheme word: the challenge is present but unreadable, so readable stays
    // false.
    if (blank == std::string_view::npos)
        return {};
    if (readable)
        *readable = true;
    // From "...\r\nWWW-Authenticate: Basic realm=x" this gives "Basic".
    return std::string(header.substr(start, blank - start));
}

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
        // An unreadable challenge gets the Basic message; a missing one counts as readable with an
        // empty scheme, so it gets the message below.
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
