#pragma once
// The receiving half of one transfer, without a socket: fed the bytes of each arrival, it finds
// the end of the header, reads the status and the length, takes the body of a 200 or 206 answer
// into its sink as it arrives (decoding chunked coding on the way), and at the close separates
// what is left and tells what the body did. Everything else is kept whole until the close.
#include "ChunkedDecoder.h"
#include "FileBodySink.h"
#include "HeaderScanner.h"
#include "MemoryBodySink.h"
#include "TransferOutcome.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lumo {

class ResponseReceiver {
public:
    struct Request {
        bool toFile = false;   // file mode: the body goes to `file`
        std::string file;      // TempFile
        std::string byteStart; // the ByteStart text the request's Range was made from (empty: none)
    };
    explicit ResponseReceiver(Request request);

    // What one arrival did.
    struct Arrival {
        bool headerEnded = false;        // the header's end was found in this arrival
        std::size_t headerLength = 0;    // bytes of the header up to and including the blank line
        std::int16_t status = 0;         // of that header
        bool bodyStarted = false;        // a 200/206 body is taken from now on
        std::int64_t contentLength = -1; // of that header (-1: none, or chunked)
        std::size_t bodyBytes = 0;       // body bytes that came with the header
        std::optional<std::string> failure; // the transfer ends now with this TransferError text
    };
    Arrival Feed(const std::uint8_t* data, std::size_t size);

    // At the close. The header as ResponseHeader keeps it (status line and header lines, each
    // ending in CR LF; empty when no separator came), its status, and what the body did. For a
    // redirect the body is left alone.
    struct Finished {
        std::string header;
        std::int16_t status = 0;
        BodyFacts body;
    };
    Finished Finish();

    // The body after Finish, handed over once: as text, or as bytes.
    std::string TakeBodyText();
    Bytes TakeBodyBytes();

    // The start of a partial answer's bytes in the file: the resume offset asked for.
    std::int64_t PartStart() const;

private:
    std::optional<std::string> TakeBody(const std::uint8_t* data, std::size_t size);

    Request m_request;
    std::string m_raw; // everything before a 200/206 body, and whole other answers
    HeaderScanner m_scanner;
    std::size_t m_headerEnd = HeaderScanner::npos; // found while arriving
    std::string m_header;                          // up to and including the separator
    bool m_taking = false;
    bool m_chunked = false;
    ChunkedDecoder m_decoder;
    std::int64_t m_contentLength = -1;
    std::unique_ptr<FileBodySink> m_file;
    std::unique_ptr<MemoryBodySink> m_memory;
    std::string m_bodyAtClose; // the body separated at the close (when not taken into a sink)
};

} // namespace lumo
