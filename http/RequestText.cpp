/*
 * Builds the text a transfer sends and logs: the GET request made from a CTransferDetails record,
 * the CONNECT request that asks an HTTP proxy for a tunnel, a copy of a request with its
 * credential and cookie lines masked, and a check of the record's fields for control bytes.
 * BuildRequest and BuildConnectRequest share ProxyAuthorization for the proxy's Basic credentials.
 * Host, range and credentials go into the text exactly as the record holds them;
 * UnsafeRequestField is the separate check of those fields.
 */
#include "RequestText.h"

#include "CTransferDetails.h"
#include "LumoError.h"
#include "TextSupport.h"
#include "TransferEnums.h"

namespace lumo {

std::string EncodeRequestTarget(std::string_view target)
{
    // The predicate returns true for bytes kept as they are. For example, "/a b" becomes "/a%20b",
    // and "%41" stays as it is, so an already encoded target is not encoded a second time.
    return PercentEncode(target, [](unsigned char c) {
        return !(c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>');
    });
}

namespace {

std::string ProxyAuthorization(const CTransferDetails& record)
{
    // Both the user name and the password must be non-empty. The empty string returned otherwise
    // lets callers append the result without a test.
    if (record.ProxyUser.empty() || record.ProxyPassword.empty())
        return {};
    return "Proxy-Authorization: Basic " + Base64Encode(record.ProxyUser + ":" + record.ProxyPassword) + "\r\n";
}

} // namespace

std::string BuildRequest(CTransferDetails& record, const CookieStore* cookies, bool overTls)
{
    // The "/" is written back into the record, so later readers of FilePath see the same target
    // that was sent.
    if (record.FilePath.empty())
        record.FilePath = "/";
    std::string request;
    request.reserve(256 + record.FilePath.size());
    request += "GET " + EncodeRequestTarget(record.FilePath) + " HTTP/1.1\r\n";
    request += "Accept: */*\r\n";
    request += "Accept-Language: en-us\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n";
    request += "Host: " + record.RemoteHost + "\r\n";
    // The range is open-ended and takes the ByteStart text as it stands: "1000" gives "Range:
    // bytes=1000-".
    if (!record.ByteStart.empty())
        request += "Range: bytes=" + record.ByteStart + "-\r\n";
    request += "Connection: close\r\n";
    if (!record.Username.empty() && !record.Password.empty())
        request += "Authorization: Basic " + Base64Encode(record.Username + ":" + record.Password) + "\r\n";
    // Over TLS the proxy sees only the CONNECT request, which carries these credentials itself;
    // the tunnelled GET reaches the server, so it must not repeat them.
    if (record.AccessType == atProxy && !overTls)
        request += ProxyAuthorization(record);
    // Each value line from CookieValuesForHost becomes a header line of its own; a null store adds
    // none.
    if (cookies) {
        for (const std::string& line : CookieValuesForHost(*cookies, record.RemoteHost, overTls))
            request += "Cookie: " + line + "\r\n";
    }
    // The empty line ends the header; a GET has no body after it.
    request += "\r\n";
    return request;
}

std::string BuildConnectRequest(const CTransferDetails& record, std::int32_t port)
{
    // For example, host "example.com" and port 443 give "example.com:443", which serves both as
    // the CONNECT target and as Host.
    const std::string authority = record.RemoteHost + ":" + std::to_string(port);
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + ProxyAuthorization(record) + "\r\n";
}

std::string HideRequestSecrets(std::string_view request)
{
    std::string out;
    out.reserve(request.size());
    std::size_t start = 0;
    // The request is split at CR LF. A last line without CR LF is copied without one, so the
    // output keeps the line ends of the input.
    while (start < request.size()) {
        std::size_t end = request.find("\r\n", start);
        std::size_t next = end == std::string_view::npos ? request.size() : end + 2;
        std::string_view line = request.substr(start, (end == std::string_view::npos ? request.size() : end) - start);
        bool hidden = false;
        // The names match case-sensitively and only at the start of a line. For example,
        // "Authorization: Basic abc" becomes "Authorization: <hidden>".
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

// Nothing from a URL, a setting or a credential may split the request: the error for the first
// field that holds a control byte.
std::optional<LumoError> UnsafeRequestField(const CTransferDetails& record)
{
    struct Checked {
        const std::string* text;
        const char* what;
    };
    // FilePath is not listed because EncodeRequestTarget percent-encodes every byte at or below
    // 0x20. The fields are tested in this order, and the first one that fails names the error.
    for (const Checked& item : {Checked{&record.RemoteHost, "host name"}, Checked{&record.ByteStart, "range"},
                                Checked{&record.Username, "user name"}, Checked{&record.Password, "password"},
                                Checked{&record.ProxyUser, "proxy user name"},
                                Checked{&record.ProxyPassword, "proxy password"}}) {
        if (HasControlByte(*item.text))
            return LumoError(5, std::string("Invalid procedure call or argument: control character in the ") +
                                    item.what);
    }
    return std::nullopt;
}

} // namespace lumo
