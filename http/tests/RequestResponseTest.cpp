/*
 * Checks, byte for byte, how the HTTP client builds requests and reads responses: BuildRequest and
 * BuildConnectRequest against a CookieStore filled by StoreCookies, target escaping, hiding of
 * credentials and cookies for logs, user info in addresses, challenge texts, status, header and
 * Content-Length parsing, header-end scanning, chunked decoding and the transfer collection.
 * HeaderScanner and ChunkedDecoder work incrementally, so local helpers feed them the same bytes
 * cut in many places, and each expectation must hold for every cut. Each test builds its own
 * stores, records and decoders, so no state passes between tests.
 */
#include "CTransferDetails.h"
#include "ChunkedDecoder.h"
#include "HeaderScanner.h"
#include "RequestText.h"
#include "ResponseHeader.h"
#include "UrlUserInfo.h"
#include "LumoError.h"
#include "TestPeers.h"

#include <gtest/gtest.h>

using namespace lumo;

namespace {

// The fixed lines BuildRequest writes between the request line and Host in every expected request
// here, so a change to them touches every expectation.
const std::string kFixed = "Accept: */*\r\nAccept-Language: en-us\r\n"
                           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n";

TEST(Request, TargetEncodingKeepsTheRequestLineWhole)
{
    // Space, double quote and angle brackets become %XX with uppercase hex, while ?, = and & stay,
    // so the query keeps its shape.
    EXPECT_EQ(EncodeRequestTarget("/a b?c=\"d\"&e=<f>"), "/a%20b?c=%22d%22&e=%3Cf%3E");
    // CR, LF and NUL are escaped as well, so a target can never end the request line or start a
    // header line; the explicit length 15 keeps the final NUL, which a plain literal would drop.
    EXPECT_EQ(EncodeRequestTarget(std::string("/x\r\nHost: evil\0", 15)), "/x%0D%0AHost:%20evil%00");
    // DEL and bytes above 0x7F, here 0x80 and 0xE9, are escaped one byte at a time rather than
    // passed raw.
    EXPECT_EQ(EncodeRequestTarget("/\x7f\x80\xe9"), "/%7F%80%E9");
    // An existing %20 is not escaped again into %2520, and ~, +, ; and = pass through, so escaping
    // an already escaped target changes nothing.
    EXPECT_EQ(EncodeRequestTarget("/already%20encoded/~user/a+b;c=d"), "/already%20encoded/~user/a+b;c=d");
}

// One BuildRequest expectation: setup fills a fresh CTransferDetails, and expected is the whole
// request including the final blank line.
struct RequestCase {
    const char* name;
    std::function<void(CTransferDetails&)> setup;
    std::string expected;
};

TEST(Request, OverTlsThroughAProxyTheRequestIsTheServers)
{
    CookieStore cookies;
    // The trailing true lets the Secure cookie s be stored; with true also as BuildRequest's last
    // argument, both a and s are sent below.
    StoreCookies(cookies,
                 "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; domain=lumo.test\r\nSet-Cookie: s=2; domain=lumo.test; Secure\r\n\r\n",
                 "www.lumo.test", true);
    CTransferDetails r;
    // AccessType 4 is the value the proxy case in BuildRequestByteForByte uses, where the proxy
    // credentials do go on the request itself.
    r.AccessType = 4;
    r.FilePath = "/dir/f.txt";
    r.RemoteHost = "www.lumo.test";
    r.ProxyUser = "pu";
    r.ProxyPassword = "pp";
    // The proxy's credentials go on the CONNECT only, never to the server inside the tunnel.
    EXPECT_EQ(BuildConnectRequest(r, 8443), "CONNECT www.lumo.test:8443 HTTP/1.1\r\nHost: www.lumo.test:8443\r\n"
                                            "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n");
    // With the last argument true this is the request sent inside the tunnel: no
    // Proxy-Authorization line although AccessType is 4 and proxy credentials are set, and the
    // Secure cookie is included.
    EXPECT_EQ(BuildRequest(r, &cookies, true), "GET /dir/f.txt HTTP/1.1\r\n" + kFixed +
                                                   "Host: www.lumo.test\r\nConnection: close\r\n"
                                                   "Cookie: a=1\r\nCookie: s=2\r\n\r\n");
    // Only the credential value is replaced, so the CONNECT can be logged; port 443 shows that the
    // given port goes into both the CONNECT target and Host.
    EXPECT_EQ(HideRequestSecrets(BuildConnectRequest(r, 443)),
              "CONNECT www.lumo.test:443 HTTP/1.1\r\nHost: www.lumo.test:443\r\nProxy-Authorization: <hidden>\r\n\r\n");
    // With no proxy user the Proxy-Authorization line is left out, even though ProxyPassword is
    // still set.
    r.ProxyUser.clear();
    EXPECT_EQ(BuildConnectRequest(r, 443), "CONNECT www.lumo.test:443 HTTP/1.1\r\nHost: www.lumo.test:443\r\n\r\n");
}

TEST(Request, BuildRequestByteForByte)
{
    CookieStore cookies;
    StoreCookies(cookies,
                 "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; domain=lumo.test\r\nSet-Cookie: b=2; domain=www.lumo.test\r\n\r\n",
                 "www.lumo.test");
    const RequestCase cases[] = {
        {"plain",
         [](CTransferDetails& r) {
             r.FilePath = "/lverinfo.php?uid=7";
             r.RemoteHost = "127.0.0.1";
         },
         "GET /lverinfo.php?uid=7 HTTP/1.1\r\n" + kFixed + "Host: 127.0.0.1\r\nConnection: close\r\n\r\n"},
        {"empty path, range, credentials",
         [](CTransferDetails& r) {
             r.RemoteHost = "h.test";
             // ByteStart 500 gives an open-ended Range: bytes=500- line, placed between Host and
             // Connection.
             r.ByteStart = "500";
             r.Username = "user";
             // With both user name and password a Basic Authorization line follows Connection; the
             // proxy credentials are not sent, as AccessType is not set in this case.
             r.Password = "pass";
             r.ProxyUser = "pu";
             r.ProxyPassword = "pp";
         },
         "GET / HTTP/1.1\r\n" + kFixed +
             "Host: h.test\r\nRange: bytes=500-\r\nConnection: close\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n"},
        {"user without password",
         [](CTransferDetails& r) {
             r.FilePath = "/";
             r.RemoteHost = "h.test";
             // A user name without a password gives no Authorization line at all.
             r.Username = "user";
         },
         "GET / HTTP/1.1\r\n" + kFixed + "Host: h.test\r\nConnection: close\r\n\r\n"},
        {"proxy",
         [](CTransferDetails& r) {
             r.AccessType = 4;
             // FilePath already holds the absolute address and is sent unchanged as the target;
             // Proxy-Authorization follows Connection and the cookies come last.
             r.FilePath = "http://www.lumo.test/dir/f.txt";
             r.RemoteHost = "www.lumo.test";
             r.ProxyUser = "pu";
             r.ProxyPassword = "pp";
         },
         "GET http://www.lumo.test/dir/f.txt HTTP/1.1\r\n" + kFixed +
             "Host: www.lumo.test\r\nConnection: close\r\nProxy-Authorization: Basic cHU6cHA=\r\n"
             "Cookie: a=1\r\nCookie: b=2\r\n\r\n"},
        {"socks is direct",
         [](CTransferDetails& r) {
             // AccessType 3, as the case name says, is a direct request: the proxy credentials are
             // dropped and only the cookie for lumo.test is sent.
             r.AccessType = 3;
             r.FilePath = "/x";
             r.RemoteHost = "lumo.test";
             r.ProxyUser = "pu";
             r.ProxyPassword = "pp";
         },
         "GET /x HTTP/1.1\r\n" + kFixed + "Host: lumo.test\r\nConnection: close\r\nCookie: a=1\r\n\r\n"},
        {"unsafe target",
         [](CTransferDetails& r) {
             // The CR LF inside the path is escaped on the request line, so X: y never becomes a
             // header of its own.
             r.FilePath = "/a b\r\nX: y";
             r.RemoteHost = "h";
         },
         "GET /a%20b%0D%0AX:%20y HTTP/1.1\r\n" + kFixed + "Host: h\r\nConnection: close\r\n\r\n"},
    };
    for (const RequestCase& c : cases) {
        // Labels any failure with the case name, as the same assertions run for every case.
        SCOPED_TRACE(c.name);
        CTransferDetails record;
        c.setup(record);
        EXPECT_EQ(BuildRequest(record, &cookies), c.expected);
        // BuildRequest writes the path it used back into the record: the case that never sets
        // FilePath still leaves it non-empty.
        EXPECT_FALSE(record.FilePath.empty());
    }
}

TEST(Request, SecretsAreHiddenForTheLog)
{
    // Only the values of Authorization, Proxy-Authorization and Cookie become <hidden>; the
    // request line, Host and the final blank line stay as they are.
    std::string request = "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
                          "Proxy-Authorization: Basic cHU6cHA=\r\nCookie: sid=secret\r\n\r\n";
    EXPECT_EQ(HideRequestSecrets(request), "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: <hidden>\r\n"
                                           "Proxy-Authorization: <hidden>\r\nCookie: <hidden>\r\n\r\n");
}

TEST(Request, UserInformationInAddresses)
{
    // The user info lies between the scheme, if any, and the last @ before the host: a:b:c@d
    // yields user a with b:c@d hidden, an @ in the query or fragment is left alone, a user without
    // a password is logged as it is, and an empty address stays empty.
    struct Case {
        const char* url;
        const char* withoutUserInfo;
        const char* forLog;
    } cases[] = {
        {"http://me:pw@host/a", "http://host/a", "http://me:<hidden>@host/a"},
        {"me:pw@host:81/a?q", "host:81/a?q", "me:<hidden>@host:81/a?q"},
        {"http://me@host/", "http://host/", "http://me@host/"},
        {"http://a:b:c@d@host", "http://host", "http://a:<hidden>@host"},
        {"http://host/path?mail=x@y", "http://host/path?mail=x@y", "http://host/path?mail=x@y"},
        {"http://host/#a:b@c", "http://host/#a:b@c", "http://host/#a:b@c"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WithoutUserInfo(c.url), c.withoutUserInfo);
        EXPECT_EQ(HideUrlPassword(c.url), c.forLog);
    }
}

TEST(Request, ChallengeMessages)
{
    // The expected texts must match exactly, including the CR LF between their two sentences.
    const std::string serverBasic = "You must provide user name and password to retrieve the resource by that URL.";
    const std::string serverOther = "This resource requires a Digital Authentication Scheme for the user "
                                    "authorization.\r\nSorry, this sample does support only for Basic "
                                    "Authentication Scheme.";
    const std::string proxyBasic = "You must provide user name and password for the proxy authorization.";
    const std::string proxyOther = "The proxy server requires the user authorization using a Digital "
                                   "Authentication Scheme.\r\nSorry, this sample does support only for Basic "
                                   "Authentication Scheme.";
    // Basic is matched case-sensitively, so basic gets the other text, and it needs no line end
    // after it; a 401 with no challenge line gets the other text, a 407 reads only
    // Proxy-Authenticate, so a WWW-Authenticate line there counts as no Basic challenge, and a 200
    // gives an empty text.
    struct Case {
        std::int16_t status;
        const char* header;
        std::string message;
    } cases[] = {
        {401, "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\n", serverBasic},
        {401, "HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"x\"\r\n", serverOther},
        {401, "HTTP/1.1 401 No\r\nWWW-Authenticate: basic realm=\"x\"\r\n", serverOther},
        {401, "HTTP/1.1 401 No\r\n", serverOther},
        {401, "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic", serverBasic},
        {407, "HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n", proxyBasic},
        {407, "HTTP/1.1 407 No\r\nProxy-Authenticate: NTLM x\r\n", proxyOther},
        {407, "HTTP/1.1 407 No\r\nWWW-Authenticate: Basic realm\r\n", proxyOther},
        {200, "HTTP/1.1 200 OK\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(ChallengeMessage(c.status, c.header), c.message);
    }
}

TEST(Response, StatusAndHeaderValues)
{
    // The status needs three digits after the version: two digits, a letter among them or no
    // version at all give 0, while a missing reason phrase is accepted.
    EXPECT_EQ(ParseStatusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(ParseStatusCode("HTTP/1.0 404"), 404);
    EXPECT_EQ(ParseStatusCode("HTTP/1.1 20"), 0);
    EXPECT_EQ(ParseStatusCode("HTTP/1.1 2x0 OK"), 0);
    EXPECT_EQ(ParseStatusCode("garbage"), 0);
    // Names match without regard to case; the value starts after the first colon and a single
    // space, so a later colon and a second leading space stay in it; a last line without CR LF is
    // not read, so Last gives empty.
    const std::string header = "HTTP/1.1 200 OK\r\ncontent-TYPE: Image/GIF\r\nX: a: b\r\nLocation:  /x\r\nLast: v";
    EXPECT_EQ(GetHeaderValue(header, "Content-Type"), "Image/GIF");
    EXPECT_EQ(GetHeaderValue(header, "x"), "a: b");
    EXPECT_EQ(GetHeaderValue(header, "Location"), " /x");
    EXPECT_EQ(GetHeaderValue(header, "Last"), "");
    EXPECT_EQ(GetHeaderValue(header, "Missing"), "");
    // A text whose only line is the header itself yields empty: the first line is taken as the
    // status line, not as a header.
    EXPECT_EQ(GetHeaderValue("Content-Type: a\r\n", "Content-Type"), "");
}

TEST(Response, ContentLengthCountsOnlyWholeNumbersOf32Bits)
{
    // Only decimal values from 0 to 2147483647 count: larger, signed, exponent, empty or missing
    // values give -1, spaces around the digits are allowed, the name must match its case exactly,
    // unlike GetHeaderValue, and of two Content-Length lines the first wins.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 10", 10},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length:  12 ", 12},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483647", 2147483647},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1e3", -1},
        {"HTTP/1.1 200 OK\r\nContent-Length: ", -1},
        {"HTTP/1.1 200 OK\r\ncontent-length: 10", -1},
        {"HTTP/1.1 200 OK\r\nX: 1\r\nContent-Length: 7\r\nContent-Length: 9", 7},
        {"HTTP/1.1 200 OK", -1},
    };
    // Each pair is copied into the bindings; the header text is streamed into the failure message.
    for (auto [header, expected] : cases)
        EXPECT_EQ(ParseContentLength(header), expected) << header;
}

// Feeds a buffer to the scanner in the given pieces; returns the end offset found (or npos).
std::size_t ScanInPieces(const std::string& data, const std::vector<std::size_t>& cuts)
{
    HeaderScanner scanner;
    std::string buffer;
    std::size_t from = 0;
    std::vector<std::size_t> bounds = cuts;
    // The data's end is the last bound, so the final Scan sees the whole buffer even with no cuts.
    bounds.push_back(data.size());
    for (std::size_t to : bounds) {
        // The buffer keeps every byte fed so far, as a receiver's would, and one scanner sees it
        // after each piece, so any state the scanner keeps between calls is exercised.
        buffer.append(data, from, to - from);
        from = to;
        std::size_t end = scanner.Scan(buffer);
        if (end != HeaderScanner::npos)
            return end;
    }
    return HeaderScanner::npos;
}

TEST(Response, HeaderEndIsFoundWhereverTheDataIsCut)
{
    // While data arrives only CR LF CR LF ends the header: the shorter forms wait for the close,
    // so that no cut of the bytes can move the end.
    const std::pair<std::string, std::size_t> cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\r\n\r\nmore", 25},
        {"HTTP/1.1 200 OK\r\n\r\n", 19},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\rXbody", HeaderScanner::npos},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\rX\r\n\r\n", 29},
        {"HTTP/1.1 200 OK\nA: b\n\nbody", HeaderScanner::npos},
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r", HeaderScanner::npos},
        {"\r\n\r\n", 4},
    };
    // Each expected offset is where the body begins: the status line takes 17 bytes and A: b with
    // its CR LF 6 more, so the blank line ends at 25; in the CR LF CR X case the bytes CR X and
    // the later CR LF CR LF bring it to 29.
    for (const auto& [data, expected] : cases) {
        SCOPED_TRACE(data);
        // Whole, every single cut, and every pair of cuts.
        EXPECT_EQ(ScanInPieces(data, {}), expected);
        // Tries every single cut and every ordered pair; b equal to a stands for the single cut,
        // and ASSERT stops at the first failing split rather than reporting every pair.
        for (std::size_t a = 1; a < data.size(); ++a)
            for (std::size_t b = a; b < data.size(); ++b)
                ASSERT_EQ(ScanInPieces(data, b == a ? std::vector<std::size_t>{a} : std::vector<std::size_t>{a, b}),
                          expected)
                    << "cuts " << a << "," << b;
    }
    // FindHeaderSeparator does accept the shorter forms: with bare line feeds the first blank line
    // starts at 20, the LF ending A: b, and is 2 bytes long.
    SeparatorMatch lf = FindHeaderSeparator("HTTP/1.1 200 OK\nA: b\n\nbody");
    EXPECT_EQ(lf.offset, 20u);
    EXPECT_EQ(lf.length, 2u);
    // A CR LF CR LF found later is preferred over an earlier CR LF CR: the match is at 22 with
    // length 4, not at 15.
    SeparatorMatch cr = FindHeaderSeparator("HTTP/1.1 200 OK\r\n\rbody\r\n\r\n");
    EXPECT_EQ(cr.offset, 22u);
    EXPECT_EQ(cr.length, 4u);
}

// Feeds a chunked body to one ChunkedDecoder in the pieces cut at cuts and collects what it emits;
// the state is 1 once Done, -1 once Broken, otherwise 0.
std::pair<std::string, int> DecodeInPieces(const std::string& data, const std::vector<std::size_t>& cuts)
{
    ChunkedDecoder decoder;
    std::string out;
    std::size_t from = 0;
    std::vector<std::size_t> bounds = cuts;
    bounds.push_back(data.size());
    for (std::size_t to : bounds) {
        decoder.Feed(reinterpret_cast<const std::uint8_t*>(data.data() + from), to - from,
                     [&](const std::uint8_t* p, std::size_t n) {
                         out.append(reinterpret_cast<const char*>(p), n);
                         // The callback accepts every decoded piece.
                         return true;
                     });
        from = to;
    }
    return {out, decoder.Done() ? 1 : decoder.Broken() ? -1 : 0};
}

TEST(Response, ChunkedBodiesDecodeUnderEveryPartition)
{
    // Sizes are hex in either case (A is 10, 00 ends the body); extensions after ; and spaces
    // before it are skipped, as are trailer lines; in the fourth case a announces 10 data bytes
    // that are themselves CR LF pairs. Data not followed by CR LF, a non-hex size and a
    // sixteen-digit size are Broken, and bytes after the final chunk are ignored.
    struct Case {
        std::string raw;
        std::string body;
        int state; // 1 complete, 0 waiting for more, -1 broken
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello", 1},
        {"5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0;last\r\nTrailer: t\r\n\r\n", "hello world", 1},
        {"A\r\n0123456789\r\n00\r\n\r\n", "0123456789", 1},
        {"a\r\n\r\n\r\n\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n\r\n\r\n\r\n", 1},
        {"5\r\nhello\r\n", "hello", 0},
        {"5\r\nhel", "hel", 0},
        {"5\r\nhelloXX0\r\n\r\n", "hello", -1},
        {"zz\r\nhello\r\n", "", -1},
        {"1000000000000000\r\n", "", -1},
        {"3\r\nabc\r\n0\r\n\r\nignored after the end", "abc", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        bool complete = false;
        // DecodeChunked decodes a whole buffer at once and reports completion through complete;
        // the incremental results below must agree with it.
        EXPECT_EQ(DecodeChunked(c.raw, &complete), c.body);
        EXPECT_EQ(complete, c.state == 1);
        // Forty random partitions, passing 1 + seed % 7 as RandomCuts' count argument, so both the
        // number and the places of the cuts vary.
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            auto cuts = test::RandomCuts(c.raw.size(), 1 + static_cast<int>(seed % 7), seed);
            auto [body, state] = DecodeInPieces(c.raw, cuts);
            ASSERT_EQ(body, c.body) << "seed " << seed;
            ASSERT_EQ(state, c.state) << "seed " << seed;
        }
        // Then every single cut, which covers each split of a size line, an extension, a data CR
        // LF and the final chunk.
        for (std::size_t a = 1; a < c.raw.size(); ++a) {
            auto [body, state] = DecodeInPieces(c.raw, {a});
            ASSERT_EQ(body, c.body) << "cut " << a;
            ASSERT_EQ(state, c.state) << "cut " << a;
        }
    }
}

TEST(Records, TransferCollection)
{
    TransferColl coll;
    // Add returns a reference that stays usable after Remove, which lets the test watch what
    // Remove does to the record.
    TransferRef a = coll.Add("Key", "tag");
    EXPECT_EQ(a->TransferKey, "Key");
    EXPECT_EQ(a->Data, "tag");
    EXPECT_EQ(a->AccessType, 0);
    EXPECT_EQ(a->ResponseReceived, 0);
    EXPECT_TRUE(a->Buffer.empty());
    // Keys match without regard to case.
    EXPECT_EQ(coll.item("KEY"), a);
    try {
        // A key in use, even written in another case, raises LumoError 457 and leaves the count as
        // it was.
        coll.Add("kEY", "other");
        ADD_FAILURE() << "a key in use was accepted";
    } catch (const LumoError& e) {
        EXPECT_EQ(e.Number(), 457);
    }
    EXPECT_EQ(coll.Count(), 1);
    // An empty key is accepted and counted, but item cannot find it.
    TransferRef anonymous = coll.Add("", "x");
    EXPECT_EQ(coll.item(""), nullptr);
    EXPECT_EQ(coll.Count(), 2);
    // Writing abc at offset 2 gives a response 5 long, and reading from offset 2 gives abc back.
    coll.UpdateText("key", "abc", 2);
    EXPECT_EQ(a->HTTPResponse->Length(), 5);
    EXPECT_EQ(a->HTTPResponse->Copy(2, 0), "abc");
    // NewEnum lists the records in the order they were added.
    auto order = coll.NewEnum();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], a);
    EXPECT_EQ(order[1], anonymous);
    coll.Remove("key");
    // Remove releases the record's response while a reference to the record is still held here.
    EXPECT_EQ(a->HTTPResponse, nullptr);
    // Removing a key that is already gone or never existed leaves the count unchanged and does not
    // throw.
    coll.Remove("key");
    coll.Remove("absent");
    EXPECT_EQ(coll.Count(), 1);
    EXPECT_EQ(coll.item("Key"), nullptr);
}

} // namespace
