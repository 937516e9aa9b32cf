#pragma once
// Chunked transfer coding removed, incrementally (as the body arrives) or from a whole body.
#include "TextSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

// Decodes a chunked body piece by piece. Each size line must begin with at least one hex digit;
// anything after the digits up to CR LF (extensions) is skipped; each chunk's data must be followed
// by CR LF. The body is complete at the zero-size chunk; what follows (trailers) is ignored.
// A size of more than 15 significant hex digits (2^60 bytes and beyond, so every size that does not
// fit 64 bits), or a size line longer than MaxSizeLine, breaks the coding.
class ChunkedDecoder {
public:
    // Size, extensions and CR LF: far more than any real extension needs.
    static constexpr int MaxSizeLine = 4096;

    // Feeds raw bytes; `sink(const std::uint8_t*, std::size_t)` receives the decoded bytes.
    // Returns false when the sink asked to stop (by returning false).
    template <typename Sink> bool Feed(const std::uint8_t* data, std::size_t size, Sink&& sink);

    bool Done() const { return m_state == State::Done; }
    bool Broken() const { return m_state == State::Broken; }

private:
    enum class State { SizeStart, SizeDigits, SizeExtension, SizeLF, Data, DataCR, DataLF, Done, Broken };
    State m_state = State::SizeStart;
    std::uint64_t m_remaining = 0;
    int m_digits = 0;   // significant digits of the size (leading zeros do not count)
    int m_lineBytes = 0; // of the size line so far
};

// The body without chunked coding: the chunks decoded until the zero-size chunk, or until the text
// breaks the pattern (then the chunks so far). `complete`, when given, tells whether the zero-size
// chunk was reached.
std::string DecodeChunked(std::string_view body, bool* complete = nullptr);

template <typename Sink> bool ChunkedDecoder::Feed(const std::uint8_t* data, std::size_t size, Sink&& sink)
{
    std::size_t i = 0;
    while (i < size) {
        // Each turn in a size state takes one byte of the size line.
        if (m_state == State::SizeStart || m_state == State::SizeDigits || m_state == State::SizeExtension ||
            m_state == State::SizeLF) {
            if (++m_lineBytes > MaxSizeLine) {
                m_state = State::Broken;
                return true;
            }
        }
        switch (m_state) {
        case State::SizeStart:
        case State::SizeDigits: {
            int v = HexDigitValue(data[i]);
            if (v >= 0) {
                if ((m_digits > 0 || v > 0) && ++m_digits > 15) { // beyond any length we could take
                    m_state = State::Broken;
                    return true;
                }
                m_remaining = m_remaining * 16 + static_cast<unsigned>(v);
                m_state = State::SizeDigits;
                ++i;
            } else if (m_state == State::SizeStart) {
                m_state = State::Broken;
                return true;
            } else {
                m_state = data[i] == '\r' ? State::SizeLF : State::SizeExtension;
                ++i;
            }
            break;
        }
        case State::SizeExtension:
            if (data[i] == '\r')
                m_state = State::SizeLF;
            ++i;
            break;
        case State::SizeLF:
            if (data[i] == '\n') {
                m_digits = 0;
                m_lineBytes = 0;
                m_state = m_remaining == 0 ? State::Done : State::Data;
            } else if (data[i] != '\r') {
                m_state = State::SizeExtension;
            }
            ++i;
            break;
        case State::Data: {
            std::size_t take = size - i;
            if (take > m_remaining)
                take = static_cast<std::size_t>(m_remaining);
            m_remaining -= take;
            const std::uint8_t* piece = data + i;
            i += take;
            if (m_remaining == 0)
                m_state = State::DataCR;
            if (!sink(piece, take))
                return false;
            break;
        }
        case State::DataCR:
            if (data[i] != '\r') {
                m_state = State::Broken;
                return true;
            }
            m_state = State::DataLF;
            ++i;
            break;
        case State::DataLF:
            if (data[i] != '\n') {
                m_state = State::Broken;
                return true;
            }
            m_state = State::SizeStart;
            ++i;
            break;
        case State::Done:
        case State::Broken:
            return true;
        }
    }
    return true;
}

} // namespace lumo
