#pragma once
// The body going into a transfer's file: the file is opened once (without truncation, as the
// platform's byte files are), each piece is written at its offset, and at the close the file is
// checked to still be the one written to.
#include "BodySink.h"

#include <cstdint>
#include <string>

namespace lumo {

class FileBodySink : public BodySink {
public:
    // `startOver` empties the file first (a full answer); body bytes go from `offset` on (the
    // resume offset of a partial answer).
    FileBodySink(std::string path, bool startOver, std::int64_t offset);
    ~FileBodySink() override;
    FileBodySink(const FileBodySink&) = delete;
    FileBodySink& operator=(const FileBodySink&) = delete;

    // False (with Failure) when the file cannot be opened or emptied.
    bool Open();
    bool Write(const std::uint8_t* data, std::size_t size) override;

    // Closes the file and gives its length; a failure when it cannot be read or closed, or when its
    // path now names another file (replaced or removed behind our back).
    struct Closed {
        std::int64_t length = 0;
        std::string failure;
    };
    Closed Close();

private:
    std::string m_path;
    bool m_startOver;
    std::int64_t m_offset;
    int m_fd = -1;
};

} // namespace lumo
