/*
 * Finds the signature block at the end of a version file and reads it without checking any
 * signature. The text is split into lines and trailing blank lines are dropped. If the last four
 * lines don't carry the block's prefixes, the result is TextAfterBlock when any line starts like a
 * block and Unsigned otherwise. If they do, both base64 lines are decoded, and any failure leaves
 * BadBlock with a `problem` text. Only a complete read narrows `message` and sets Signed.
 */
#include "SignedFile.h"

#include "SodiumSupport.h"
#include "TextSupport.h"

#include <cstring>
#include <vector>

namespace lumo {

namespace {

constexpr std::string_view UntrustedPrefix = "; untrusted comment: ";
constexpr std::string_view TrustedPrefix = "; trusted comment: ";
constexpr std::string_view LinePrefix = "; ";

struct Line {
    std::size_t start = 0;   // offset of its first byte in the file
    std::string_view text;   // without its line end
    bool ended = false;      // followed by LF or CR LF
};

// Splits at LF and drops one CR before it. A final piece without LF has `ended` false, and empty
// text gives no lines. For example "a\r\nb" gives {0,"a",true} and {3,"b",false}.
std::vector<Line> SplitLines(std::string_view file)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t lf = file.find('\n', start);
        Line line{start, file.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start),
                  lf != std::string_view::npos};
        // A CR not followed by LF stays in the text.
        if (line.ended && !line.text.empty() && line.text.back() == '\r')
            line.text.remove_suffix(1);
        lines.push_back(line);
        if (!line.ended)
            break;
        start = lf + 1;
    }
    return lines;
}

bool Blank(std::string_view text) { return TrimBlanks(text).empty(); }

} // namespace

SignedFile SignedFile::Read(std::string_view text)
{
    SignedFile file;
    // Set to the whole text first, so every non-Signed return keeps it whole.
    file.message = text;
    std::vector<Line> lines = SplitLines(text);
    std::size_t end = lines.size();
    // Trailing blank lines are skipped here, which lets a block be followed by blank lines.
    while (end > 0 && Blank(lines[end - 1].text))
        --end;

    const bool blockShape = end >= 4 && lines[end - 4].text.starts_with(UntrustedPrefix) &&
                            lines[end - 3].text.starts_with(LinePrefix) &&
                            lines[end - 2].text.starts_with(TrustedPrefix) &&
                            lines[end - 1].text.starts_with(LinePrefix);
    if (!blockShape) {
        // A block's first line anywhere else means the block is not at the end, and that is
        // reported apart from a file that has no block.
        for (const Line& line : lines) {
            if (line.text.starts_with(UntrustedPrefix)) {
                file.shape = Shape::TextAfterBlock;
                file.problem = "text follows the signature block";
                return file;
            }
        }
        file.shape = Shape::Unsigned;
        file.problem = "the file has no signature block";
        return file;
    }

    // Set before the checks below, so each early return reports BadBlock; only full success
    // replaces it.
    file.shape = Shape::BadBlock;
    const Line* block = &lines[end - 4];
    for (int i = 0; i < 4; ++i) {
        // The last block line must end in LF or CR LF, so the block's own bytes are fixed even
        // when nothing follows it.
        if (!block[i].ended) {
            file.problem = "a line of the signature block has no line end";
            return file;
        }
    }
    std::array<std::uint8_t, SignatureBlock::EncodedSignatureSize> encoded{};
    // The text after "; " must be exactly the base64 of 74 bytes, which is 100 characters with
    // padding. Those bytes are 2 algorithm bytes, then the key id from byte 2 and the 64-byte
    // signature from byte 10.
    if (!Base64DecodeExact(block[1].text.substr(LinePrefix.size()), encoded)) {
        file.problem = "the signature is not base64 of 74 bytes";
        return file;
    }
    if (encoded[0] == 'E' && encoded[1] == 'D') {
        file.block.algorithm = SignatureBlock::Algorithm::Hashed;
    } else if (encoded[0] == 'E' && encoded[1] == 'd') {
        file.block.algorithm = SignatureBlock::Algorithm::Legacy;
    } else {
        file.problem = "the signature's algorithm is neither ED nor Ed";
        return file;
    }
    if (!Base64DecodeExact(block[3].text.substr(LinePrefix.size()), file.block.globalSignature)) {
        file.problem = "the trusted comment's signature is not base64 of 64 bytes";
        return file;
    }
    std::memcpy(file.block.keyId.data(), encoded.data() + 2, file.block.keyId.size());
    std::memcpy(file.block.signature.data(), encoded.data() + 10, file.block.signature.size());
    file.block.untrustedComment = std::string(block[0].text.substr(UntrustedPrefix.size()));
    file.block.trustedComment = std::string(block[2].text.substr(TrustedPrefix.size()));
    // The message ends where the block's first line starts, so it keeps the line end of its own
    // last line: "A\n; untrusted..." gives "A\n".
    file.message = text.substr(0, block[0].start);
    file.shape = Shape::Signed;
    file.problem.clear();
    return file;
}

} // namespace lumo
