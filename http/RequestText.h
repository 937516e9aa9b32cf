#pragma once
// The request text of a transfer: the GET request with its fixed headers, Range, Basic
// credentials and cookies, and the same text with its secrets hidden for the log.
#include "CookieStore.h"
#include "LumoError.h"

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>

namespace lumo {

class CTransferDetails;

// The request target as it goes on the wire: control bytes, space, '"', '<', '>' and bytes of 0x7F
// and above become %XX (upper-case hex); everything else, '%' included, stays as it is.
std::string EncodeRequestTarget(std::string_view target);

// The GET request of a record (an empty FilePath becomes "/" in the record). Cookies come from
// `cookies` when it is given. Over TLS the request goes to the server itself, also through a
// proxy's tunnel: no Proxy-Authorization in it, and Secure cookies join the others.
std::string BuildRequest(CTransferDetails& record, const CookieStore* cookies, bool overTls = false);

// The request that asks an HTTP proxy for a tunnel to host:port, with the record's proxy credentials.
std::string BuildConnectRequest(const CTransferDetails& record, std::int32_t port);

// The same text with the values of the Authorization, Proxy-Authorization and Cookie lines
// replaced by "<hidden>", for the log.
std::string HideRequestSecrets(std::string_view request);

// Nothing from a URL, a setting or a credential may split the request: the error (5) for the
// first field of the record that holds a control byte.
std::optional<LumoError> UnsafeRequestField(const CTransferDetails& record);

} // namespace lumo
