// The version file check: every refusal for its own reason, the accepted forms, the order of the
// checks, and what AllowUnsignedUpdates changes.
#include "VersionFileCheck.h"

#include "SecretKey.h"
#include "SignatureBlock.h"
#include "SignedFile.h"
#include "TrustedComment.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumo {
namespace {

using namespace std::chrono;
using Outcome = VersionFileVerdict::Outcome;
using Algorithm = SignatureBlock::Algorithm;

// The offer text that nearly every case signs; it ends in a line feed, so a signature block can
// follow it directly.
const std::string Message = "[LumoChat6]\nMinVersion=6.4.0.0\nVersion=6.4.0.0\n\n[6.4.0.0]\n"
                            "URL=http://127.0.0.1/updates/6.4.0.0.cab\nSize=1234\n"
                            "SHA256=" + std::string(64, 'a') + "\nPrompt=1\n";
// An expiry far after Now, so that only the cases with their own expiry are refused for being
// expired.
const std::string Future = "2099-12-31T23:59:59Z";
// The time the check begins.
const system_clock::time_point Now = sys_days{2026y / 12 / 13} + 4h;

// Two keys: `key` is the one Check trusts, and `other` signs the cases that must be refused as
// signed by another key.
struct Keys {
    SecretKey key = SecretKey::Generate();
    SecretKey other = SecretKey::Generate();
};
const Keys& TestKeys()
{
    // A function-local static, made on first use and shared by every test, so all cases in a run
    // see the same pair of keys.
    static const Keys keys;
    return keys;
}

// Appends a signature block over `message` and `trusted` to the message. By default it signs with
// the trusted key, the Hashed algorithm and LF line ends.
std::string Sign(const std::string& message, const std::string& trusted, Algorithm algorithm = Algorithm::Hashed,
                 const char* lineEnd = "\n", const SecretKey* key = nullptr)
{
    const SecretKey& signer = key ? *key : TestKeys().key;
    return message + SignatureBlock::Sign(signer, message, trusted, "signed by the tests", algorithm).Format(lineEnd);
}

// The default serial 7 lies above 5, the serial that Check accepts by default, so a plain Signed()
// file passes the serial check.
std::string Signed(std::uint64_t serial = 7, const std::string& expires = Future)
{
    return Sign(Message, TrustedComment::Format(serial, expires));
}

std::string WithByteChanged(std::string file, std::size_t at)
{
    // Flips the lowest bit of one byte, so the file keeps its length while the signed bytes no
    // longer match.
    file[at] = static_cast<char>(file[at] ^ 0x01);
    return file;
}

// The same file with one base64 character of the block's line `line` (1 = signature, 3 = global
// signature, counted from 0 at the untrusted comment) replaced by '!'.
std::string WithBadBase64(const std::string& file, int line)
{
    std::size_t at = Message.size();
    for (int i = 0; i < line; ++i)
        at = file.find('\n', at) + 1;
    std::string bad = file;
    // Offset 5 falls inside the base64 text of that line, and '!' is not a base64 character.
    bad[at + 5] = '!';
    return bad;
}

// A signed file of exactly `size` bytes: the message is padded with a comment line.
std::string SignedOfSize(std::size_t size, const std::string& trusted)
{
    // The block's length is measured once by signing the bare message. The padded message reuses
    // the same trusted comment, so its block is taken to have that same length. For a target size
    // S and block length B, the padding is S - B - Message.size() - 1 semicolons plus a line feed,
    // which gives exactly S bytes. S must exceed B + Message.size().
    const std::size_t blockSize = Sign(Message, trusted).size() - Message.size();
    return Sign(Message + std::string(size - blockSize - Message.size() - 1, ';') + "\n", trusted);
}

// Check accepts serial 5 by default. With withKey false, the trust is given a null key. `key` is
// local, so the pointer that `trust` holds is valid only for this one call.
VersionFileVerdict Check(const std::string& file, std::uint64_t accepted = 5, bool allowUnsigned = false,
                         bool withKey = true)
{
    PublicKey key = TestKeys().key.Public();
    UpdateTrust trust{withKey ? &key : nullptr, allowUnsigned};
    return CheckVersionFile(file, trust, accepted, Now);
}

// Each file must be Refused, with a reason that contains the case's text, and must not be usable.
TEST(VersionFileCheck, EachRefusalHasItsOwnReason)
{
    const std::string good = Signed();
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t accepted;
        const char* reason;
    };
    // Two boundary cases: an expiry one second before Now is refused, and so is an expiry equal to
    // Now, so expiry must lie strictly after it. The serial 9223372036854775808 is 2^63, one past
    // the largest serial accepted.
    const Case cases[] = {
        {"unsigned", Message, 0, "has no signature block"},
        {"another key", Sign(Message, TrustedComment::Format(7, Future), Algorithm::Hashed, "\n", &TestKeys().other),
         0, "signed by another key"},
        {"first byte changed", WithByteChanged(good, 0), 0, "signature does not match"},
        {"middle byte changed", WithByteChanged(good, Message.size() / 2), 0, "signature does not match"},
        {"last byte changed", WithByteChanged(good, Message.size() - 2), 0, "signature does not match"},
        {"trusted comment changed",
         [&] {
             std::string f = good;
             // "serial:9" has the same length as "serial:7", so only the trusted comment's
             // signature fails, not the message's.
             f.replace(f.find("serial:7"), 8, "serial:9");
             return f;
         }(),
         0, "signature of the trusted comment does not verify"},
        {"serial below the accepted one", Signed(7), 8, "serial 7 is lower than the serial accepted before (8)"},
        {"expired", Signed(7, "2026-12-13T03:59:59Z"), 0, "expired at 2026-12-13T03:59:59Z"},
        {"expires now", Signed(7, "2026-12-13T04:00:00Z"), 0, "expired"},
        {"serial missing", Sign(Message, "expires:" + Future), 0, "has no serial"},
        {"expires missing", Sign(Message, "serial:7"), 0, "has no expiry"},
        {"serial zero", Sign(Message, "serial:0 expires:" + Future), 0, "is not a number from 1 to 2^63-1"},
        {"serial 2^63", Sign(Message, "serial:9223372036854775808 expires:" + Future), 0, "not a number"},
        {"serial with sign", Sign(Message, "serial:+7 expires:" + Future), 0, "not a number"},
        {"serial twice", Sign(Message, "serial:7 serial:9 expires:" + Future), 0, "\"serial\" twice"},
        {"expires not a date", Sign(Message, "serial:7 expires:2099-02-30T00:00:00Z"), 0, "is not a time"},
        {"expires without zone", Sign(Message, "serial:7 expires:2099-01-01T00:00:00"), 0, "is not a time"},
        {"bad base64 in the signature", WithBadBase64(good, 1), 0, "signature is not base64 of 74 bytes"},
        {"bad base64 in the global signature", WithBadBase64(good, 3), 0,
         "trusted comment's signature is not base64"},
        {"text after the block", good + "Prompt=1\n", 0, "text follows the signature block"},
        {"comment after the block", good + "; more\n", 0, "text follows the signature block"},
        {"block without its last line end", good.substr(0, good.size() - 1), 0, "has no line end"},
        {"64 KiB + 1", SignedOfSize(MaxVersionFileSize + 1, TrustedComment::Format(7, Future)), 0,
         "larger than 64 KiB"},
    };
    // SCOPED_TRACE puts the case's name into any failure message reported inside this loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionFileVerdict verdict = Check(c.file, c.accepted);
        EXPECT_EQ(verdict.outcome, Outcome::Refused);
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
        EXPECT_FALSE(verdict.Usable());
    }
}

// Each form must give Signed with serial 7, the Future expiry and an empty reason.
TEST(VersionFileCheck, AcceptedForms)
{
    std::string crlfMessage = Message;
    // Each LF is replaced by CR LF. The next search starts two past the replaced position so that
    // the LF just inserted is not found again; for example, an LF at 11 becomes CR 11 and LF 12,
    // and the search resumes at 13.
    for (std::size_t at = crlfMessage.find('\n'); at != std::string::npos; at = crlfMessage.find('\n', at + 2))
        crlfMessage.replace(at, 1, "\r\n");
    // Extra words after serial and expires in the trusted comment must not stop the file from
    // being accepted.
    const std::string trusted = TrustedComment::Format(7, Future) + " file:lverinfo.ini hashed";
    const std::string exactlyFull = SignedOfSize(MaxVersionFileSize, trusted);
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t accepted;
    };
    const Case cases[] = {
        {"ED, LF", Sign(Message, trusted, Algorithm::Hashed, "\n"), 5},
        {"Ed (legacy), LF", Sign(Message, trusted, Algorithm::Legacy, "\n"), 5},
        {"ED, CR LF", Sign(crlfMessage, trusted, Algorithm::Hashed, "\r\n"), 5},
        {"Ed, CR LF", Sign(crlfMessage, trusted, Algorithm::Legacy, "\r\n"), 5},
        {"equal serial", Sign(Message, trusted), 7},
        {"no serial before", Sign(Message, trusted), 0},
        {"blank lines after the block", Sign(Message, trusted) + "\n \r\n\t\n", 5},
        {"exactly 64 KiB", exactlyFull, 5},
        {"empty message", Sign("", trusted), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionFileVerdict verdict = Check(c.file, c.accepted);
        // On failure, the refusal's reason is printed with the message.
        EXPECT_EQ(verdict.outcome, Outcome::Signed) << verdict.reason;
        EXPECT_EQ(verdict.serial, 7u);
        EXPECT_EQ(verdict.expires, Future);
        EXPECT_TRUE(verdict.reason.empty());
    }
    // This confirms that SignedOfSize hit the limit exactly, so the "exactly 64 KiB" case really
    // sits on the boundary.
    EXPECT_EQ(exactlyFull.size(), MaxVersionFileSize);
}

// The first failing check decides the reason, in the documented order.
TEST(VersionFileCheck, ChecksRunInOrder)
{
    // Wrong in several ways at once: the other key, serial 1 below the accepted 5, and an expiry
    // in 2000. The cases below show which check gets to speak first.
    const std::string otherKey =
        Sign(Message, TrustedComment::Format(1, "2000-01-01T00:00:00Z"), Algorithm::Hashed, "\n", &TestKeys().other);
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    // The expected order: size first, even for an unsigned file; then text after the block; the
    // key; the message signature; the trusted comment's fields; the expiry; and the serial last.
    const Case cases[] = {
        {"too large and unsigned", std::string(MaxVersionFileSize + 1, 'x'), "larger than 64 KiB"},
        {"text after a block of another key", otherKey + "x=1\n", "text follows"},
        {"another key, expired, low serial", otherKey, "another key"},
        {"changed message and comment", WithByteChanged(Signed(1, "2000-01-01T00:00:00Z"), 3),
         "signature does not match"},
        {"bad fields and low serial", Sign(Message, "serial:1"), "no expiry"},
        {"expired and low serial", Signed(1, "2000-01-01T00:00:00Z"), "expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionFileVerdict verdict = Check(c.file, 5);
        EXPECT_EQ(verdict.outcome, Outcome::Refused);
        EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
    }
}

TEST(VersionFileCheck, UnsignedUpdatesOnlyWhenAllowed)
{
    struct Case {
        const char* name;
        std::string file;
        bool allowUnsigned;
        bool withKey;
        Outcome outcome;
        const char* text; // in the reason or the warning
    };
    // Byte 1 of the message is changed, so the block is intact but the message signature fails.
    const std::string tampered = WithByteChanged(Signed(), 1);
    const Case cases[] = {
        {"no key, not allowed, signed", Signed(), false, false, Outcome::Refused, "no update public key"},
        {"no key, not allowed, unsigned", Message, false, false, Outcome::Refused, "no signature block"},
        {"allowed, unsigned, key set", Message, true, true, Outcome::Unsigned, "not signed"},
        {"allowed, unsigned, no key", Message, true, false, Outcome::Unsigned, "not signed"},
        {"allowed, signed, no key", Signed(), true, false, Outcome::Unsigned, "without checking it"},
        {"allowed, tampered, key set", tampered, true, true, Outcome::Refused, "signature does not match"},
        {"allowed, text after block, key set", Signed() + "x=1\n", true, true, Outcome::Refused, "text follows"},
        {"allowed, signed, key set", Signed(), true, true, Outcome::Signed, ""},
        {"allowed, too large", std::string(MaxVersionFileSize + 1, '\n'), true, true, Outcome::Refused,
         "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VersionFileVerdict verdict = Check(c.file, 0, c.allowUnsigned, c.withKey);
        EXPECT_EQ(verdict.outcome, c.outcome);
        // An Unsigned outcome carries its text in `warning`; Refused and Signed outcomes carry it
        // in `reason`. An empty expected text is always found.
        const std::string& text = c.outcome == Outcome::Unsigned ? verdict.warning : verdict.reason;
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        // The warning names AllowUnsignedUpdates exactly when the outcome is Unsigned, and in no
        // other case.
        EXPECT_EQ(verdict.warning.find("AllowUnsignedUpdates") != std::string::npos, c.outcome == Outcome::Unsigned);
    }
}

TEST(SignedFileReader, MessageIsEverythingBeforeTheBlock)
{
    const std::string file = Signed();
    SignedFile read = SignedFile::Read(file);
    ASSERT_EQ(read.shape, SignedFile::Shape::Signed) << read.problem;
    EXPECT_EQ(read.message, Message);
    EXPECT_EQ(read.block.untrustedComment, "signed by the tests");
    EXPECT_EQ(read.block.trustedComment, TrustedComment::Format(7, Future));
    EXPECT_EQ(read.block.keyId, TestKeys().key.Id());
    EXPECT_EQ(read.block.algorithm, Algorithm::Hashed);
    // A block-like comment inside the message belongs to the message.
    const std::string nested = Sign(Signed(3) + "[More]\nA=1\n", TrustedComment::Format(7, Future));
    SignedFile outer = SignedFile::Read(nested);
    ASSERT_EQ(outer.shape, SignedFile::Shape::Signed);
    EXPECT_EQ(outer.message, Signed(3) + "[More]\nA=1\n");
    EXPECT_EQ(Check(nested).outcome, Outcome::Signed);
}

TEST(TrustedCommentFields, ParseAndFormat)
{
    // Unknown words such as "timestamp:1", "note" and "x:y" are skipped, not refused.
    auto parsed = TrustedComment::Parse("timestamp:1 serial:42 note expires:2030-02-28T12:30:05Z x:y");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serial, 42u);
    EXPECT_EQ(parsed->expires, "2030-02-28T12:30:05Z");
    EXPECT_EQ(parsed->expiresAt, sys_days{2030y / 2 / 28} + 12h + 30min + 5s);
    EXPECT_EQ(TrustedComment::Format(42, "2030-02-28T12:30:05Z"), "serial:42 expires:2030-02-28T12:30:05Z");
    // 2^63-1 is the largest serial accepted.
    EXPECT_EQ(ParseSerial("9223372036854775807"), 9223372036854775807ull);
    // Refused serials: empty, negative, zero, a trailing space, hex, an overflow of 64 bits, and
    // 2^63.
    for (const char* bad : {"", "-1", "0", "1 ", "0x10", "99999999999999999999", "9223372036854775808"})
        EXPECT_FALSE(ParseSerial(bad)) << bad;
    // 2028 is a leap year, so February 29 is accepted.
    EXPECT_TRUE(ParseExpires("2028-02-29T23:59:59Z"));
    // Refused times: February 29 in a non-leap year, month 13, hour 24, minute 60, second 60, a
    // space instead of T, a one-digit month, an offset instead of Z, and a sign before the year.
    for (const char* bad : {"2027-02-29T00:00:00Z", "2027-13-01T00:00:00Z", "2027-01-01T24:00:00Z",
                            "2027-01-01T00:60:00Z", "2027-01-01T00:00:60Z", "2027-01-01 00:00:00Z",
                            "2027-1-01T00:00:00Z", "2027-01-01T00:00:00+00:00", "+027-01-01T00:00:00Z"})
        EXPECT_FALSE(ParseExpires(bad)) << bad;
}

} // namespace
} // namespace lumo
