// Signed version files: the reader on raw input, and files that the harness signs itself from the
// input's trusted comment and message, which must be accepted exactly when their fields allow it.
#include "FuzzSupport.h"
#include "SecretKey.h"
#include "SignatureBlock.h"
#include "SignedFile.h"
#include "TrustedComment.h"
#include "VersionFileCheck.h"

#include <chrono>
#include <string>

using namespace lumo;
using namespace std::chrono;

namespace {

const SecretKey& Key()
{
    // Built once, on first use, from fixed seed bytes. Every file signed here and every check use
    // this key, so the harness's signatures verify against its public key.
    static const SecretKey key = SecretKey::FromSeed({1, 2, 3, 4, 5, 6, 7, 8}, {'f', 'u', 'z', 'z', 'k', 'e', 'y', '!'});
    return key;
}

// A fixed clock makes every expiry decision independent of when the fuzzer runs.
const system_clock::time_point Now = sys_days{2026y / 12 / 13} + 4h;

bool EndsWithCr(const std::string& text) { return !text.empty() && text.back() == '\r'; }

// Raw input: the reader's shape and, for a block, a write and read round trip.
void ReadRaw(std::string_view text, std::uint64_t accepted, bool allowUnsigned)
{
    SignedFile read = SignedFile::Read(text);
    if (read.shape == SignedFile::Shape::Signed) {
        // A signed file's message is the text before its block, so it must be a prefix of the file
        // and, unless empty, end with a newline.
        FUZZ_CHECK(text.starts_with(read.message), "message is not the file's beginning");
        FUZZ_CHECK(read.message.empty() || read.message.back() == '\n', "block does not begin a line");
        FUZZ_CHECK(read.problem.empty(), "a readable block with a problem");
        if (!EndsWithCr(read.block.untrustedComment) && !EndsWithCr(read.block.trustedComment)) {
            // The block is written again after the same message, with CR LF line ends. Each field
            // read before must survive the rewrite.
            const std::string again = std::string(read.message) + read.block.Format("\r\n");
            SignedFile reread = SignedFile::Read(again);
            FUZZ_CHECK(reread.shape == SignedFile::Shape::Signed, "a written block does not read back");
            FUZZ_CHECK(reread.message == read.message, "message changed in the round trip");
            FUZZ_CHECK(reread.block.trustedComment == read.block.trustedComment, "trusted comment changed");
            FUZZ_CHECK(reread.block.signature == read.block.signature, "signature changed");
            FUZZ_CHECK(reread.block.globalSignature == read.block.globalSignature, "global signature changed");
            FUZZ_CHECK(reread.block.keyId == read.block.keyId, "key id changed");
        }
    } else {
        // A file not read as signed keeps its whole text as the message, and the problem must say
        // why it was refused.
        FUZZ_CHECK(read.message == text, "an unreadable file has a message of its own");
        FUZZ_CHECK(!read.problem.empty(), "a refusal without its reason");
    }
    const PublicKey publicKey = Key().Public();
    VersionFileVerdict verdict = CheckVersionFile(text, UpdateTrust{&publicKey, allowUnsigned}, accepted, Now);
    if (verdict.outcome == VersionFileVerdict::Outcome::Unsigned)
        FUZZ_CHECK(allowUnsigned && read.shape == SignedFile::Shape::Unsigned && text.size() <= MaxVersionFileSize,
                   "an unsigned file accepted without the setting");
    if (verdict.outcome == VersionFileVerdict::Outcome::Refused)
        FUZZ_CHECK(!verdict.reason.empty(), "a refusal without its reason");
}

// The input's trusted comment and message, signed here: accepted exactly when the fields parse,
// the file is not too large, the block begins a line, expires lies ahead and the serial is not
// lower than the accepted one.
void SignAndCheck(std::string trusted, std::string message, bool legacy, bool crlf, std::uint64_t accepted)
{
    const SignatureBlock block = SignatureBlock::Sign(Key(), message, trusted, "fuzz",
                                                      legacy ? SignatureBlock::Algorithm::Legacy
                                                             : SignatureBlock::Algorithm::Hashed);
    // The file is the message followed by the block, with LF or CR LF line ends as crlf chooses.
    const std::string file = message + block.Format(crlf ? "\r\n" : "\n");
    const PublicKey publicKey = Key().Public();
    // Unsigned files are not allowed here, so only a Signed verdict counts as acceptance.
    VersionFileVerdict verdict = CheckVersionFile(file, UpdateTrust{&publicKey, false}, accepted, Now);

    std::optional<TrustedComment> fields = TrustedComment::Parse(trusted);
    // For example, with accepted 5, a comment with serial 4 is refused even when everything else
    // holds, and serial 5 is accepted. Expiry is compared with Now cut to whole seconds. A trusted
    // comment ending in CR is refused only with LF line ends.
    const bool expected = file.size() <= MaxVersionFileSize && (message.empty() || message.back() == '\n') &&
                          !(EndsWithCr(trusted) && !crlf) && fields && fields->expiresAt > floor<seconds>(Now) &&
                          fields->serial >= accepted;
    FUZZ_CHECK((verdict.outcome == VersionFileVerdict::Outcome::Signed) == expected,
               "acceptance differs from what the fields allow");
    if (expected) {
        // On acceptance the verdict must carry the comment's own serial and expiry.
        FUZZ_CHECK(verdict.serial == fields->serial, "serial differs from the trusted comment's");
        FUZZ_CHECK(verdict.expires == fields->expires, "expires differs from the trusted comment's");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::uint64_t accepted = in.Word();
    // Bit 1 of mode picks signing or raw reading. Bit 2 means the legacy algorithm when signing
    // and allowing unsigned files when reading raw. Bit 4 picks CR LF line ends.
    if (mode & 1) {
        // The trusted comment runs up to the first newline, and the rest of the input is the
        // message.
        std::string trusted(in.Piece('\n'));
        SignAndCheck(std::move(trusted), std::string(in.Rest()), mode & 2, mode & 4, accepted);
    } else {
        ReadRaw(in.Rest(), accepted, mode & 2);
    }
    return 0;
}
