// The module routines: sizes for people, the installed version, and ending processes by name with
// real child processes.
#include "modUpdater.h"

#include "LoaderTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumo {
namespace {

TEST(FormatSize, BytesKilobytesAndMegabytes)
{
    struct Case {
        const char* value;
        bool unit;
        const char* expected;
    };
    const Case cases[] = {
        {"512", true, "512 bytes"},       {"1536", true, "1.5kb"},          {"2621440", true, "2.5mb"},
        {"0", true, "0 bytes"},           {"1023", true, "1023 bytes"},     {"1024", true, "1kb"},
        {"1048575", true, "1024kb"},      {"1048576", true, "1mb"},         {"1048577", true, "1mb"},
        {"1152", true, "1.12kb"},         {"1408", true, "1.38kb"},         {"1126", true, "1.1kb"},
        {"16384", true, "16kb"},          {"100000", true, "97.66kb"},      {"1073741824", true, "1024mb"},
        {"1536", false, "1.5"},           {"512", false, "512"},            {"abc", true, "0 bytes"},
        {" 2048 ", true, "2kb"},          {"1.005", true, "1 bytes"},       {"1.125", true, "1.12 bytes"},
        {"1.375", true, "1.38 bytes"},    {"-5", true, "-5 bytes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSize(c.value, c.unit), c.expected) << c.value << (c.unit ? " with unit" : "");
}

TEST(GetInstalledVersion, ReadsTheFileOrSaysItIsMissing)
{
    QTemporaryDir dir;
    const std::string client = dir.filePath("lstub.exe").toStdString();
    std::vector<std::string> status;
    auto sink = [&](const std::string& text) { status.push_back(text); };

    VS_FIXEDFILEINFO info{};
    GetInstalledVersion(client, info, sink);
    EXPECT_EQ(info.FileVersionText(), "0.0.0.0");
    EXPECT_EQ(status, (std::vector<std::string>{"Checking Version", "LumoChat Not Found"}));

    test::CopyFile(test::BuiltFile("lstub"), client);
    status.clear();
    GetInstalledVersion(client, info, sink);
    EXPECT_EQ(info.FileVersionText(), "6.3.0.29");
    EXPECT_EQ(status, (std::vector<std::string>{"Checking Version", ""}));

    // A file without a version resource leaves the record as it was.
    test::WriteFile(client, "not a program");
    VS_FIXEDFILEINFO fresh{};
    GetInstalledVersion(client, fresh, sink);
    EXPECT_EQ(fresh.FileVersionText(), "0.0.0.0");
}

// Child processes running copies of sleep under chosen names.
class Children {
public:
    ~Children()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Starts `name` (a copy of sleep); with ignoreTerm it starts with SIGTERM ignored.
    pid_t Start(const std::string& folder, const std::string& name, bool ignoreTerm = false)
    {
        const std::string image = folder + "/" + name;
        std::filesystem::copy_file("/bin/sleep", image, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(image, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
        // An ignored signal stays ignored across exec, so the shell hands that on to the image.
        std::vector<std::string> args = ignoreTerm
            ? std::vector<std::string>{"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 600", image}
            : std::vector<std::string>{image, "600"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return 0;
        m_pids.push_back(pid);
        // Wait until the image runs (the shell has exec'd it).
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec && exe == image)
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    // The signal that ended the child, 0 while it runs, -1 when it exited.
    int EndedBy(pid_t pid, int waitMs)
    {
        for (int i = 0; i < waitMs / 10; ++i) {
            int status = 0;
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                std::erase(m_pids, pid);
                return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

private:
    std::vector<pid_t> m_pids;
};

TEST(KillProcessesByName, EndsEveryImageEndingWithTheNameAndSparesTheRest)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // A name of this run alone, so that nothing else of the user's is touched.
    const std::string name = "Lu" + std::to_string(::getpid()) + "stub.exe";
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    Children children;
    const pid_t exact = children.Start(folder, name);
    const pid_t longer = children.Start(folder, "chat-" + upper);
    const pid_t other = children.Start(folder, name + ".old");
    const pid_t stubborn = children.Start(folder, "stubborn" + name, true);
    ASSERT_TRUE(exact && longer && other && stubborn);

    EXPECT_TRUE(KillProcessesByName(name, 300));
    EXPECT_EQ(children.EndedBy(exact, 10000), SIGTERM);
    EXPECT_EQ(children.EndedBy(longer, 10000), SIGTERM);
    EXPECT_EQ(children.EndedBy(stubborn, 10000), SIGKILL);
    EXPECT_EQ(children.EndedBy(other, 200), 0) << "a process of another name was ended";

    // Nothing of that name is left.
    EXPECT_FALSE(KillProcessesByName(name, 300));
    EXPECT_EQ(children.EndedBy(other, 100), 0);
}

TEST(KillProcessesByName, NeverEndsTheCallingProcess)
{
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string image = std::filesystem::path(self).filename();
    EXPECT_FALSE(KillProcessesByName(image, 100));
}

} // namespace
} // namespace lumo
