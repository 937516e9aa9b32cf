#pragma once
// The named values of a transfer's 16- and 32-bit fields: its progress state, its route and the
// delivery mode of its body. The record keeps the plain numbers (hosts read and write them), the
// code speaks in these names.
#include <cstdint>

namespace lumo {

// CTransferDetails::TransferState. A finished transfer has no record, so no state.
enum TransferStates : std::int16_t {
    tsSending = 0,     // the socket reports progress of the request
    tsRequestSent = 1, // the response is awaited or arriving
    tsConnecting = 2,  // Navigate prepared the record and is opening the socket
};

// CTransferDetails::AccessType: the route of the connection. Other values make no connection.
enum AccessTypes : std::int16_t {
    atDirect = 0,
    atSocks = 3, // through a SOCKS 5 server
    atProxy = 4, // through an HTTP proxy
};

// Navigate's iContentType and TransferComplete's ContentType: where the body goes and what vData
// holds. Navigate knows only ctFile and "anything else" (memory).
enum DeliveryModes : std::int32_t {
    ctText = 0,        // body as text (memory mode)
    ctApplication = 1, // body as bytes, "application/" response
    ctImage = 2,       // body as bytes, "image/" response
    ctFile = 3,        // body in TempFile
};

} // namespace lumo
