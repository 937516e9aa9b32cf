#pragma once
// The request text of a transfer, its Basic credentials, and the messages for refused requests.
#include "CookieStore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class CTransferDetails;

// RFC 4648 Base64 of the text's bytes, padded with "=", no line breaks.
std::string Base64Encode(std::string_view text);

// True when the text holds a byte below 0x20 or 0x7F.
bool HasControlByte(std::string_view text);

// The request target as it goes on the wire: control bytes, space, '"', '<', '>' and bytes of 0x7F
// and above become %XX (upper-case hex); everything else, '%' included, stays as it is.
std::string EncodeRequestTarget(std::string_view target);

// The GET request of a record (an empty FilePath becomes "/" in the record). Cookies come from
// `cookies` when it is given.
std::string BuildRequest(CTransferDetails& record, const CookieStore* cookies);

// The same text with the values of the Authorization, Proxy-Authorization and Cookie lines
// replaced by "<hidden>", for the log.
std::string HideRequestSecrets(std::string_view request);

// The user-information part ("user:password@") of an address's authority, located: `at` is the
// position of its first byte and `length` runs up to and including the "@"; length 0 when absent.
struct UrlUserInfo {
    std::size_t at = 0;
    std::size_t length = 0;
};
UrlUserInfo FindUrlUserInfo(std::string_view url);

// The address without its user information, as it may go to a proxy (userinfo must not be sent).
std::string WithoutUserInfo(std::string_view url);

// The address with the password of its user information replaced by "<hidden>", for the log.
std::string HideUrlPassword(std::string_view url);

// The scheme word of the server's (WWW-Authenticate) and the proxy's (Proxy-Authenticate)
// challenge. `readable` tells whether a blank followed the word.
std::string GetAuthScheme(std::string_view header, bool* readable = nullptr);
std::string GetProxyAuthScheme(std::string_view header, bool* readable = nullptr);

// The message of a refused request (401 or 407) read from its header; empty for other statuses.
std::string ChallengeMessage(std::int16_t status, std::string_view header);

} // namespace lumo
