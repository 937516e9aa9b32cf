/*
 * Builds the client's SOCKS 5 messages and reads the server's replies. SocksGreeting and
 * BuildSocksConnectRequest produce the bytes to send. ReadSocksReply, helped by
 * SocksConnectReplyLength and the two text tables, turns the first bytes of a reply into a step:
 * wait, go on, refuse with a code and text, or give up on SOCKS.
 */
#include "MSocketSupport.h"

namespace lumo::MSocketSupport {

Bytes SocksGreeting() { return Bytes{0x05, 0x01, 0x00}; }

Bytes BuildSocksConnectRequest(const std::string& sHost, std::int32_t lngPort)
{
    if (sHost.size() > MaxSocksHostLength)
        return {};
    // Example: 70000 keeps its low 16 bits, 4464 (0x1170), sent as 0x11 then 0x70; -1 becomes
    // 65535.
    const auto port = static_cast<std::uint16_t>(static_cast<std::uint32_t>(lngPort) & 0xFFFFu);
    Bytes request;
    // The 7 counts four header bytes, the length byte and two port bytes.
    request.reserve(7 + sHost.size());
    request.insert(request.end(), {0x05, 0x01, 0x00, 0x03});
    request.push_back(static_cast<std::uint8_t>(sHost.size()));
    request.insert(request.end(), sHost.begin(), sHost.end());
    request.push_back(static_cast<std::uint8_t>(port >> 8));
    request.push_back(static_cast<std::uint8_t>(port & 0xFF));
    return request;
}

std::string SocksHostTooLongText()
{
    return "Host name too long for SOCKS (more than 255 bytes)";
}

namespace {
// Index 0 is empty so that codes 1 to 8 index the table directly; both reply kinds share these
// texts.
const char* const kCommonTexts[] = {
    "",
    "general SOCKS server failure",
    "connection not allowed by ruleset",
    "Network Unreachable",
    "Host Unreachable",
    "Connection Refused",
    "TTL Expired",
    "Command Not Supported",
    "Address Type Not Supported",
};
} // namespace

std::string SocksMethodReplyText(int n)
{
    if (n >= 1 && n <= 8)
        return kCommonTexts[n];
    if (n == 9)
        return "To X'FF' unassigned";
    return {};
}

std::string SocksConnectReplyText(int n)
{
    if (n >= 1 && n <= 8)
        return kCommonTexts[n];
    if (n == 9)
        return "Invalid address";
    if (n == 10)
        return "To X'FF' unassigned";
    return {};
}

int SocksConnectReplyLength(const std::uint8_t* data, std::size_t available)
{
    // The version byte is checked as soon as one byte is there, before the length can be known.
    if (available >= 1 && data[0] != 0x05)
        return -1;
    if (available < 4)
        return 0;
    switch (data[3]) {
    case 0x01:
        return 10;
    case 0x04:
        return 22;
    case 0x03:
        // A domain reply needs its fifth byte: 4 header bytes, the length byte, the name and 2
        // port bytes, so a 9-byte name gives 18.
        return available < 5 ? 0 : 7 + data[4];
    default:
        return -1;
    }
}

SocksReplyStep ReadSocksReply(bool connectReply, const std::uint8_t* head, std::size_t seen, std::size_t waiting)
{
    SocksReplyStep step;
    if (seen == 0)
        return step;
    // A method reply is two bytes, the version and the chosen method.
    std::size_t length = 2;
    if (connectReply) {
        const int known = SocksConnectReplyLength(head, seen);
        if (known < 0) {
            step.action = SocksReplyStep::Action::NotSocks;
            return step;
        }
        length = static_cast<std::size_t>(known);
    } else if (head[0] != 0x05) {
        step.action = SocksReplyStep::Action::NotSocks;
        return step;
    }
    // Waits until the whole reply is there, so that it can be taken in one go.
    if (length == 0 || waiting < length)
        return step;
    const int code = head[1];
    if (code == 0x00) {
        step.action = connectReply ? SocksReplyStep::Action::Connected : SocksReplyStep::Action::Accepted;
        step.length = length;
        return step;
    }
    step.text = connectReply ? SocksConnectReplyText(code) : SocksMethodReplyText(code);
    // A code outside the tables is not reported as a refusal; the bytes count as no SOCKS reply.
    if (step.text.empty()) {
        step.action = SocksReplyStep::Action::NotSocks;
        return step;
    }
    step.action = SocksReplyStep::Action::Refused;
    step.length = length;
    step.code = code;
    return step;
}

} // namespace lumo::MSocketSupport
