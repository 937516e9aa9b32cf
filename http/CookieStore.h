#pragma once
// The cookie store of the download control: one 3 x n table of texts per domain (row 0 the
// name=value text, row 1 the path, row 2 the expiry; one column per cookie in the order first set),
// filed by the cookie's domain attribute. The store is shared by reference between whoever holds it.
#include "KeyedCollection.h"
#include "Variant.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

using CookieStore = KeyedCollection<VariantArray>;
using CookieStoreRef = std::shared_ptr<CookieStore>;

struct CookieRecord {
    std::string Domain;
    std::string Path;
    std::string Expires;
    std::string NameValue;
    bool Secure = false; // the Secure attribute: the cookie goes only over https
};

// Cookies with the Secure attribute are filed apart, under this prefix and their domain
// ("https://lumo.test"), so that the 3 x n tables keep their shape and a plain request never sees them.
inline constexpr std::string_view SecureCookiePrefix = "https://";

// One header line beginning with "Set-Cookie: " into its parts.
CookieRecord ParseSetCookie(std::string_view line);

// True when a cookie with the domain attribute `domain` may be set by `host`: the host itself, or a
// parent domain of it of two or more labels (never a parent of a numeric address).
bool CookieDomainMatches(std::string_view host, std::string_view domain);

// Files every acceptable Set-Cookie line of a response header that `host` sent. Cookies without a
// domain attribute, with a domain the host may not set, or with control characters are dropped, and
// so are Secure cookies of a response that did not come over TLS.
void StoreCookies(CookieStore& store, std::string_view header, std::string_view host, bool overTls = false);

// The Cookie header values for a request to `host`: one text per matching domain of the store
// (shortest domain first), its cookies' name=value texts joined by "; ". Cookies that hold a
// control character are left out. Over TLS each domain's Secure cookies follow its other ones.
std::vector<std::string> CookieValuesForHost(const CookieStore& store, std::string_view host, bool overTls = false);

} // namespace lumo
