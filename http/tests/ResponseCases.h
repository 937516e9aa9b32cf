#pragma once
// Responses of every kind with the outcome the control must raise for each: played without a socket
// under every partition (ResponseReceiverTest) and over a real socket under a few (ControlTest).
#include "TestPeers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::test {

inline std::string Response(const std::string& head, const std::string& body)
{
    return "HTTP/1.1 " + head + "\r\n\r\n" + body;
}

struct ResponseCase {
    const char* name;
    std::string response;
    std::int32_t mode;        // 0 memory, 3 file
    std::string outcome;      // TransferComplete or TransferError
    std::int32_t type;        // TransferComplete ContentType
    std::string data;         // body (memory), error text, or file content (file mode)
    std::string resumeFrom{}; // file content before the transfer and ByteStart = its length
    std::int64_t downloaded = -1; // DownloadedBytes at the outcome, when it is checked
    bool byteStartBeforeNavigate = false; // ByteStart set on the key before Navigate, not inside it
    bool fileUntouched = false;  // the file still holds resumeFrom at the outcome
};

// A header block of exactly `size` bytes (status line, filler lines, blank line) announcing `body`.
inline std::string HeaderBlockOf(std::size_t size, const std::string& body)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nX-Fill: ";
    head.append(size - head.size() - 4, 'f');
    return head + "\r\n\r\n" + body;
}

inline std::vector<ResponseCase> ResponseCases()
{
    const std::string binary = MakeContent(3000, 7) + "\r\n\r\n" + MakeContent(500, 8);
    const std::size_t block = 256 * 1024; // ResponseReceiver::MaxHeaderBlock
    const std::string lateBody(block, 'b');
    const std::string longPage(1024 * 1024, 'p'); // ResponseReceiver::MaxMessageBody
    return {
        {"text 200", Response("200 OK\r\nContent-Type: text/html\r\nContent-Length: 11", "hello world"), 0,
         "TransferComplete", 0, "hello world"},
        {"image 200", Response("200 OK\r\nContent-Type: image/gif\r\nContent-Length: 6", "GIF89a"), 0,
         "TransferComplete", 2, "GIF89a"},
        {"application 200", Response("200 OK\r\ncontent-type: application/octet-stream", std::string("\0\1\2", 3)),
         0, "TransferComplete", 1, std::string("\0\1\2", 3)},
        {"no length", Response("200 OK", "until the close"), 0, "TransferComplete", 0, "until the close"},
        {"negative length", Response("200 OK\r\nContent-Length: -5", "abc"), 0, "TransferComplete", 0, "abc"},
        {"file with length", Response("200 OK\r\nContent-Length: " + std::to_string(binary.size()), binary), 3,
         "TransferComplete", 3, binary, "", static_cast<std::int64_t>(binary.size())},
        {"file without length", Response("200 OK", binary), 3, "TransferComplete", 3, binary},
        {"chunked memory",
         Response("200 OK\r\nTransfer-Encoding: chunked",
                  "5;ext=1\r\nhello\r\n6 ; x=\"y\"\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n"),
         0, "TransferComplete", 0, "hello world"},
        {"chunked file with a misleading length",
         Response("200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked", "a\r\n0123456789\r\n0\r\n\r\n"), 3,
         "TransferComplete", 3, "0123456789"},
        {"error body", Response("404 Not Found\r\nContent-Length: 8", "not here"), 0, "TransferError", 0, "not here"},
        {"error body in file mode", Response("500 Oops", "broken"), 3, "TransferError", 0, "broken"},
        {"chunked error body", Response("404 No\r\nTransfer-Encoding: chunked", "3\r\nabc\r\n0\r\n\r\n"), 0,
         "TransferError", 0, "abc"},
        {"206 in memory mode", Response("206 Partial\r\nContent-Length: 3", "abc"), 0, "TransferError", 0, "abc"},
        {"short body in memory", Response("200 OK\r\nContent-Length: 100", "only ten.."), 0, "TransferError", 0,
         "Transfer aborted"},
        {"short body in file", Response("200 OK\r\nContent-Length: 100", "only ten.."), 3, "TransferError", 0,
         "Transfer aborted"},
        {"long body in file", Response("200 OK\r\nContent-Length: 3", "abcdef"), 3, "TransferError", 0,
         "Transfer aborted"},
        {"huge announced length", Response("200 OK\r\nContent-Length: 2000000000", "ten bytes."), 0, "TransferError",
         0, "Transfer aborted"},
        {"chunked cut short in memory", Response("200 OK\r\nTransfer-Encoding: chunked", "5\r\nhello\r\n"), 0,
         "TransferError", 0, "Transfer aborted"},
        {"chunked cut short in file", Response("200 OK\r\nTransfer-Encoding: chunked", "5\r\nhello\r\n6\r\n wo"), 3,
         "TransferError", 0, "Transfer aborted"},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Type: text/plain\n\nbody", 0, "TransferComplete", 0, "body"},
        {"bare line feeds in file", "HTTP/1.1 200 OK\nContent-Type: text/plain\n\nbody", 3, "TransferComplete", 3,
         "body", "stale longer content"},
        {"bare line feeds in a partial answer", "HTTP/1.1 206 Partial\nContent-Length: 4\n\nbody", 3,
         "TransferError", 0, "Transfer aborted", "12345"},
        {"no header at all", "garbage without end", 0, "TransferError", 0, "garbage without end"},
        // Header ends recognised only at the close still carry their Content-Length.
        {"header ending in CR LF CR, cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r", 0, "TransferError",
         0, "Transfer aborted"},
        {"header ending in CR LF CR, cut short in file", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r", 3,
         "TransferError", 0, "Transfer aborted", "stale"},
        {"header ending in CR LF CR, empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r", 0,
         "TransferComplete", 0, ""},
        {"header ending in CR LF CR, empty body in file", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r", 3,
         "TransferComplete", 3, "", "stale"},
        {"resumed 206 where asked",
         Response("206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5", "67890"), 3,
         "TransferComplete", 3, "1234567890", "12345", 10},
        // A part that starts elsewhere writes nothing (also an unreadable range).
        {"resumed 206 from elsewhere",
         Response("206 Partial Content\r\nContent-Range: bytes 0-9/10\r\nContent-Length: 10", "1234567890"), 3,
         "TransferError", 0, "Transfer aborted", "12345", -1, false, true},
        {"resumed 206 with an unreadable range", Response("206 Partial\r\nContent-Range: lines 5-9/10", "67890"), 3,
         "TransferError", 0, "Transfer aborted", "12345", -1, false, true},
        // A Range at the end of a whole file: the file stands as it is.
        {"416 for a whole file", Response("416 Range Not Satisfiable\r\nContent-Range: bytes */5", "<p>416</p>"), 3,
         "TransferComplete", 3, "12345", "12345", -1, false, true},
        {"416 for another length", Response("416 Range Not Satisfiable\r\nContent-Range: bytes */9", "<p>416</p>"),
         3, "TransferError", 0, "<p>416</p>", "12345", -1, false, true},
        {"416 in memory mode", Response("416 Range Not Satisfiable\r\nContent-Range: bytes */5", "<p>416</p>"), 0,
         "TransferError", 0, "<p>416</p>", "12345"},
        // The short separators end the header only at the close, however the bytes were cut.
        {"header ending in CR LF CR with a body", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\rbody", 0,
         "TransferComplete", 0, "body"},
        {"header ending in CR LF CR with a body in file", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\rbody", 3,
         "TransferComplete", 3, "body", "stale"},
        {"CR LF CR before a later CR LF CR LF", "HTTP/1.1 200 OK\r\n\rX\r\n\r\nbody", 0, "TransferComplete", 0,
         "body"},
        {"bare line feeds before a CR LF CR LF", "HTTP/1.1 200 OK\nX: y\n\n\r\n\r\nbody", 0, "TransferComplete", 0,
         "body"},
        {"body holding blank lines", Response("200 OK", "a\r\n\r\nb\n\nc"), 0, "TransferComplete", 0,
         "a\r\n\r\nb\n\nc"},
        {"resumed 206 without Content-Range", Response("206 Partial Content\r\nContent-Length: 5", "67890"), 3,
         "TransferComplete", 3,
         "1234567890", "12345", 10},
        {"resumed 206 of the wrong length", Response("206 Partial Content\r\nContent-Length: 9", "67890"), 3,
         "TransferError", 0, "Transfer aborted", "12345"},
        // The Range asked for the bytes from the resume offset: they go there, whenever it was set.
        {"resumed 206, offset set before Navigate", Response("206 Partial Content\r\nContent-Length: 5", "67890"), 3,
         "TransferComplete", 3, "1234567890", "12345", -1, true},
        {"range ignored by the server", Response("200 OK\r\nContent-Length: 4", "full"), 3, "TransferComplete", 3,
         "full", "stale partial content", 4},
        // Bounds against hostile servers: the header block, the chunk-size line and its value.
        {"header block as long as allowed", HeaderBlockOf(block, "body"), 0, "TransferComplete", 0, "body"},
        {"header block a byte longer", HeaderBlockOf(block + 1, "body"), 3, "TransferError", 0,
         "Response header too long"},
        // Answers whose header ends in a short separator, longer than a header block: the separator
        // ends the header once the block is full, so the body streams to its sink.
        {"full header block after bare line feeds", "HTTP/1.1 200 OK\nX: y\n\n" + lateBody, 0, "TransferComplete",
         0, lateBody},
        {"full header block after CR LF CR, in file", "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                          std::to_string(lateBody.size()) + "\r\n\r" + lateBody,
         3, "TransferComplete", 3, lateBody},
        {"error page as long as allowed", Response("404 Not Found", longPage), 0, "TransferError", 0, longPage},
        {"error page a byte longer", Response("404 Not Found", longPage + "p"), 3, "TransferError", 0,
         "Response body too long"},
        {"chunk size beyond 64 bits", Response("200 OK\r\nTransfer-Encoding: chunked", "10000000000000000\r\nabc"), 3,
         "TransferError", 0, "Invalid chunked encoding"},
        {"chunk size line as long as allowed",
         Response("200 OK\r\nTransfer-Encoding: chunked", "5;" + std::string(4092, 'x') + "\r\nhello\r\n0\r\n\r\n"), 0,
         "TransferComplete", 0, "hello"},
        {"chunk size line beyond its bound",
         Response("200 OK\r\nTransfer-Encoding: chunked", "5;" + std::string(4093, 'x') + "\r\nhello\r\n0\r\n\r\n"), 0,
         "TransferError", 0, "Invalid chunked encoding"},
        {"chunk size with leading zeros", Response("200 OK\r\nTransfer-Encoding: chunked",
                                                   std::string(40, '0') + "5\r\nhello\r\n0\r\n\r\n"),
         0, "TransferComplete", 0, "hello"},
        {"chunk data without its line end", Response("200 OK\r\nTransfer-Encoding: chunked", "5\r\nhelloXX0\r\n\r\n"), 3,
         "TransferError", 0, "Invalid chunked encoding"},
    };
}

} // namespace lumo::test
