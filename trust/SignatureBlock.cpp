/*
 * Creates, writes and checks minisign signature blocks. Sign signs the message (Legacy) or its
 * BLAKE2b-512 hash, then signs that signature followed by the trusted comment, binding the comment
 * to it. Format writes four "; "-prefixed lines. VerifyMessage and VerifyTrustedComment each check
 * only one of the two signatures, so a reader needs both to trust both message and comment.
 */
#include "SignatureBlock.h"

#include "SecretKey.h"
#include "SodiumSupport.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace lumo {

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text)
{
    // Views the characters as bytes without copying.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What the message signature covers: the message, or its BLAKE2b-512 hash.
std::vector<std::uint8_t> SignedPart(SignatureBlock::Algorithm algorithm, std::string_view message)
{
    if (algorithm == SignatureBlock::Algorithm::Legacy)
        return {message.begin(), message.end()};
    InitSodium();
    // crypto_generichash_BYTES_MAX is 64 bytes, the 512-bit hash that the Hashed algorithm signs.
    std::vector<std::uint8_t> hash(crypto_generichash_BYTES_MAX);
    crypto_generichash(hash.data(), hash.size(), Bytes(message).data(), message.size(), nullptr, 0);
    return hash;
}

std::vector<std::uint8_t> GlobalPart(const std::array<std::uint8_t, 64>& signature, std::string_view trustedComment)
{
    // The 64-byte message signature is followed directly by the comment's bytes, with no
    // separator.
    std::vector<std::uint8_t> part(signature.begin(), signature.end());
    part.insert(part.end(), trustedComment.begin(), trustedComment.end());
    return part;
}

} // namespace

SignatureBlock SignatureBlock::Sign(const SecretKey& key, std::string_view message, std::string trustedComment,
                                    std::string untrustedComment, Algorithm algorithm)
{
    SignatureBlock block;
    block.algorithm = algorithm;
    block.keyId = key.Id();
    block.signature = key.Sign(SignedPart(algorithm, message));
    block.untrustedComment = std::move(untrustedComment);
    block.trustedComment = std::move(trustedComment);
    // Must come after the message signature, which it covers.
    block.globalSignature = key.Sign(GlobalPart(block.signature, block.trustedComment));
    return block;
}

std::string SignatureBlock::Format(std::string_view lineEnd) const
{
    // "ED" marks a hashed signature and "Ed" a legacy one; the key id and signature follow at
    // offsets 2 and 10.
    std::array<std::uint8_t, EncodedSignatureSize> encoded{'E',
                                                           algorithm == Algorithm::Hashed ? std::uint8_t{'D'}
                                                                                          : std::uint8_t{'d'}};
    std::memcpy(encoded.data() + 2, keyId.data(), keyId.size());
    std::memcpy(encoded.data() + 10, signature.data(), signature.size());
    std::string text;
    // The untrusted comment is written but not signed, so it can change without breaking either
    // signature.
    text.append("; untrusted comment: ").append(untrustedComment).append(lineEnd);
    text.append("; ").append(Base64Encode(encoded)).append(lineEnd);
    text.append("; trusted comment: ").append(trustedComment).append(lineEnd);
    text.append("; ").append(Base64Encode(globalSignature)).append(lineEnd);
    return text;
}

bool SignatureBlock::VerifyMessage(const PublicKey& key, std::string_view message) const
{
    return key.Verify(SignedPart(algorithm, message), signature);
}

bool SignatureBlock::VerifyTrustedComment(const PublicKey& key) const
{
    return key.Verify(GlobalPart(signature, trustedComment), globalSignature);
}

} // namespace lumo
