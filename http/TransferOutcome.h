#pragma once
// The outcome of a finished response as one decision: from the status, the delivery mode and what
// happened to the body, the event to raise. Nothing here touches a socket, a file or a record.
#include "ResponseHeader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

// 300 to 303, 307 and 308 (RFC 9110) are followed when they carry a Location.
bool IsRedirectStatus(std::int16_t status);

// What happened to the body by the close.
struct BodyFacts {
    bool toFile = false;             // file mode
    bool takenWhileArriving = false; // a 200/206 header was seen while data arrived: the body went to its sink
    bool chunked = false;            // ... with chunked coding
    bool chunkComplete = true;       // the zero-size chunk was reached (or no chunked coding)
    std::int64_t contentLength = -1; // Content-Length of a header seen while arriving (-1: none)
    std::int64_t lengthAtClose = -1; // Content-Length of a header first recognised at the close
    std::int64_t bodyLength = 0;     // the file's length (file taken while arriving), else the body's
    std::int64_t partStart = 0;      // where a partial answer's bytes went in the file
    std::optional<std::int64_t> rangeStart; // the resume offset a Range asked for, if one did
    std::optional<ContentRange> contentRange;
    std::string contentType;
    std::string failure; // the system's message when the file could not be written or checked
};

enum class Outcome {
    Redirect,            // FollowRedirect
    CompleteFile,        // TransferComplete(TempFile, 3)
    CompleteText,        // TransferComplete(body text, 0)
    CompleteApplication, // TransferComplete(body bytes, 1)
    CompleteImage,       // TransferComplete(body bytes, 2)
    Aborted,             // TransferError("Transfer aborted")
    FailWithMessage,     // TransferError(failure)
    FailWithBody,        // TransferError(body text): the error answer's body is the message
};

Outcome DecideOutcome(std::int16_t status, const BodyFacts& body);

} // namespace lumo
