/*
 * Decodes a whole chunked body with a single Feed call into a string. The sink never asks to stop,
 * so decoding ends at the zero-size chunk, at a break in the coding, or at the end of the text;
 * complete reports only whether the zero-size chunk was reached.
 */
#include "ChunkedDecoder.h"

namespace lumo {

std::string DecodeChunked(std::string_view body, bool* complete)
{
    std::string out;
    ChunkedDecoder decoder;
    decoder.Feed(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
                 [&](const std::uint8_t* p, std::size_t n) {
                     out.append(reinterpret_cast<const char*>(p), n);
                     return true;
                 });
    if (complete)
        *complete = decoder.Done();
    return out;
}

} // namespace lumo
