#include "CWinInet_URL.h"

#include <gtest/gtest.h>

using lumo::CWinInet_URL;

namespace {

struct CrackCase {
    const char* url;
    bool ok;
    std::int32_t scheme;
    const char* host;
    std::int32_t port;
    const char* user;
    const char* password;
    const char* path;
    const char* extra;
};

TEST(CWinInet_URL, CrackUrlSplitsEveryPart)
{
    const CrackCase cases[] = {
        {"http://www.example.com:8080/dir/file.php?x=1&y=2", true, 3, "www.example.com", 8080, "", "", "/dir/file.php", "?x=1&y=2"},
        {"http://update.lumo.test/lverinfo.php?uid=42", true, 3, "update.lumo.test", 80, "", "", "/lverinfo.php", "?uid=42"},
        {"http://host", true, 3, "host", 80, "", "", "", ""},
        {"http://host/", true, 3, "host", 80, "", "", "/", ""},
        {"http://host:81", true, 3, "host", 81, "", "", "", ""},
        {"http://host/p#frag", true, 3, "host", 80, "", "", "/p", "#frag"},
        {"http://me:secret@host:8000/x", true, 3, "host", 8000, "me", "secret", "/x", ""},
        {"HTTP://Host/A", true, 3, "Host", 80, "", "", "/A", ""},
        {"https://secure.test/", true, 4, "secure.test", 443, "", "", "/", ""},
        {"ftp://files.test/pub", true, 1, "files.test", 21, "", "", "/pub", ""},
        {"http://127.0.0.1:65535/", true, 3, "127.0.0.1", 65535, "", "", "/", ""},
        {"http://[::1]:8080/v6", true, 3, "[::1]", 8080, "", "", "/v6", ""},
        {"www.example.com", false, 0, "", 0, "", "", "", ""},
        {"", false, 0, "", 0, "", "", "", ""},
        {"http://host:99999/", false, 0, "", 0, "", "", "", ""},
        {"http://host:8a/", false, 0, "", 0, "", "", "", ""},
        {"http:///nohost", false, 0, "", 0, "", "", "", ""},
    };
    for (const CrackCase& c : cases) {
        SCOPED_TRACE(c.url);
        CWinInet_URL url;
        url.SetHostName("stale");
        EXPECT_EQ(url.CrackUrl(c.url), c.ok);
        EXPECT_EQ(url.HostName(), c.host);
        EXPECT_EQ(url.URLPath(), c.path);
        EXPECT_EQ(url.ExtraInfo(), c.extra);
        EXPECT_EQ(url.Username(), c.user);
        EXPECT_EQ(url.Password(), c.password);
        if (c.ok) {
            EXPECT_EQ(url.Scheme(), c.scheme);
            EXPECT_EQ(url.Port(), c.port);
        }
    }
}

TEST(CWinInet_URL, CrackUrlRefusesPartsBeyondTheirBuffers)
{
    CWinInet_URL url;
    EXPECT_TRUE(url.CrackUrl("http://h/" + std::string(1022, 'a')));
    EXPECT_FALSE(url.CrackUrl("http://h/" + std::string(1023, 'a')));
}

struct CombineCase {
    const char* base;
    const char* relative;
    std::uint32_t style;
    const char* expected;
};

TEST(CWinInet_URL, CombineUrlResolvesReferences)
{
    constexpr std::uint32_t raw = CWinInet_URL::ICU_NO_ENCODE;
    const CombineCase cases[] = {
        {"http://h/dir/sub/file.html", "../x", raw, "http://h/dir/x"},
        {"http://h/dir/sub/file.html", "x", raw, "http://h/dir/sub/x"},
        {"http://h:81/a/b", "/next", raw, "http://h:81/next"},
        {"http://h/a/b", "http://other.test/x?y", raw, "http://other.test/x?y"},
        {"http://h/a/b?old", "?q=2", raw, "http://h/a/b?q=2"},
        {"http://h/a/b", "//o.test/p", raw, "http://o.test/p"},
        {"http://h/a/b", "../../../../x", raw, "http://h/x"},
        {"http://h/a/", "a b", raw, "http://h/a/a b"},
        {"http://h/a/", "a b", 0, "http://h/a/a%20b"},
        {"http://h/a/", "x%20y", 0, "http://h/a/x%20y"},
        {"http://h/a/", "x%20y", raw, "http://h/a/x%20y"},
        {"http://h/a/", "\"q\"<>", 0, "http://h/a/%22q%22%3C%3E"},
        {"http://h/a/", "a b", CWinInet_URL::ICU_ENCODE_SPACES_ONLY, "http://h/a/a%20b"},
        {"http://h/a/", "x%20y", CWinInet_URL::ICU_DECODE | raw, "http://h/a/x y"},
        {"", "x", raw, ""},
        {"http://h/a", "", raw, ""},
        {"relative/base", "x", raw, ""},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        CWinInet_URL url;
        EXPECT_EQ(url.CombineUrl(c.base, c.relative, c.style), c.expected);
    }
}

TEST(CWinInet_URL, CombineUrlKeepsResultsBelow256Characters)
{
    CWinInet_URL url;
    const std::string base = "http://h/"; // 9 characters
    std::string fits(255 - base.size(), 'p');
    std::string tooLong(256 - base.size(), 'p');
    EXPECT_EQ(url.CombineUrl(base, fits, CWinInet_URL::ICU_NO_ENCODE), base + fits);
    EXPECT_EQ(url.CombineUrl(base, tooLong, CWinInet_URL::ICU_NO_ENCODE), "");
}

TEST(CWinInet_URL, CanonicalizeUrl)
{
    CWinInet_URL url;
    EXPECT_EQ(url.CanonicalizeUrl("HTTP://Host.Test/a/./b/../c", 0), "http://host.test/a/c");
    EXPECT_EQ(url.CanonicalizeUrl("http://h/a b", 0), "http://h/a%20b");
    EXPECT_EQ(url.CanonicalizeUrl("http://h/a b", CWinInet_URL::ICU_NO_ENCODE), "http://h/a b");
    EXPECT_EQ(url.CanonicalizeUrl("http://h/a/../b", CWinInet_URL::ICU_NO_META), "http://h/a/../b");
    EXPECT_EQ(url.CanonicalizeUrl("", 0), "");
    EXPECT_EQ(url.CanonicalizeUrl("http://h/" + std::string(247, 'x'), 0), "");
}

TEST(CWinInet_URL, CreateUrlFromTheProperties)
{
    CWinInet_URL url;
    url.SetScheme(CWinInet_URL::INTERNET_SCHEME_HTTP);
    url.SetHostName("h.test");
    url.SetPort(80);
    url.SetURLPath("/p");
    url.SetExtraInfo("?q=1");
    EXPECT_EQ(url.CreateURL(), "http://h.test/p?q=1");
    url.SetPort(8080);
    url.SetUsername("u");
    url.SetPassword("pw");
    EXPECT_EQ(url.CreateURL(), "http://u:pw@h.test:8080/p?q=1");
    url.SetURLPath("/" + std::string(300, 'x'));
    EXPECT_EQ(url.CreateURL(), "");

    CWinInet_URL round;
    ASSERT_TRUE(round.CrackUrl("http://a.test:81/x/y?z#f"));
    EXPECT_EQ(round.CreateURL(), "http://a.test:81/x/y?z#f");

    // Without a host, a path that begins with "//" keeps an empty authority before it.
    for (const char* text : {"news:////group", "mailto:////x", "news:/single"}) {
        SCOPED_TRACE(text);
        CWinInet_URL parts;
        ASSERT_TRUE(parts.CrackUrl(text));
        EXPECT_EQ(parts.HostName(), "");
        const std::string created = parts.CreateURL();
        EXPECT_EQ(created, text);
        CWinInet_URL back;
        ASSERT_TRUE(back.CrackUrl(created));
        EXPECT_EQ(back.HostName(), "");
        EXPECT_EQ(back.URLPath(), parts.URLPath());
    }
}

} // namespace
