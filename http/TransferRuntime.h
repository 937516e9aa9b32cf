#pragma once
// What the control keeps per running transfer beyond the record's fields: the header scan, the open
// file of file mode, the chunked decoder, the redirect count and the log filter. Released with the
// record, which closes the file.
#include "HttpResponse.h"
#include "TransferLog.h"

#include <cstdint>
#include <string>

#include <unistd.h>

namespace lumo {

class TransferRuntime {
public:
    TransferRuntime() = default;
    ~TransferRuntime() { CloseFile(); }
    TransferRuntime(const TransferRuntime&) = delete;
    TransferRuntime& operator=(const TransferRuntime&) = delete;

    void CloseFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    HeaderScanner scanner;
    bool headerFound = false;     // found while the data arrived
    std::string header;           // header text up to and including the separator
    std::size_t separatorLength = 0;

    // The body of a 200/206 answer is taken as it arrives.
    bool bodyTaken = false;
    bool toFile = false;
    int fd = -1;
    std::int64_t writeOffset = 0; // file offset of the next body byte (file mode)
    std::int64_t contentLength = -1;
    bool chunked = false;
    ChunkedDecoder decoder;

    int redirects = 0; // redirects that led to this transfer
    std::string madeTempFile; // the temporary file Navigate made for this transfer, if any
    SetCookieHider logHider;
};

} // namespace lumo
