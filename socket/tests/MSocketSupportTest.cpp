#include "MSocketSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumo;
using namespace lumo::MSocketSupport;

namespace {

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(MSocketSupport, GreetingOffersOnlyNoAuthentication)
{
    EXPECT_EQ(SocksGreeting(), (Bytes{0x05, 0x01, 0x00}));
}

TEST(MSocketSupport, ConnectRequestBytes)
{
    struct Case {
        std::string host;
        std::int32_t port;
        Bytes portBytes;
    };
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
        const Bytes expected = Concat({{0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(c.host.size())},
                                       ToBytes(c.host), c.portBytes});
        EXPECT_EQ(BuildSocksConnectRequest(c.host, c.port), expected);
    }
}

TEST(MSocketSupport, HostNameLongerThanTheLengthByteGivesNoRequest)
{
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

} // namespace
