#pragma once
// The SOCKS 5 wire format used by ctlCSocket (RFC 1928, no authentication, CONNECT by host name).
#include "ByteArray.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo::MSocketSupport {

// Version 5, one method offered, method 0 (no authentication).
Bytes SocksGreeting();

// 05 01 00 03, the length of the host name, the name's bytes, the port high byte first. The port
// is taken by its low 16 bits, so ports above 32767 travel by their 16-bit pattern. A name longer
// than 255 bytes cannot be described by the length byte: the result is then empty.
Bytes BuildSocksConnectRequest(const std::string& sHost, std::int32_t lngPort);

// The longest host name a CONNECT request can carry.
constexpr std::size_t MaxSocksHostLength = 255;

// Error numbers raised through OnError for SOCKS failures: 20000 + the server's code (1 to 10),
// and one of our own for a host name that does not fit the request.
constexpr std::int32_t SocksErrorBase = 20000;
constexpr std::int32_t SocksErrorHostTooLong = 20011;
std::string SocksHostTooLongText();

// Description for code n (1 to 9) in the method reply; empty for other codes.
std::string SocksMethodReplyText(int n);
// Description for code n (1 to 10) in the connect reply; empty for other codes.
std::string SocksConnectReplyText(int n);

// Length of the CONNECT reply that begins with the available bytes, known from its address type
// (IPv4 10, IPv6 22, domain name 7 + its length byte). 0: more bytes are needed to tell;
// -1: the bytes cannot begin a SOCKS 5 reply.
int SocksConnectReplyLength(const std::uint8_t* data, std::size_t available);

// What the client makes of the bytes waiting while it awaits the method reply or the CONNECT reply.
struct SocksReplyStep {
    enum class Action {
        Wait,      // the reply is not complete yet
        Accepted,  // the method reply accepts "no authentication": the CONNECT request follows
        Connected, // the CONNECT reply grants the connection: what follows is the destination's
        Refused,   // the server's error `code`, described by `text`
        NotSocks   // not a reply the client can use: the bytes stay for the host as data
    };
    Action action = Action::Wait;
    std::size_t length = 0; // the reply's bytes, taken before going on (Accepted, Connected, Refused)
    int code = 0;           // the server's code (Refused)
    std::string text;
};
// `head` holds the first `seen` (up to 5) of the `waiting` bytes; `connectReply` tells which
// reply is awaited.
SocksReplyStep ReadSocksReply(bool connectReply, const std::uint8_t* head, std::size_t seen, std::size_t waiting);

} // namespace lumo::MSocketSupport
