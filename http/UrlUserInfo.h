#pragma once
// The user information ("user:password@") of an address's authority: found, removed before the
// address goes to a proxy, hidden in the log. CWinInet_URL splits it too, but these helpers work
// on the address text as given, so the rest of it stays byte for byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Where the user information is: `at` is the position of its first byte and `length` runs up to
// and including the "@"; length 0 when absent.
struct UrlUserInfo {
    std::size_t at = 0;
    std::size_t length = 0;
};
UrlUserInfo FindUrlUserInfo(std::string_view url);

// The address without its user information, as it may go to a proxy (userinfo must not be sent).
std::string WithoutUserInfo(std::string_view url);

// The address with the password of its user information replaced by "<hidden>", for the log.
std::string HideUrlPassword(std::string_view url);

} // namespace lumo
