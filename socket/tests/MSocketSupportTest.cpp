/*
 * Checks the SOCKS 5 helpers of MSocketSupport byte for byte, with no network. The greeting and
 * connect-request builders are compared against sequences assembled with Concat. The reply texts
 * and SocksConnectReplyLength are checked across every reply code and address type. The last test
 * feeds ReadSocksReply whole, partial and foreign replies and checks whether the control should
 * wait, accept, report a refusal or treat the bytes as not SOCKS.
 */
#include "MSocketSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lumo;
using namespace lumo::MSocketSupport;

namespace {

// Joins byte sequences in order, so an expected request can be written as head, name and port
// parts.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(MSocketSupport, GreetingOffersOnlyNoAuthentication)
{
    // Version 5, one method offered, and that method is 0 (no authentication).
    EXPECT_EQ(SocksGreeting(), (Bytes{0x05, 0x01, 0x00}));
}

TEST(MSocketSupport, ConnectRequestBytes)
{
    struct Case {
        std::string host;
        std::int32_t port;
        Bytes portBytes;
    };
    // Ports travel big-endian in two bytes. For example, 443 = 1*256 + 187 gives 01 BB, and 70000
    // = 0x11170 keeps only 0x1170. A name of exactly 255 bytes still fits the length byte.
    const std::vector<Case> cases = {
        {"mail.test", 80, {0x00, 0x50}},
        {"mail.test", 443, {0x01, 0xBB}},
        {"mail.test", 8080, {0x1F, 0x90}},
        {"mail.test", 65535, {0xFF, 0xFF}},
        {"mail.test", 70000, {0x11, 0x70}}, // only the low 16 bits travel
        {"mail.test", -1, {0xFF, 0xFF}},
        {"a", 1, {0x00, 0x01}},
        {"", 80, {0x00, 0x50}},
        {std::string(255, 'h'), 80, {0x00, 0x50}},
        {"caf\xE9.test", 80, {0x00, 0x50}}, // one byte per character, as the code page has it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.substr(0, 20) + ":" + std::to_string(c.port));
        // Every request is version 5, command 1 (connect), reserved 0, address type 3 (a name),
        // then the length byte, the name and the port. For "mail.test" that is 5 + 9 + 2 = 16
        // bytes.
        const Bytes expected = Concat({{0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(c.host.size())},
                                       ToBytes(c.host), c.portBytes});
        EXPECT_EQ(BuildSocksConnectRequest(c.host, c.port), expected);
    }
}

TEST(MSocketSupport, HostNameLongerThanTheLengthByteGivesNoRequest)
{
    // A name of 256 bytes or more cannot be described by one length byte, so no request is built
    // at all.
    EXPECT_TRUE(BuildSocksConnectRequest(std::string(256, 'h'), 80).empty());
    EXPECT_TRUE(BuildSocksConnectRequest(std::string(1000, 'h'), 443).empty());
    EXPECT_EQ(SocksErrorHostTooLong, 20011);
    EXPECT_FALSE(SocksHostTooLongText().empty());
}

TEST(MSocketSupport, ReplyTexts)
{
    struct Case {
        int code;
        std::string method;
        std::string connect;
    };
    // The two tables agree through code 8 and then part. Method code 9 and connect code 10 read
    // "To X'FF' unassigned", while connect code 9 reads "Invalid address". Code 0 and every code
    // past a table give empty text.
    const std::vector<Case> cases = {
        {0, "", ""},
        {1, "general SOCKS server failure", "general SOCKS server failure"},
        {2, "connection not allowed by ruleset", "connection not allowed by ruleset"},
        {3, "Network Unreachable", "Network Unreachable"},
        {4, "Host Unreachable", "Host Unreachable"},
        {5, "Connection Refused", "Connection Refused"},
        {6, "TTL Expired", "TTL Expired"},
        {7, "Command Not Supported", "Command Not Supported"},
        {8, "Address Type Not Supported", "Address Type Not Supported"},
        {9, "To X'FF' unassigned", "Invalid address"},
        {10, "", "To X'FF' unassigned"},
        {11, "", ""},
        {255, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SocksMethodReplyText(c.code), c.method);
        EXPECT_EQ(SocksConnectReplyText(c.code), c.connect);
    }
}

TEST(MSocketSupport, ConnectReplyLengthFollowsTheAddressType)
{
    struct Case {
        Bytes head;
        int length;
    };
    // The length is 4 head bytes + the address + 2 port bytes: IPv4 4+4+2 = 10, IPv6 4+16+2 = 22,
    // and a name 4+1+len+2 (9 gives 16, 255 gives 262). 0 means the head is too short to tell, and
    // a name reply needs its fifth byte. -1 means the bytes are not a SOCKS 5 reply.
    const std::vector<Case> cases = {
        {{}, 0},
        {{0x05}, 0},
        {{0x05, 0x00, 0x00}, 0},
        {{0x05, 0x00, 0x00, 0x01}, 10},
        {{0x05, 0x04, 0x00, 0x01, 0x7F}, 10},
        {{0x05, 0x00, 0x00, 0x04}, 22},
        {{0x05, 0x00, 0x00, 0x03}, 0},
        {{0x05, 0x00, 0x00, 0x03, 0x09}, 16},
        {{0x05, 0x00, 0x00, 0x03, 0xFF}, 262},
        {{0x05, 0x00, 0x00, 0x02}, -1},
        {{0x04, 0x5A}, -1},
        {{'H', 'T', 'T', 'P'}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.head));
        EXPECT_EQ(SocksConnectReplyLength(c.head.data(), c.head.size()), c.length);
    }
}

TEST(MSocketSupport, ReplyStepsOnTheBytesWaiting)
{
    using Action = SocksReplyStep::Action;
    struct Case {
        const char* what;
        bool connectReply;
        Bytes waiting;
        Action action;
        std::size_t length;
        int code;
    };
    // A method reply is 2 bytes and the length covers only the reply, so trailing bytes such as
    // 0x05 or 'd' stay behind. 0xFF and other versions count as not SOCKS. In "name one byte
    // short" the length byte 2 needs 4+1+2+2 = 9 bytes, but only 8 are waiting.
    const std::vector<Case> cases = {
        {"nothing yet", false, {}, Action::Wait, 0, 0},
        {"half a method reply", false, {0x05}, Action::Wait, 0, 0},
        {"no authentication accepted", false, {0x05, 0x00, 0x05}, Action::Accepted, 2, 0},
        {"method refused", false, {0x05, 0x01}, Action::Refused, 2, 1},
        {"no acceptable method", false, {0x05, 0xFF}, Action::NotSocks, 0, 0},
        {"another version", false, {0x04, 0x00}, Action::NotSocks, 0, 0},
        {"an HTTP answer", false, {'H', 'T'}, Action::NotSocks, 0, 0},
        {"connect reply head", true, {0x05, 0x00, 0x00, 0x01, 0x7F}, Action::Wait, 0, 0},
        {"IPv4 granted", true, {0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90, 'd'}, Action::Connected, 10, 0},
        {"IPv6 granted", true, Concat({{0x05, 0x00, 0x00, 0x04}, Bytes(18)}), Action::Connected, 22, 0},
        {"name granted", true, {0x05, 0x00, 0x00, 0x03, 0x01, 'h', 0x00, 0x50}, Action::Connected, 8, 0},
        {"name one byte short", true, {0x05, 0x00, 0x00, 0x03, 0x02, 'h', 0x00, 0x50}, Action::Wait, 0, 0},
        {"connection refused", true, {0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, Action::Refused, 10, 5},
        {"unassigned code 10", true, {0x05, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, Action::Refused, 10, 10},
        {"unknown code", true, {0x05, 0x0B, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, Action::NotSocks, 0, 0},
        {"unknown address type", true, {0x05, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0}, Action::NotSocks, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third argument gets at most the first five bytes, enough head for a name reply's
        // length. The fourth gives the whole count waiting, against which Wait or Connected is
        // decided.
        const std::size_t seen = std::min<std::size_t>(5, c.waiting.size());
        const SocksReplyStep step = ReadSocksReply(c.connectReply, c.waiting.data(), seen, c.waiting.size());
        EXPECT_EQ(step.action, c.action);
        EXPECT_EQ(step.length, c.length);
        EXPECT_EQ(step.code, c.code);
        // Only a refusal carries a text.
        EXPECT_EQ(step.text.empty(), c.action != Action::Refused);
    }
}

} // namespace
