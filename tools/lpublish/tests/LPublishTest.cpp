// lpublish end to end: the real program, its files, output and exit status, and minisign on the
// other side.
#include "PublicKey.h"
#include "RunProgram.h"
#include "SecretKey.h"
#include "SignedFile.h"
#include "SodiumSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace lumo {
namespace {

using test::ReadFile;
using test::WriteFile;

// Plain INI input with LF line ends, signed as is by most cases and tampered with in the refusal
// test.
const std::string Ini = "[LumoChat6]\nMinVersion=6.4.0.0\nVersion=6.4.0.0\n";
// Far enough ahead that sign accepts it; the refusal case shows that a past expiry is rejected
// with "not in the future".
const char* const Expires = "2099-06-30T12:00:00Z";

// Each test gets its own temporary folder. Tool and Minisign run the real programs through
// RunProgram with that folder, and File names files inside it.
class LPublish : public ::testing::Test {
protected:
    // Every path the tests pass comes from this folder, so a test stops before running anything
    // when there is none.
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }
    std::string File(const std::string& name) const { return dir.File(name); }
    test::ProgramResult Tool(std::vector<std::string> args)
    {
        // The program path is put first, so callers list only the arguments.
        args.insert(args.begin(), LPUBLISH_PATH);
        return test::RunProgram(std::move(args), dir.Path());
    }
    test::ProgramResult Minisign(std::vector<std::string> args)
    {
        args.insert(args.begin(), MINISIGN_PROGRAM);
        return test::RunProgram(std::move(args), dir.Path());
    }
    // keygen BASE, checked.
    void Keygen(const std::string& base)
    {
        // keygen BASE writes BASE.pub and BASE.key, as the first test checks.
        auto made = Tool({"keygen", File(base)});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // The expiry is always Expires; the serial defaults to "3" and is passed as text.
    test::ProgramResult SignFile(const std::string& key, const std::string& in, const std::string& out,
                                 const std::string& serial = "3")
    {
        return Tool({"sign", "--key", File(key), "--serial", serial, "--expires", Expires, File(in), File(out)});
    }
    test::TempFolder dir;
};

TEST_F(LPublish, KeygenWritesAKeyPairAndNeverOverwritesOne)
{
    auto made = Tool({"keygen", File("pub")});
    ASSERT_EQ(made.status, 0) << made.err;
    auto publicKey = PublicKey::Parse(ReadFile(File("pub.pub")));
    auto secretKey = SecretKey::Parse(ReadFile(File("pub.key")));
    ASSERT_TRUE(publicKey);
    ASSERT_TRUE(secretKey);
    // The public half kept inside the secret key must be the key written to the .pub file.
    EXPECT_EQ(secretKey->Public().Base64(), publicKey->Base64());
    EXPECT_NE(made.out.find(publicKey->Base64()), std::string::npos) << "the line for the setting is shown";
    struct stat info{};
    ASSERT_EQ(::stat(File("pub.key").c_str(), &info), 0);
    // Only the permission bits are compared: the secret key must be readable and writable by its
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Saved so the refused second keygen can be shown to leave the key file unchanged byte for
    // byte.
    const std::string before = ReadFile(File("pub.key"));
    auto again = Tool({"keygen", File("pub")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("never overwritten"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile(File("pub.key")), before);
}

TEST_F(LPublish, SignThenVerify)
{
    Keygen("k");
    struct Case {
        const char* name;
        std::string in;
        std::string message; // what is signed
        const char* lineEnd;
    };
    const Case cases[] = {
        {"LF", Ini, Ini, "\n"},
        {"CR LF", "[LumoChat6]\r\nVersion=6.4.0.0\r\n", "[LumoChat6]\r\nVersion=6.4.0.0\r\n", "\r\n"},
        {"no last line end", "[LumoChat6]\r\nVersion=6.4.0.0", "[LumoChat6]\r\nVersion=6.4.0.0\r\n", "\r\n"},
        {"empty", "", "", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(File("in.ini"), c.in);
        // The same IN and OUT names are reused on every pass, so sign must replace the OUT left by
        // the previous case.
        auto signedFile = SignFile("k.key", "in.ini", "out.ini", "41");
        ASSERT_EQ(signedFile.status, 0) << signedFile.err;
        const std::string out = ReadFile(File("out.ini"));
        SignedFile read = SignedFile::Read(out);
        ASSERT_EQ(read.shape, SignedFile::Shape::Signed);
        EXPECT_EQ(read.message, c.message);
        // The trusted comment comes from the options alone: serial 41 and Expires give "serial:41
        // expires:2099-06-30T12:00:00Z".
        EXPECT_EQ(read.block.trustedComment, std::string("serial:41 expires:") + Expires);
        EXPECT_EQ(read.block.untrustedComment, "signed by lpublish");
        // The block's lines end like the message's lines, so a CR LF file stays CR LF throughout.
        EXPECT_TRUE(out.ends_with(c.lineEnd)) << out;
        EXPECT_EQ(ReadFile(File("in.ini")), c.in) << "IN is left alone";

        // --pubkey takes either a key file path or the base64 line itself, and both forms must
        // verify.
        for (const std::string& key : {File("k.pub"), PublicKey::Parse(ReadFile(File("k.pub")))->Base64()}) {
            auto verified = Tool({"verify", "--pubkey", key, File("out.ini")});
            EXPECT_EQ(verified.status, 0) << verified.err;
            // On success verify prints the serial and the expiry from the trusted comment, one per
            // line.
            EXPECT_NE(verified.out.find("serial 41\nexpires 2099-06-30T12:00:00Z\n"), std::string::npos)
                << verified.out;
        }
    }
    // The untrusted comment is the publisher's to choose.
    WriteFile(File("in.ini"), Ini);
    // --comment changes only the untrusted comment, which lies outside what is signed.
    auto commented = Tool({"sign", "--key", File("k.key"), "--serial", "2", "--expires", Expires, "--comment",
                           "release 6.4", File("in.ini"), File("out.ini")});
    ASSERT_EQ(commented.status, 0) << commented.err;
    EXPECT_EQ(SignedFile::Read(ReadFile(File("out.ini"))).block.untrustedComment, "release 6.4");
}

// Every refusal exits with status 1, names its reason on standard error and writes nothing to
// standard output.
TEST_F(LPublish, RefusalsExitWithOne)
{
    Keygen("k");
    Keygen("other");
    WriteFile(File("in.ini"), Ini);
    ASSERT_EQ(SignFile("k.key", "in.ini", "signed.ini").status, 0);
    std::string tampered = ReadFile(File("signed.ini"));
    tampered.replace(tampered.find("6.4.0.0"), 7, "6.9.0.0");
    WriteFile(File("tampered.ini"), tampered);
    // A password-protected key: its key derivation algorithm is scrypt ("Sc").
    std::vector<std::uint8_t> keyBytes(158);
    const std::string keyText = ReadFile(File("k.key"));
    ASSERT_TRUE(Base64DecodeExact(keyText.substr(keyText.find('\n') + 1, 212), keyBytes));
    // Bytes 2 and 3 name the key derivation. The checksum covers only the algorithm, key id and
    // secret key, so this file is refused for its password and not as damaged.
    keyBytes[2] = 'S';
    keyBytes[3] = 'c';
    WriteFile(File("protected.key"), "untrusted comment: protected\n" + Base64Encode(keyBytes) + "\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    };
    // Each case pairs a command line with a fragment that its error message must contain.
    const Case cases[] = {
        {"verify tampered", {"verify", "--pubkey", File("k.pub"), File("tampered.ini")}, "signature does not match"},
        {"verify with another key", {"verify", "--pubkey", File("other.pub"), File("signed.ini")}, "another key"},
        {"verify unsigned", {"verify", "--pubkey", File("k.pub"), File("in.ini")}, "no signature block"},
        {"verify missing file", {"verify", "--pubkey", File("k.pub"), File("missing.ini")}, "cannot read"},
        {"verify bad key", {"verify", "--pubkey", "RWxyz", File("signed.ini")}, "--pubkey"},
        {"sign signed file",
         {"sign", "--key", File("k.key"), "--serial", "4", "--expires", Expires, File("signed.ini"), File("x")},
         "already ends in a signature block"},
        {"sign with a public key",
         {"sign", "--key", File("k.pub"), "--serial", "4", "--expires", Expires, File("in.ini"), File("x")},
         "not a minisign secret key"},
        {"sign with a protected key",
         {"sign", "--key", File("protected.key"), "--serial", "4", "--expires", Expires, File("in.ini"), File("x")},
         "protected by a password"},
        {"sign already expired",
         {"sign", "--key", File("k.key"), "--serial", "4", "--expires", "2001-01-01T00:00:00Z", File("in.ini"),
          File("x")},
         "not in the future"},
        {"hash missing file", {"hash", File("missing.bin")}, "cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = Tool(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // None of the refused sign runs may leave its OUT file behind.
    EXPECT_FALSE(std::filesystem::exists(File("x")));
}

TEST_F(LPublish, UsageErrorsExitWith64)
{
    Keygen("k");
    WriteFile(File("in.ini"), Ini);
    const std::string key = File("k.key"), in = File("in.ini"), out = File("out.ini");
    // Usage errors cover several cases: no command, an unknown command, missing or extra operands,
    // a missing or out-of-range serial, an expiry without a time, a line break in the comment, a
    // repeated or unknown option, and verify or hash without operands. 9223372036854775808 is
    // 2^63, one past the largest signed 64-bit value.
    const std::vector<std::string> cases[] = {
        {},
        {"publish"},
        {"keygen"},
        {"keygen", File("a"), File("b")},
        {"sign", "--key", key, "--expires", Expires, in, out},
        {"sign", "--key", key, "--serial", "0", "--expires", Expires, in, out},
        {"sign", "--key", key, "--serial", "9223372036854775808", "--expires", Expires, in, out},
        {"sign", "--key", key, "--serial", "1", "--expires", "2099-06-30", in, out},
        {"sign", "--key", key, "--serial", "1", "--expires", Expires, in},
        {"sign", "--key", key, "--serial", "1", "--expires", Expires, "--comment", "a\nb", in, out},
        {"sign", "--key", key, "--serial", "1", "--serial", "2", "--expires", Expires, in, out},
        {"sign", "--key", key, "--serial", "1", "--expires", Expires, "--colour", "x", in, out},
        {"verify", in},
        {"verify", "--pubkey"},
        {"hash"},
    };
    for (const auto& args : cases) {
        std::string joined;
        // The arguments joined with spaces label the failing case in the test output.
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        auto run = Tool(args);
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.err.find("usage: lpublish"), std::string::npos) << run.err;
    }
    // None of the rejected sign command lines may create OUT.
    EXPECT_FALSE(std::filesystem::exists(out));
    // --help alone is not a usage error and exits 0.
    EXPECT_EQ(Tool({"--help"}).status, 0);
}

TEST_F(LPublish, HashPrintsLinesForTheVersionSection)
{
    WriteFile(File("p.cab"), "abc");
    auto run = Tool({"hash", File("p.cab")});
    EXPECT_EQ(run.status, 0) << run.err;
    // Size is the byte count of the three-byte file, and the hash is written in lower-case hex,
    // one key=value line each.
    EXPECT_EQ(run.out, "Size=3\nSHA256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n");
}

// Files signed by lpublish verify with minisign -V on their message and block; files signed by
// minisign -S verify with lpublish; minisign's unencrypted keys sign with lpublish.
TEST_F(LPublish, InteroperatesWithMinisign)
{
    Keygen("k");
    WriteFile(File("in.ini"), Ini);
    ASSERT_EQ(SignFile("k.key", "in.ini", "out.ini", "8").status, 0);
    const std::string out = ReadFile(File("out.ini"));
    SignedFile read = SignedFile::Read(out);
    ASSERT_EQ(read.shape, SignedFile::Shape::Signed);
    // The message part alone, for minisign -m; the block is whatever follows it in out.
    WriteFile(File("message.ini"), std::string(read.message));
    std::string block = out.substr(read.message.size()), minisig;
    // Drops the "; " prefix from each block line. Ini has LF ends, so every block line ends in LF
    // and find never reaches npos here.
    for (std::size_t from = 0; from < block.size();) {
        std::size_t lf = block.find('\n', from);
        minisig += block.substr(from + 2, lf + 1 - from - 2); // without "; "
        from = lf + 1;
    }
    WriteFile(File("message.ini.minisig"), minisig);
    // minisign -V -m reads the signature from message.ini.minisig beside the message.
    auto verified = Minisign({"-V", "-p", File("k.pub"), "-m", File("message.ini")});
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find("Trusted comment: serial:8 expires:2099-06-30T12:00:00Z"), std::string::npos)
        << verified.out;

    // -W writes the secret key without a password, the only kind lpublish accepts.
    auto generated = Minisign({"-G", "-W", "-p", File("m.pub"), "-s", File("m.key")});
    ASSERT_EQ(generated.status, 0) << generated.err;
    // The trusted comment is given in lpublish's shape so that lpublish verify can report the
    // serial.
    auto signedByMinisign = Minisign({"-S", "-s", File("m.key"), "-m", File("in.ini"), "-t",
                                      "serial:9 expires:2099-06-30T12:00:00Z"});
    ASSERT_EQ(signedByMinisign.status, 0) << signedByMinisign.err;
    std::string appended = Ini;
    const std::string sig = ReadFile(File("in.ini.minisig"));
    // The reverse conversion: each .minisig line gets "; " in front and is appended to the plain
    // INI text.
    for (std::size_t from = 0; from < sig.size();) {
        std::size_t lf = sig.find('\n', from);
        appended += "; " + sig.substr(from, lf + 1 - from);
        from = lf + 1;
    }
    WriteFile(File("minisigned.ini"), appended);
    auto checked = Tool({"verify", "--pubkey", File("m.pub"), File("minisigned.ini")});
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("serial 9\n"), std::string::npos);

    // A secret key written by minisign signs with lpublish, and the result verifies against
    // minisign's public key.
    auto withMinisignKey = SignFile("m.key", "in.ini", "by-m.ini", "10");
    EXPECT_EQ(withMinisignKey.status, 0) << withMinisignKey.err;
    EXPECT_EQ(Tool({"verify", "--pubkey", File("m.pub"), File("by-m.ini")}).status, 0);
}

} // namespace
} // namespace lumo
