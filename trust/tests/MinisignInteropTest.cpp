// Interoperability with the real minisign: its keys and signatures are read here, and what is
// signed here verifies with it.
#include "RunProgram.h"
#include "SecretKey.h"
#include "SignatureBlock.h"
#include "TrustedComment.h"
#include "VersionFileCheck.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using namespace std::chrono;
using test::ReadFile;
using test::RunProgram;
using test::WriteFile;
using Algorithm = SignatureBlock::Algorithm;

// CR LF line ends check that the message bytes are kept exactly through signing and reading.
const std::string Message = "[LumoChat6]\r\nMinVersion=6.4.0.0\r\nVersion=6.4.0.0\r\n";
// Serial 12 and a far expiry let the checks below, made at 2026-12-13, pass.
const std::string Trusted = "serial:12 expires:2099-01-01T00:00:00Z";

// A .minisig file's lines, each behind "; ".
std::string AsBlock(const std::string& minisig)
{
    // Every line gets "; " and an LF, including a last line that had none, since substr up to npos
    // takes the rest.
    std::string block;
    for (std::size_t from = 0; from < minisig.size();) {
        std::size_t lf = minisig.find('\n', from);
        block += "; " + minisig.substr(from, lf - from) + "\n";
        from = lf == std::string::npos ? minisig.size() : lf + 1;
    }
    return block;
}

// The block's lines without their "; ", as a .minisig file.
std::string AsMinisig(const std::string& block)
{
    // Takes off the first two characters of each line. This relies on each line ending in LF, as
    // Format's default writes them.
    std::string minisig;
    for (std::size_t from = 0; from < block.size();) {
        std::size_t lf = block.find('\n', from);
        minisig += block.substr(from + 2, lf - from - 2) + "\n";
        from = lf + 1;
    }
    return minisig;
}

class MinisignInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every file below is made inside this folder.
        ASSERT_FALSE(dir.Path().empty());
        // A key pair made by minisign itself, without a password.
        auto made = Run({"-G", "-W", "-p", File("minisign.pub"), "-s", File("minisign.key")});
        ASSERT_EQ(made.status, 0) << made.err;
        WriteFile(File("message.ini"), Message);
    }
    std::string File(const char* name) const { return dir.File(name); }
    test::ProgramResult Run(std::vector<std::string> args)
    {
        // The minisign program is put first and run in the test folder.
        args.insert(args.begin(), MINISIGN_PROGRAM);
        return RunProgram(std::move(args), dir.Path());
    }
    test::TempFolder dir;
};

TEST_F(MinisignInterop, KeysOfMinisignAreRead)
{
    std::string error;
    auto publicKey = PublicKey::Parse(ReadFile(File("minisign.pub")), &error);
    ASSERT_TRUE(publicKey) << error;
    auto secretKey = SecretKey::Parse(ReadFile(File("minisign.key")), &error);
    ASSERT_TRUE(secretKey) << error;
    EXPECT_EQ(secretKey->Id(), publicKey->Id());
    EXPECT_EQ(secretKey->Public().Base64(), publicKey->Base64());
    // minisign names its key by the id as it is shown here.
    EXPECT_NE(ReadFile(File("minisign.pub")).find(KeyIdText(publicKey->Id())), std::string::npos);
}

TEST_F(MinisignInterop, FilesSignedByMinisignAreAccepted)
{
    const auto publicKey = PublicKey::Parse(ReadFile(File("minisign.pub")));
    ASSERT_TRUE(publicKey);
    // Both minisign modes must be read: the prehashed "ED" and the legacy "Ed".
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "minisign -l" : "minisign (prehashed)");
        // -t gives minisign the trusted comment that CheckVersionFile parses for serial and
        // expiry.
        std::vector<std::string> args{"-S", "-s", File("minisign.key"), "-m", File("message.ini"), "-x",
                                      File("message.minisig"), "-t", Trusted};
        if (legacy)
            args.push_back("-l");
        auto signedByMinisign = Run(args);
        ASSERT_EQ(signedByMinisign.status, 0) << signedByMinisign.err;
        // The block follows the message's final CR LF, so the message read back is exactly
        // Message.
        const std::string file = Message + AsBlock(ReadFile(File("message.minisig")));
        VersionFileVerdict verdict =
            CheckVersionFile(file, UpdateTrust{&*publicKey, false}, 12, sys_days{2026y / 12 / 13});
        EXPECT_EQ(verdict.outcome, VersionFileVerdict::Outcome::Signed) << verdict.reason;
        EXPECT_EQ(verdict.serial, 12u);
        // One changed byte of the message, and minisign's signature no longer holds.
        std::string changed = file;
        changed[Message.size() - 3] = '1';
        // With accepted serial 0, only the broken signature can cause this refusal.
        EXPECT_EQ(CheckVersionFile(changed, UpdateTrust{&*publicKey, false}, 0, sys_days{2026y / 12 / 13}).outcome,
                  VersionFileVerdict::Outcome::Refused);
    }
}

TEST_F(MinisignInterop, SignaturesMadeHereVerifyWithMinisign)
{
    struct Case {
        const char* name;
        std::string keyText; // a secret key file
        Algorithm algorithm;
    };
    // The third case signs with a key that minisign made, read by SecretKey::Parse.
    const Case cases[] = {
        {"own key, prehashed", SecretKey::Generate().FileText(), Algorithm::Hashed},
        {"own key, legacy", SecretKey::Generate().FileText(), Algorithm::Legacy},
        {"minisign's key", ReadFile(File("minisign.key")), Algorithm::Hashed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = SecretKey::Parse(c.keyText);
        ASSERT_TRUE(key);
        WriteFile(File("own.pub"), key->Public().FileText());
        const std::string block = SignatureBlock::Sign(*key, Message, Trusted, "signed here", c.algorithm).Format();
        WriteFile(File("own.minisig"), AsMinisig(block));
        auto verified = Run({"-V", "-p", File("own.pub"), "-m", File("message.ini"), "-x", File("own.minisig")});
        EXPECT_EQ(verified.status, 0) << verified.err;
        // minisign prints the trusted comment once both signatures verify, so this also checks the
        // global signature.
        EXPECT_NE(verified.out.find("Trusted comment: " + Trusted), std::string::npos) << verified.out;
        // minisign refuses it for a changed message.
        WriteFile(File("changed.ini"), Message + " ");
        auto refused = Run({"-V", "-p", File("own.pub"), "-m", File("changed.ini"), "-x", File("own.minisig")});
        EXPECT_NE(refused.status, 0);
    }
    // Key files written here are minisign's too: it signs with one.
    const SecretKey own = SecretKey::Generate();
    WriteFile(File("own.key"), own.FileText());
    WriteFile(File("own.pub"), own.Public().FileText());
    // minisign must be able to sign with a secret key file written by FileText.
    auto signedByMinisign = Run({"-S", "-s", File("own.key"), "-m", File("message.ini"), "-x",
                                 File("own.minisig"), "-t", Trusted});
    ASSERT_EQ(signedByMinisign.status, 0) << signedByMinisign.err;
    const std::string file = Message + AsBlock(ReadFile(File("own.minisig")));
    const PublicKey ownPublic = own.Public();
    // The signature minisign made with that key must pass every check here.
    EXPECT_EQ(CheckVersionFile(file, UpdateTrust{&ownPublic, false}, 0, sys_days{2026y / 12 / 13}).outcome,
              VersionFileVerdict::Outcome::Signed);
}

} // namespace
} // namespace lumo
