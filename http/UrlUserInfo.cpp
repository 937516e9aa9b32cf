/*
 * Locates the user information of an address by scanning only its authority, from "://" (or the
 * start) to the first "/", "?" or "#", then removes it or masks its password, leaving every other
 * byte as it was.
 */
#include "UrlUserInfo.h"

namespace lumo {

UrlUserInfo FindUrlUserInfo(std::string_view url)
{
    std::size_t authority = url.find("://");
    authority = authority == std::string_view::npos ? 0 : authority + 3;
    std::size_t end = url.find_first_of("/?#", authority);
    std::string_view host = url.substr(authority, end == std::string_view::npos ? std::string_view::npos : end - authority);
    // The last "@" ends it, so one inside a password stays in: "u:p@x@h" gives a length of 6.
    std::size_t at = host.rfind('@');
    if (at == std::string_view::npos)
        return {};
    return {authority, at + 1};
}

std::string WithoutUserInfo(std::string_view url)
{
    UrlUserInfo info = FindUrlUserInfo(url);
    std::string out(url);
    return out.erase(info.at, info.length);
}

std::string HideUrlPassword(std::string_view url)
{
    UrlUserInfo info = FindUrlUserInfo(url);
    std::string_view userInfo = url.substr(info.at, info.length);
    std::size_t colon = userInfo.find(':');
    if (info.length == 0 || colon == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, info.at + colon + 1));
    out += "<hidden>";
    out += url.substr(info.at + info.length - 1);
    return out;
}

} // namespace lumo
