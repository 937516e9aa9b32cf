/*
 * Tests of the cookie code: ParseSetCookie splitting a Set-Cookie line, CookieDomainMatches,
 * StoreCookies filing a response header's cookies into a CookieStore, and CookieValuesForHost
 * building request lines back from it. The store maps a domain key to a VariantArray whose rows
 * are name=value, path and expires, and whose columns are cookies. Its At takes a 1-based
 * position, so At(Count()) is the last table. Filing moves each touched table to the end of the
 * store's order. A cookie whose name a table already holds replaces that column.
 */
#include "CookieStore.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

// Returns the text of one cell of a domain's table, or "<no table>" when no table has that key, so
// a missing table fails the comparison instead of crashing.
std::string Row(const CookieStore& store, const std::string& domain, std::size_t row, std::size_t column)
{
    // Find is called on a non-const store, hence the cast; the helper itself only reads.
    const VariantArray* table = const_cast<CookieStore&>(store).Find(domain);
    if (!table)
        return "<no table>";
    return table->At(row, column).Text();
}

// Counts the cookies filed for a domain: the table's second extent is its column count, and a
// missing table gives 0.
std::size_t Columns(const CookieStore& store, const std::string& domain)
{
    const VariantArray* table = const_cast<CookieStore&>(store).Find(domain);
    return table ? table->Extent(1) : 0;
}

TEST(CookieStore, ParseSetCookieTakesAttributesInAnyOrder)
{
    // The rows show the parsing rules: one leading dot is stripped from the domain, a later domain
    // replaces an earlier one, domain and path are read only in lower case while Secure is read in
    // either case, and the text before the first ';' is kept as sent, trailing space included.
    struct Case {
        const char* line;
        CookieRecord expected;
    } cases[] = {
        {"Set-Cookie: sid=abc; domain=.lumo.test; path=/; expires=Wed, 01 Jan 2031 00:00:00 GMT",
         {"lumo.test", "/", "Wed, 01 Jan 2031 00:00:00 GMT", "sid=abc"}},
        {"Set-Cookie: sid=abc; path=/; domain=.lumo.test; expires=Wed, 01 Jan 2031 00:00:00 GMT",
         {"lumo.test", "/", "Wed, 01 Jan 2031 00:00:00 GMT", "sid=abc"}},
        {"Set-Cookie: a=1;domain=x.test", {"x.test", "", "", "a=1"}},
        {"Set-Cookie: a=1; Domain=x.test; Path=/p", {"", "", "", "a=1"}},
        {"Set-Cookie: a=1 ; domain=x.test; domain=..y.test", {".y.test", "", "", "a=1 "}},
        {"Set-Cookie: plain", {"", "", "", "plain"}},
        {"Set-Cookie: s=1; Secure; domain=x.test", {"x.test", "", "", "s=1", true}},
        {"Set-Cookie: s=1; domain=x.test; secure", {"x.test", "", "", "s=1", true}},
        {"Set-Cookie: s=1; domain=x.test; insecure=no", {"x.test", "", "", "s=1", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CookieRecord r = ParseSetCookie(c.line);
        EXPECT_EQ(r.Domain, c.expected.Domain);
        EXPECT_EQ(r.Path, c.expected.Path);
        EXPECT_EQ(r.Expires, c.expected.Expires);
        EXPECT_EQ(r.NameValue, c.expected.NameValue);
        EXPECT_EQ(r.Secure, c.expected.Secure);
    }
}

TEST(CookieStore, SecureCookiesOnlyComeAndGoOverTls)
{
    const std::string header = "HTTP/1.1 200 OK\r\nSet-Cookie: plain=1; domain=lumo.test\r\n"
                                "Set-Cookie: sid=2; domain=lumo.test; Secure\r\n\r\n";
    CookieStore overPlain;
    // Over a plain connection the Secure cookie is dropped at filing, so even a request that
    // allows secure cookies gets only plain=1.
    StoreCookies(overPlain, header, "www.lumo.test", false);
    EXPECT_EQ(CookieValuesForHost(overPlain, "www.lumo.test", true), std::vector<std::string>{"plain=1"});

    CookieStore store;
    StoreCookies(store, header, "www.lumo.test", true);
    EXPECT_TRUE(store.Contains("https://lumo.test"));
    EXPECT_EQ(CookieValuesForHost(store, "www.lumo.test", false), std::vector<std::string>{"plain=1"});
    // Each table yields its own entry, so the secure request gets two strings rather than one
    // joined line.
    EXPECT_EQ(CookieValuesForHost(store, "www.lumo.test", true), (std::vector<std::string>{"plain=1", "sid=2"}));
}

TEST(CookieStore, DomainMatching)
{
    // Matching ignores case and needs the host to equal the domain or end in it after a dot; a
    // single-label domain only matches itself, an empty domain matches nothing, and an IP address
    // matches only in full.
    struct Case {
        const char* host;
        const char* domain;
        bool match;
    } cases[] = {
        {"www.lumo.test", "lumo.test", true},   {"www.lumo.test", "www.lumo.test", true},
        {"WWW.Lumo.Test", "lumo.TEST", true},   {"a.b.lumo.test", "lumo.test", true},
        {"www.lumo.test", "other.test", false}, {"www.lumo.test", "test", false},
        {"evillumo.test", "lumo.test", false},  {"lumo.test", "www.lumo.test", false},
        {"localhost", "localhost", true},       {"127.0.0.1", "0.0.1", false},
        {"127.0.0.1", "127.0.0.1", true},       {"www.lumo.test", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.domain);
        EXPECT_EQ(CookieDomainMatches(c.host, c.domain), c.match);
    }
}

TEST(CookieStore, StoreCookiesFilesByDomainAndName)
{
    CookieStore store;
    StoreCookies(store,
                 "HTTP/1.1 200 OK\r\n"
                 "Set-Cookie: sid=1; domain=.lumo.test; path=/a\r\n"
                 "Set-Cookie: lang=en; domain=lumo.test\r\n"
                 "Set-Cookie: sid=2; domain=lumo.test; path=/b; expires=never\r\n"
                 "Set-Cookie: w=3; domain=www.lumo.test\r\n"
                 "Set-Cookie: nodomain=4; path=/\r\n"
                 "Set-Cookie: foreign=5; domain=other.test\r\n"
                 "Set-Cookie: tld=6; domain=test\r\n"
                 "set-cookie: lower=7; domain=lumo.test\r\n"
                 "\r\n",
                 "www.lumo.test");
    ASSERT_EQ(store.Count(), 2u);
    EXPECT_EQ(Columns(store, "lumo.test"), 2u);
    // sid=2 reuses sid=1's column, so its path and expires replace the earlier ones and lumo.test
    // keeps two columns.
    EXPECT_EQ(Row(store, "lumo.test", 0, 0), "sid=2");
    EXPECT_EQ(Row(store, "lumo.test", 1, 0), "/b");
    EXPECT_EQ(Row(store, "lumo.test", 2, 0), "never");
    EXPECT_EQ(Row(store, "lumo.test", 0, 1), "lang=en");
    EXPECT_EQ(Row(store, "www.lumo.test", 0, 0), "w=3");
    // A re-filed table goes to the end of the order.
    EXPECT_EQ(store.At(2).At(0, 0).Text(), "w=3");
    // Filing lang=de touches lumo.test, so it moves from position 1 to 2, and lang=de replaces
    // lang=en in column 1.
    StoreCookies(store, "HTTP/1.1 200 OK\r\nSet-Cookie: lang=de; domain=lumo.test\r\n\r\n", "www.lumo.test");
    EXPECT_EQ(store.At(2).At(0, 1).Text(), "lang=de");
}

TEST(CookieStore, OneHeaderFilesEachDomainAfterItsLastCookie)
{
    // Each case starts from a.test then other.a.test, and checks the key order and the first row
    // of whichever table ends last.
    struct Case {
        const char* name;
        std::vector<std::string> lines;       // Set-Cookie values, sent by www.a.test
        std::vector<std::string> order;       // store keys afterwards, in order
        std::vector<std::string> firstRow;    // row 0 of the last table of the store
    } cases[] = {
        {"untouched table stays first", {"x=1; domain=a.test"}, {"other.a.test", "a.test"}, {"old=0", "old=9", "x=1"}},
        {"a, www, a: a last", {"x=1; domain=a.test", "y=2; domain=www.a.test", "z=3; domain=a.test"},
         {"other.a.test", "www.a.test", "a.test"}, {"old=0", "old=9", "x=1", "z=3"}},
        {"www, a, www: www last", {"y=2; domain=www.a.test", "x=1; domain=a.test", "y=5; domain=WWW.A.TEST"},
         {"other.a.test", "a.test", "WWW.A.TEST"}, {"y=5"}},
        {"same name twice keeps the first column", {"old=1; domain=a.test", "x=1; domain=a.test", "old=2; domain=a.test"},
         {"other.a.test", "a.test"}, {"old=2", "old=9", "x=1"}},
        {"nothing filed leaves the order", {"x=1; domain=b.test"}, {"a.test", "other.a.test"}, {"o=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CookieStore store;
        // A table a host assigned, with a name twice: the first column is the one reused.
        VariantArray preset(3, 2);
        preset.At(0, 0) = std::string("old=0");
        preset.At(0, 1) = std::string("old=9");
        for (std::size_t col = 0; col < 2; ++col) {
            // Path and expires are set to empty strings so every cell holds text.
            preset.At(1, col) = std::string();
            preset.At(2, col) = std::string();
        }
        store.Add("a.test", preset);
        VariantArray other(3, 1);
        other.At(0, 0) = std::string("o=0");
        other.At(1, 0) = std::string();
        other.At(2, 0) = std::string();
        store.Add("other.a.test", other);
        std::string header = "HTTP/1.1 200 OK\r\n";
        for (const std::string& line : c.lines)
            header += "Set-Cookie: " + line + "\r\n";
        StoreCookies(store, header + "\r\n", "www.a.test");
        std::vector<std::string> order;
        for (const auto& entry : store)
            order.push_back(entry.key);
        EXPECT_EQ(order, c.order);
        const VariantArray& last = store.At(store.Count());
        std::vector<std::string> firstRow;
        for (std::size_t col = 0; col < last.Extent(1); ++col)
            firstRow.push_back(last.At(0, col).Text());
        EXPECT_EQ(firstRow, c.firstRow);
    }
}

TEST(CookieStore, AHeaderWithManyCookiesIsFiledWhole)
{
    // A server may send any number of Set-Cookie lines; each is filed, the work growing with the
    // header (this many took the earlier column-by-column filing minutes).
    constexpr std::size_t count = 100000;
    std::string header = "HTTP/1.1 200 OK\r\n";
    for (std::size_t i = 0; i < count; ++i)
        header += "Set-Cookie: c" + std::to_string(i) + "=v; domain=lumo.test\r\n";
    // A repeat of c7 after all the others must overwrite column 7 rather than add a column, so the
    // count stays 100000.
    header += "Set-Cookie: c7=again; domain=lumo.test\r\n\r\n";
    CookieStore store;
    StoreCookies(store, header, "lumo.test");
    ASSERT_EQ(Columns(store, "lumo.test"), count);
    EXPECT_EQ(Row(store, "lumo.test", 0, 0), "c0=v");
    EXPECT_EQ(Row(store, "lumo.test", 0, 7), "c7=again");
    EXPECT_EQ(Row(store, "lumo.test", 0, count - 1), "c" + std::to_string(count - 1) + "=v");
    // With the secure flag left out, the single table's cookies come back as one string joined
    // with "; " in column order.
    std::vector<std::string> lines = CookieValuesForHost(store, "www.lumo.test");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("c0=v; c1=v; "));
    EXPECT_TRUE(lines[0].ends_with("; c" + std::to_string(count - 1) + "=v"));
}

TEST(CookieStore, CookiesWithControlBytesAreNotFiled)
{
    CookieStore store;
    // The lone \n sits inside the Set-Cookie line, since lines end with \r\n; a cookie holding it
    // is refused whole, so no table is made at all.
    StoreCookies(store, std::string("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\nInjected: x; domain=lumo.test\r\n\r\n"),
                 "lumo.test");
    EXPECT_EQ(store.Count(), 0u);
}

TEST(CookieStore, CookieValuesForHostWalksTheParentDomains)
{
    CookieStore store;
    StoreCookies(store,
                 "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; domain=lumo.test\r\nSet-Cookie: b=2; domain=lumo.test\r\n"
                 "Set-Cookie: c=3; domain=www.lumo.test\r\n\r\n",
                 "www.lumo.test");
    // A table assigned by a host with a value that would split the request is left out.
    VariantArray bad(3, 1);
    bad.At(0, 0) = std::string("x=1\r\nEvil: 1");
    bad.At(1, 0) = std::string();
    bad.At(2, 0) = std::string();
    // Added directly, so it passes no filing check; it shows that the reading side also skips a
    // table holding control bytes.
    store.Add("img.lumo.test", bad);
    // A host gets its own table's line and those of its parent domains; img.lumo.test gets only
    // the parent's because its own table is left out, and test, another domain or an IP address
    // picks up nothing.
    struct Case {
        const char* host;
        std::vector<std::string> lines;
    } cases[] = {
        {"www.lumo.test", {"a=1; b=2", "c=3"}},
        {"WWW.LUMO.TEST", {"a=1; b=2", "c=3"}},
        {"lumo.test", {"a=1; b=2"}},
        {"img.lumo.test", {"a=1; b=2"}},
        {"test", {}},
        {"other.test", {}},
        {"1.2.3.4", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(CookieValuesForHost(store, c.host), c.lines);
    }
    CookieStore numeric;
    numeric.Add("3.4", bad);
    // An IP address is not walked to parents, so a table keyed by its tail 3.4 is never sent.
    EXPECT_TRUE(CookieValuesForHost(numeric, "1.2.3.4").empty());
}

} // namespace
