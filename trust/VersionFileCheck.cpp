/*
 * Decides whether a version file may be used, returning the verdict of the first check that fails.
 * SignedFile::Read finds the block, and the block's VerifyMessage and VerifyTrustedComment check
 * the two signatures. TrustedComment::Parse then reads serial and expiry from the verified
 * comment. Refused and Unchecked build the two kinds of early verdict; a Signed verdict is built
 * only at the end.
 */
#include "VersionFileCheck.h"

#include "SignedFile.h"
#include "TrustedComment.h"

namespace lumo {

namespace {

VersionFileVerdict Refused(std::string reason)
{
    VersionFileVerdict verdict;
    verdict.outcome = VersionFileVerdict::Outcome::Refused;
    verdict.reason = std::move(reason);
    return verdict;
}

VersionFileVerdict Unchecked(std::string warning)
{
    VersionFileVerdict verdict;
    verdict.outcome = VersionFileVerdict::Outcome::Unsigned;
    // The warning names the setting, so a log line shows why an unchecked file was used.
    verdict.warning = "AllowUnsignedUpdates is set: " + std::move(warning);
    return verdict;
}

} // namespace

VersionFileVerdict CheckVersionFile(std::string_view file, const UpdateTrust& trust, std::uint64_t acceptedSerial,
                                    std::chrono::system_clock::time_point now)
{
    // The size is checked before any parsing; exactly 65536 bytes still passes.
    if (file.size() > MaxVersionFileSize)
        return Refused("the version file is larger than 64 KiB");

    SignedFile signedFile = SignedFile::Read(file);
    if (signedFile.shape != SignedFile::Shape::Signed) {
        // With unsigned updates allowed, a file without a block is always taken. A file with a
        // text-after-block or unreadable block is taken only when no key is set; with a key, it is
        // refused.
        if (trust.allowUnsigned && (signedFile.shape == SignedFile::Shape::Unsigned || !trust.key))
            return Unchecked("using a version file that is not signed");
        return Refused(signedFile.problem);
    }
    if (!trust.key) {
        if (trust.allowUnsigned)
            return Unchecked("using a signed version file without checking it (no UpdatePublicKey is set)");
        return Refused("no update public key is configured (UpdatePublicKey)");
    }

    const SignatureBlock& block = signedFile.block;
    // The key id is compared first, so a wrong key gets its own message, since VerifyMessage does
    // not compare ids.
    if (block.keyId != trust.key->Id())
        return Refused("the version file is signed by another key (key id " + KeyIdText(block.keyId) +
                       ", expected " + KeyIdText(trust.key->Id()) + ")");
    if (!block.VerifyMessage(*trust.key, signedFile.message))
        return Refused("the signature does not match the version file");
    if (!block.VerifyTrustedComment(*trust.key))
        return Refused("the signature of the trusted comment does not verify");
    std::string error;
    // The comment is parsed only after its signature verified, so its fields are the signer's.
    std::optional<TrustedComment> comment = TrustedComment::Parse(block.trustedComment, &error);
    if (!comment)
        return Refused(error);
    // An expiry equal to `now` is refused. Because `now` is cut to whole seconds, 12:00:00.5
    // against an expiry of 12:00:00 is refused.
    if (comment->expiresAt <= std::chrono::time_point_cast<std::chrono::seconds>(now))
        return Refused("the version file expired at " + comment->expires);
    // An equal serial passes, so the file accepted last time is accepted again.
    if (comment->serial < acceptedSerial)
        return Refused("the version file's serial " + std::to_string(comment->serial) +
                       " is lower than the serial accepted before (" + std::to_string(acceptedSerial) + ")");

    VersionFileVerdict verdict;
    verdict.outcome = VersionFileVerdict::Outcome::Signed;
    verdict.serial = comment->serial;
    verdict.expires = comment->expires;
    return verdict;
}

} // namespace lumo
