#pragma once
// Reads a signed file: the message (every byte before the signature block's first line) and the
// block, which must be the file's end (blank lines may follow it). Only the shape is read here;
// the signatures are checked by VersionFileCheck.
#include "SignatureBlock.h"

#include <string>
#include <string_view>

namespace lumo {

struct SignedFile {
    enum class Shape {
        Signed,         // a well-formed block ends the file
        Unsigned,       // no block at all
        TextAfterBlock, // a block's first line is there, but the block is not the file's end
        BadBlock        // the last lines look like a block but cannot be read (`problem` says why)
    };

    Shape shape = Shape::Unsigned;
    std::string_view message; // points into the text given to Read; the whole text when not Signed
    SignatureBlock block;     // valid when Signed
    std::string problem;      // why the block cannot be used, when not Signed

    static SignedFile Read(std::string_view text);
};

} // namespace lumo
