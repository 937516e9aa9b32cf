// Public and secret keys in minisign's text forms.
#include "PublicKey.h"
#include "SecretKey.h"
#include "SodiumSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace lumo {
namespace {

// Views the characters as bytes without copying; the text must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The key file's base64 line decoded, changed by `change`, and encoded again.
std::string ChangedKeyFile(const std::string& fileText, std::size_t size,
                           const std::function<void(std::vector<std::uint8_t>&)>& change)
{
    // Skips the comment line and drops the final LF, leaving the base64 line.
    std::string line = fileText.substr(fileText.find('\n') + 1);
    line.pop_back();
    // `size` is the decoded length: 42 for a public key file, 158 for a secret key file.
    std::vector<std::uint8_t> bytes(size);
    EXPECT_TRUE(Base64DecodeExact(line, bytes));
    change(bytes);
    return "untrusted comment: changed\n" + Base64Encode(bytes) + "\n";
}

TEST(PublicKeyText, ReadsTheLineAloneOrAfterItsComment)
{
    const SecretKey secret = SecretKey::Generate();
    const PublicKey key = secret.Public();
    const std::string line = key.Base64();
    // 42 bytes are 14 groups of 3, which gives 56 base64 characters.
    ASSERT_EQ(line.size(), 56u);
    EXPECT_TRUE(line.starts_with("RW")) << "\"Ed\" in base64";
    EXPECT_EQ(key.FileText(), "untrusted comment: minisign public key " + KeyIdText(key.Id()) + "\n" + line + "\n");
    // The accepted forms are the bare line, the whole file, surrounding blanks with CR LF, blank
    // lines around the file, and a comment with other text.
    for (const std::string& text : {line, key.FileText(), "  " + line + "\r\n", "\r\n" + key.FileText() + "\n\n",
                                    "untrusted comment: x\r\n" + line + "\r\n"}) {
        SCOPED_TRACE(text);
        std::string error;
        std::optional<PublicKey> parsed = PublicKey::Parse(text, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(parsed->Id(), key.Id());
        EXPECT_EQ(parsed->Base64(), line);
    }
}

TEST(PublicKeyText, RefusesOtherShapes)
{
    const PublicKey key = SecretKey::Generate().Public();
    const std::string line = key.Base64();
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // "too short" keeps 52 of 56 characters, which decode to 39 bytes instead of 42. "another
    // algorithm" changes the second of the "Ed" bytes.
    const Case cases[] = {
        {"empty", "", "one base64 line"},
        {"comment only", "untrusted comment: x\n", "not base64 of 42 bytes"},
        {"two key lines", line + "\n" + line + "\n", "one base64 line"},
        {"comment after the key", line + "\nuntrusted comment: x\n", "one base64 line"},
        {"other comment", "comment: x\n" + line + "\n", "one base64 line"},
        {"bad base64", "!" + line.substr(1), "not base64 of 42 bytes"},
        {"too short", line.substr(0, 52), "not base64 of 42 bytes"},
        {"secret key file", SecretKey::Generate().FileText(), "not base64 of 42 bytes"},
        {"another algorithm", ChangedKeyFile(key.FileText(), 42, [](auto& b) { b[1] = 'x'; }), "not an Ed25519"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PublicKey::Parse(c.text, &error));
        // Each case must fail and name its own reason, so one refusal cannot stand in for another.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(PublicKeyText, KeyIdReadsAsMinisignShowsIt)
{
    // The id's bytes are shown from last to first in upper-case hex.
    EXPECT_EQ(KeyIdText({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0a, 0xfe}), "FE0A060504030201");
    // Like minisign's key files: no leading zeros.
    EXPECT_EQ(KeyIdText({0xca, 0x27, 0x51, 0x49, 0x14, 0x14, 0x1a, 0x07}), "71A1414495127CA");
    EXPECT_EQ(KeyIdText({0, 0, 0, 0, 0, 0, 0, 0}), "0");
}

TEST(SecretKeyFile, RoundTripSignsForItsPublicKey)
{
    const SecretKey key = SecretKey::Generate();
    const std::string text = key.FileText();
    EXPECT_TRUE(text.starts_with("untrusted comment: lpublish secret key " + KeyIdText(key.Id())));
    std::string error;
    std::optional<SecretKey> read = SecretKey::Parse(text, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->Id(), key.Id());
    EXPECT_EQ(read->Public().Base64(), key.Public().Base64());
    const std::string message = "[LumoChat6]\r\nVersion=6.4.0.0\r\n";
    // The signature must verify only under its own public key, and flipping one bit of byte 10
    // must break it.
    auto signature = read->Sign(Bytes(message));
    EXPECT_TRUE(key.Public().Verify(Bytes(message), signature));
    EXPECT_FALSE(SecretKey::Generate().Public().Verify(Bytes(message), signature));
    signature[10] ^= 0x40;
    EXPECT_FALSE(key.Public().Verify(Bytes(message), signature));
}

TEST(SecretKeyFile, RefusesDamagedAndProtectedKeys)
{
    const std::string text = SecretKey::Generate().FileText();
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"public key file", SecretKey::Generate().Public().FileText(), "not a minisign secret key"},
        {"password-protected", ChangedKeyFile(text, 158, [](auto& b) { b[2] = 'S', b[3] = 'c'; }),
         "protected by a password"},
        {"checksum changed", ChangedKeyFile(text, 158, [](auto& b) { b[140] ^= 1; }), "checksum does not match"},
        {"seed changed, checksum zero",
         ChangedKeyFile(text, 158,
                        [](auto& b) {
                            // With the checksum zeroed, a changed seed byte can only be caught by
                            // comparing the public half derived from it.
                            b[62] ^= 1;
                            std::fill(b.begin() + 126, b.end(), 0);
                        }),
         "public half does not match"},
        {"another checksum algorithm", ChangedKeyFile(text, 158, [](auto& b) { b[5] = '3'; }), "BLAKE2b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(SecretKey::Parse(c.text, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // minisign -G -W leaves the checksum of an unencrypted key zero: such a key is read.
    std::string zeroed = ChangedKeyFile(text, 158, [](auto& b) { std::fill(b.begin() + 126, b.end(), 0); });
    // The same zeroed checksum without any other change is accepted.
    EXPECT_TRUE(SecretKey::Parse(zeroed));
}

} // namespace
} // namespace lumo
