// Package length and SHA-256: announced values and files read in blocks.
#include "PackageDigest.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lumo {
namespace {

using test::TempFolder;
using test::WriteFile;

// The expected lower-case SHA-256 of the three bytes "abc"; the tests use it both as the announced
// value and as the value OfFile must compute.
const std::string AbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(PackageDigest, ParsesAnnouncedValues)
{
    // The size has spaces around it and the hash is in upper case, yet both are accepted: the size
    // is read as 3 and the hash is stored folded to lower case.
    auto digest = PackageDigest::Parse(" 3 ", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size, 3u);
    EXPECT_EQ(digest->sha256, AbcSha256) << "kept in lower case";
    struct Case {
        const char* size;
        std::string sha256;
    };
    // Each case breaks one rule: an empty size, an empty hash, a signed size, a unit suffix, 65 or
    // 63 hex digits, a non-hex first digit, and a size of twenty nines that Parse refuses.
    const Case bad[] = {{"", AbcSha256},          {"3", ""},
                        {"-3", AbcSha256},        {"3kb", AbcSha256},
                        {"3", AbcSha256 + "0"},   {"3", AbcSha256.substr(1)},
                        {"3", "g" + AbcSha256.substr(1)}, {"99999999999999999999", AbcSha256}};
    for (const Case& c : bad)
        EXPECT_FALSE(PackageDigest::Parse(c.size, c.sha256)) << c.size << " " << c.sha256;
}

// OfFile must give both the length and the digest. The million-byte file needs many reads, and a
// missing file must return nothing with a reason.
TEST(PackageDigest, FilesAreHashedInBlocks)
{
    TempFolder dir;
    WriteFile(dir.File("abc"), "abc");
    auto abc = PackageDigest::OfFile(dir.File("abc"));
    ASSERT_TRUE(abc);
    EXPECT_EQ(*abc, (PackageDigest{3, AbcSha256}));
    WriteFile(dir.File("empty"), "");
    // An empty file still yields a digest rather than none, which the dereference here relies on.
    EXPECT_EQ(PackageDigest::OfFile(dir.File("empty"))->sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A million 'a's spans many read blocks (the published test vector).
    WriteFile(dir.File("million"), std::string(1000000, 'a'));
    EXPECT_EQ(*PackageDigest::OfFile(dir.File("million")),
              (PackageDigest{1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));
    std::string error;
    // The optional error pointer receives the reason when the file cannot be opened.
    EXPECT_FALSE(PackageDigest::OfFile(dir.File("missing"), &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(PackageDigest, MatchesComparesLengthThenHash)
{
    TempFolder dir;
    WriteFile(dir.File("abc"), "abc");
    const PackageDigest announced{3, AbcSha256};
    std::string error;
    EXPECT_TRUE(announced.Matches(dir.File("abc"), error)) << error;
    WriteFile(dir.File("abd"), "abd");
    // Same length with one byte changed: the length check passes, so the refusal comes from the
    // hash comparison.
    EXPECT_FALSE(announced.Matches(dir.File("abd"), error));
    EXPECT_NE(error.find("SHA-256"), std::string::npos) << error;
    WriteFile(dir.File("abcd"), "abcd");
    // One byte too long: the file is refused on length, and the reason quotes both the actual and
    // the announced byte counts.
    EXPECT_FALSE(announced.Matches(dir.File("abcd"), error));
    EXPECT_NE(error.find("has 4 bytes, 3 were announced"), std::string::npos) << error;
    // A missing file is refused as well; only the result is checked here, not the reason.
    EXPECT_FALSE(announced.Matches(dir.File("missing"), error));
}

} // namespace
} // namespace lumo
