/*
 * Builds one shared fixture per test suite: a temporary web root holding small and large data
 * files, a generated picture saved as PNG and JPEG, and a corrupt PNG, served by nginx with a
 * rate-limited /slow/ folder, a two-step redirect and a redirect loop. EventLog keeps every signal
 * in arrival order in events, and its query methods filter that list by completion, key and type;
 * WaitCompletions polls one of those filters. TempFolderOverride sets TMPDIR for as long as it
 * lives and then puts back the earlier value or its absence. Each test's SetUp requires the server
 * to be running before anything else happens.
 */
#include "ReadFixture.h"


namespace lumo::test {

std::string ReadFixture::s_small;
std::unique_ptr<QTemporaryDir> ReadFixture::s_www;
std::unique_ptr<NginxServer> ReadFixture::s_nginx;

namespace {

// An empty key and a type of 0 match anything, so the default arguments return every event of the
// chosen kind, still in arrival order.
std::vector<ReadEvent> Select(const std::vector<ReadEvent>& events, bool complete, const QString& key, int type)
{
    std::vector<ReadEvent> out;
    for (const ReadEvent& event : events)
        if (event.complete == complete && (key.isEmpty() || event.key == key) && (type == 0 || event.type == type))
            out.push_back(event);
    return out;
}

} // namespace

std::vector<ReadEvent> EventLog::Completions(const QString& key, int type) const
{
    return Select(events, true, key, type);
}

std::vector<ReadEvent> EventLog::Progress(const QString& key, int type) const
{
    return Select(events, false, key, type);
}

bool EventLog::WaitCompletions(std::size_t count, const QString& key, int timeoutMs) const
{
    // Only the key narrows the count; completions of any type under that key count towards
    // `count`.
    return WaitUntil([&] { return Completions(key).size() >= count; }, timeoutMs);
}

TempFolderOverride::TempFolderOverride(const QString& folder)
    : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
{
    qputenv("TMPDIR", folder.toLocal8Bit());
}

TempFolderOverride::~TempFolderOverride()
{
    if (m_had)
        qputenv("TMPDIR", m_old);
    else
        qunsetenv("TMPDIR");
}

QImage ReadFixture::TestPicture()
{
    // Pixel (x, y) is (4x, 5y, 128, 255): at the far corner (63, 47) that is red 252 and green
    // 235, so every channel stays within 0..255 and nearby pixels differ.
    QImage image(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 5, 128, 255));
    return image;
}

void ReadFixture::SetUpTestSuite()
{
    s_www = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(s_www->isValid());
    const std::string root = s_www->path().toStdString();
    s_small = MakeContent(SmallSize, 11);
    WriteFile(root + "/small.bin", s_small);
    // Both small files get the same content, so reads from either can be compared against s_small.
    WriteFile(root + "/slow/small.bin", s_small);
    WriteFile(root + "/slow/big.bin", MakeContent(SlowSize, 12));
    ASSERT_TRUE(TestPicture().save(s_www->path() + "/pic.png", "PNG"));
    ASSERT_TRUE(TestPicture().save(s_www->path() + "/pic.jpg", "JPEG", 95));
    // A PNG signature and then nothing a decoder can use.
    WriteFile(root + "/corrupt.png", std::string("\x89PNG\r\n\x1a\n", 8) + MakeContent(500, 13));
    s_nginx = std::make_unique<NginxServer>(root);
    s_nginx->SetServerDirectives(
        "    location /slow/ { limit_rate 32k; }\n"
        "    location = /moved { return 302 /small.bin; }\n"
        "    location = /moved-twice { return 301 /moved; }\n"
        "    location = /loop { return 302 /loop; }\n");
    ASSERT_TRUE(s_nginx->Start()) << s_nginx->Log();
}

void ReadFixture::TearDownTestSuite()
{
    // nginx is stopped before the folder it serves is deleted.
    s_nginx.reset();
    s_www.reset();
}

void ReadFixture::SetUp()
{
    // A failed assertion here ends the test before its body runs, so no test reads from a server
    // that did not start.
    ASSERT_TRUE(s_nginx && s_nginx->Running());
}

} // namespace lumo::test
