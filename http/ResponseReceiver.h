#pragma once
// The receiving half of one transfer, without a socket: fed the bytes of each arrival, it finds
// the end of the header, reads the status and the length, takes the body of a 200 or 206 answer
// into its sink as it arrives (decoding chunked coding on the way), and at the close separates
// what is left and tells what the body did. Everything else is kept whole until the close.
//
// A hostile server cannot make it hold more than it must: the header must end within its first
// MaxHeaderBlock bytes (at a CR LF CR LF; failing that, at the short separator the close would
// take) or the transfer ends; broken chunked coding ends it at once; in file mode nothing beyond
// Content-Length is written; the body of any other answer is kept up to MaxMessageBody.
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
    // The longest header block taken (status line, header lines and the blank line): far beyond
    // any real answer's (a few KiB, cookies included), small enough to hold per transfer.
    static constexpr std::size_t MaxHeaderBlock = 256 * 1024;
    // The longest body of an answer other than 200/206, which is only ever a message (the text of
    // TransferError) or nothing (a redirect): error pages take a few KiB.
    static constexpr std::size_t MaxMessageBody = 1024 * 1024;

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

    // Bytes held besides a memory body: the header while it arrives, an answer kept whole.
    std::size_t HeldBytes() const { return m_raw.size() + m_header.size(); }
    // The header has ended: at its CR LF CR LF, or at a short separator (CR LF CR, LF LF) that
    // the close will take if no CR LF CR LF comes.
    bool HeaderComplete() const { return m_headerEnd != HeaderScanner::npos || m_shortSeparator; }

private:
    std::optional<std::string> TakeBody(const std::uint8_t* data, std::size_t size);
    void HeaderEnded(SeparatorMatch separator, Arrival& arrival);

    Request m_request;
    std::string m_raw; // everything before a 200/206 body, and whole other answers
    HeaderScanner m_scanner;
    std::size_t m_headerEnd = HeaderScanner::npos; // just past the separator, found while arriving
    std::string m_header;                          // as Finish gives it
    bool m_taking = false;
    bool m_shortSeparator = false; // a CR LF CR or LF LF came while looking for the header's end
    std::int64_t m_bodyTaken = 0; // body bytes of a 200/206 answer so far (before decoding)
    bool m_chunked = false;
    ChunkedDecoder m_decoder;
    std::int64_t m_contentLength = -1;
    std::unique_ptr<FileBodySink> m_file;
    std::unique_ptr<MemoryBodySink> m_memory;
    std::string m_bodyAtClose; // the body separated at the close (when not taken into a sink)
};

} // namespace lumo
