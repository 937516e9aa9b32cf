// The version texts and their comparison, the offer read from the version-information file, the
// progress of a kept partial file and the addresses a download may use.
#include "UpdateOffer.h"

#include "LoaderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumo {
namespace {

// Builds a file-version record holding only a.b.c.d, starting from a zeroed value so no other
// field carries a stray number.
VS_FIXEDFILEINFO FileVersion(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d)
{
    VS_FIXEDFILEINFO v{};
    v.SetFileVersion(a, b, c, d);
    return v;
}

TEST(UpdateOffer, InstalledAndOfferedVersionTexts)
{
    EXPECT_EQ(InstalledVersionText(FileVersion(6, 4, 0, 12)), "6.4.12");
    EXPECT_EQ(InstalledVersionText(FileVersion(6, 3, 7, 29)), "6.3.29");
    EXPECT_EQ(InstalledVersionText(VS_FIXEDFILEINFO{}), "0.0.0");
    EXPECT_EQ(ParsedVersion("6.4.12").FileVersionText(), "6.4.12.0");
    EXPECT_EQ(OfferedVersion("6.4.12").FileVersionText(), "6.4.12.0");
    EXPECT_EQ(OfferedVersion("6.4.0.12").FileVersionText(), "6.4.0.0");
    EXPECT_EQ(OfferedVersion("").FileVersionText(), "0.0.0.0");
    EXPECT_EQ(OfferedVersion("7").FileVersionText(), "7.0.0.0");
}

// The client counts as current when the offer's major and minor are not above the client's and the
// offer's third number equals the client's third text number; a fourth offered part is ignored.
TEST(UpdateOffer, ClientIsCurrentByMajorMinorAndEqualThirdNumber)
{
    struct Case {
        const char* offered;
        bool current;
    };
    // The client's file version is 6.4.0.12: its text is 6.4.12.
    const VS_FIXEDFILEINFO client = ParsedVersion(InstalledVersionText(FileVersion(6, 4, 0, 12)));
    const Case cases[] = {
        {"6.4.12", true}, {"6.5.0", false}, {"6.4.13", false}, {"6.3.12", true}, {"6.4.11", false},
        {"5.3.12", true}, {"5.9.12", false}, {"7.0.12", false}, {"6.4.12.99", true}, {"", false}, {"6.4.0.12", false},
    };
    // Major and minor compare each on its own: an older major with a newer minor still counts.
    for (const Case& c : cases)
        EXPECT_EQ(IsCurrent(client, OfferedVersion(c.offered)), c.current) << c.offered;
    // Without a version file the offer is 0.0.0: a client whose text ends in 0 is current.
    EXPECT_TRUE(IsCurrent(ParsedVersion("6.4.0"), OfferedVersion("")));
    // The empty offer has third number 0, which differs from this client's 12.
    EXPECT_FALSE(IsCurrent(ParsedVersion("6.4.12"), OfferedVersion("")));
}

// A version text of "0.0.0" reads as a damaged install. When the first argument is false, the
// headline announces an update whatever the second argument is.
TEST(UpdateOffer, LabelAndHeadline)
{
    EXPECT_EQ(VersionLabelText("0.0.0"),
              "LumoChat 6 appears to be corrupted.\r\nClick Check for Update to download and install LumoChat.");
    EXPECT_EQ(VersionLabelText("6.4.12"),
              "Your version of LumoChat 6 is 6.4.12\r\nClick Check for Update to check if a newer version is available.");
    EXPECT_EQ(PanelHeadline(false, true), "An update is available");
    EXPECT_EQ(PanelHeadline(false, false), "An update is available");
    EXPECT_EQ(PanelHeadline(true, true), "Click Check for Update to check for a new version of LumoChat");
    EXPECT_EQ(PanelHeadline(true, false), "No new updates are available");
}

// A missing file yields an offer marked absent, not refused, with version 0.0.0.0.
TEST(UpdateOffer, ReadsTheFileAndRefusesNamesThatAreNoPlainFileName)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("lverinfo.ini").toStdString();
    UpdateOffer missing = ReadUpdateOffer(file);
    EXPECT_FALSE(missing.present);
    EXPECT_FALSE(missing.fileNameRefused);
    EXPECT_EQ(missing.offered.FileVersionText(), "0.0.0.0");

    struct Case {
        std::string filename;
        bool accepted;
    };
    // Accepted names are non-empty and have no '/', '\\', "..", or control character anywhere;
    // "set..up" is refused too. A refused name leaves fileName empty, while every other key is
    // still read.
    const Case cases[] = {
        {"LumoChat-6.5.0-setup", true}, {"setup.exe", true},       {"", false},
        {"../setup", false},            {"sub/setup", false},      {"sub\\setup", false},
        {"..", false},                  {"set..up", false},        {"a\x01" "b", false},
        {"tab\tname", false},
    };
    // The whole file is rewritten for each case, so each case shows that the name's outcome does
    // not change size, display version, URL or version.
    for (const Case& c : cases) {
        test::WriteFile(file, "[LumoChat6]\r\nVersion=6.5.0\r\nDisplayVersion=6.5 beta\r\nFileSize=100000\r\n"
                              "URL=http://127.0.0.1:1/setup\r\nFilename=" + c.filename + "\r\n");
        UpdateOffer offer = ReadUpdateOffer(file);
        EXPECT_TRUE(offer.present);
        EXPECT_EQ(offer.fileNameRefused, !c.accepted) << c.filename;
        EXPECT_EQ(offer.fileName, c.accepted ? c.filename : "") << c.filename;
        EXPECT_EQ(offer.fileSize, 100000);
        EXPECT_EQ(offer.displayVersion, "6.5 beta");
        EXPECT_EQ(offer.url, "http://127.0.0.1:1/setup");
        EXPECT_EQ(offer.offered.FileVersionText(), "6.5.0.0");
    }

    // The INI reader ends a value at its first NUL, so only the part before it is a name.
    test::WriteFile(file, std::string("[LumoChat6]\r\nFilename=nul\0/../x\r\n", 33));
    EXPECT_EQ(ReadUpdateOffer(file).fileName, "nul");

    // The size takes a leading integer ("12kb" gives 12) with spaces allowed around it. A negative
    // value is kept. A non-number, or a value beyond the 32-bit range, gives 0, while 2147483647
    // itself is kept.
    const std::pair<const char*, std::int32_t> sizes[] = {
        {"", 0}, {"abc", 0}, {"12kb", 12}, {" 7 ", 7}, {"-3", -3}, {"99999999999", 0}, {"2147483647", 2147483647},
    };
    for (const auto& [text, size] : sizes) {
        test::WriteFile(file, std::string("[LumoChat6]\r\nFileSize=") + text + "\r\nFilename=x\r\n");
        EXPECT_EQ(ReadUpdateOffer(file).fileSize, size) << text;
    }
}

// The installer's announced length and hash: "FileSize" and "FileSHA256", both valid, or none.
TEST(UpdateOffer, AnnouncedInstallerDigest)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("lverinfo.ini").toStdString();
    // The hash mixes letter cases; the expected digest is all lowercase, so the reader stores the
    // hash in lowercase.
    const std::string sha = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    struct Case {
        const char* lines;
        std::optional<PackageDigest> package;
    };
    // A digest is produced only when both keys are valid: a size with a unit ("46k") or a hash of
    // two digits gives none.
    const Case cases[] = {
        {"FileSize=46256\r\nFileSHA256=@", PackageDigest{46256, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"}},
        {"FileSize=46256\r\n", std::nullopt},
        {"FileSHA256=@", std::nullopt},
        {"FileSize=46k\r\nFileSHA256=@", std::nullopt},
        {"FileSize=46256\r\nFileSHA256=00", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string lines = c.lines;
        // '@' stands for the full hash plus its line end, so each case line can stay short.
        if (std::size_t at = lines.find('@'); at != std::string::npos)
            lines.replace(at, 1, sha + "\r\n");
        test::WriteFile(file, "[LumoChat6]\r\nVersion=6.5.0\r\nFilename=x\r\n" + lines);
        EXPECT_EQ(ReadUpdateOffer(file).package, c.package) << c.lines;
    }
}

TEST(UpdateOffer, KeptLengthPercentAndProgressLine)
{
    // A partial file of 8,192 bytes or fewer is dropped entirely. A longer one is cut down to a
    // multiple of 8,192: 8,193 gives 8,192, 20,000 gives 16,384, and 24,576 stays as it is.
    const std::pair<std::int64_t, std::int64_t> kept[] = {
        {0, 0}, {5000, 0}, {8192, 0}, {8193, 8192}, {16383, 8192}, {20000, 16384}, {24576, 24576},
    };
    for (const auto& [length, keep] : kept)
        EXPECT_EQ(KeptLength(length), keep) << length;

    // 16,384 of 100,000 is 16.384%, which rounds to 16. Results above 100 are kept. A zero or
    // negative total gives no percentage.
    EXPECT_EQ(PercentOf(16384, 100000), 16);
    EXPECT_EQ(PercentOf(1, 8), 12);  // 12.5: halves to even
    EXPECT_EQ(PercentOf(3, 8), 38);  // 37.5
    EXPECT_EQ(PercentOf(120, 100), 120);
    EXPECT_EQ(PercentOf(5, 0), std::nullopt);
    EXPECT_EQ(PercentOf(5, -1), std::nullopt);

    // Without a total the line leaves out the percentage. 1,048,576 bytes shows as "1mb", and at
    // twice a 524,288-byte total the percentage reads 200.
    EXPECT_EQ(ProgressLineText(16384, 100000), "Progress: 16kb (16%)");
    EXPECT_EQ(ProgressLineText(16384, 0), "Progress: 16kb");
    EXPECT_EQ(ProgressLineText(1048576, 524288), "Progress: 1mb (200%)");
}

TEST(UpdateOffer, OnlyHttpAndHttpsAddressesWithAHostStartADownload)
{
    // The scheme must be http or https, in any letter case, and a host must follow "://"; other
    // schemes and bare hosts are refused.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/setup", true}, {"HTTP://updates.example/setup", true},
        {"http://updates.example", true},     {"", false},
        {"https://updates.example/setup", true}, {"HTTPS://updates.example:8443", true},
        {"https://", false},                  {"ftp://updates.example/setup", false},
        {"file:///etc/passwd", false},        {"updates.example/setup", false},
        {"javascript:alert(1)", false},       {"http://", false},
    };
    for (const auto& [url, accepted] : cases)
        EXPECT_EQ(IsDownloadAddress(url), accepted) << url;
}

} // namespace
} // namespace lumo
