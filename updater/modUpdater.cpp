/*
 * Reads the installed client's file version and reports its progress through a status callback,
 * and formats byte counts as text in bytes, kb or mb. It also ends running processes by name: it
 * scans /proc for this user's processes whose image name ends with the given name, sends each one
 * SIGTERM, polls until all have ended or the grace period runs out, and then sends SIGKILL to any
 * that remain.
 */
#include "modUpdater.h"

#include "CodePage.h"
#include "TextSupport.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumo {

void GetInstalledVersion(const std::string& Path, VS_FIXEDFILEINFO& Info, const StatusSink& status)
{
    const std::string path = CFileSupport::GetShortPath(Path);
    status("Checking Version");
    if (!CFileSupport::FileExists(path)) {
        status("LumoChat Not Found");
        return;
    }
    // Info is replaced only by a whole successful read; a missing or unreadable file leaves it as
    // the caller passed it.
    VS_FIXEDFILEINFO read{};
    if (CFileSupport::ReadFileVersion(path, read))
        Info = read;
    // The status is cleared even when the version could not be read.
    status("");
}

namespace {

// from_chars rejects a leading '+', so it is stripped first. Parsing stops at the first
// non-numeric character, so "12abc" gives 12. Empty, unparsable or infinite text gives 0.
double NumberOf(std::string_view text)
{
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    return ec == std::errc() && std::isfinite(value) ? value : 0;
}

} // namespace

// Example: "1536" is 1.5 after one division, formats as "1.50", trims to "1.5" and returns
// "1.5kb". "512" stays in bytes as "512 bytes". Only the bytes unit carries a leading space.
std::string FormatSize(std::string_view Value, bool AddUnit)
{
    double size = NumberOf(Value);
    const char* unit = " bytes";
    if (size >= 1024) {
        size /= 1024;
        unit = "kb";
        if (size >= 1024) {
            size /= 1024;
            unit = "mb";
        }
    }
    // The default rounding mode rounds halves to the even neighbour. Sizes divided by 1,024 are
    // exact binary fractions, so a half stays a half after the multiplication.
    const double rounded = std::nearbyint(size * 100) / 100;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 2);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    // Trailing zeros and the point are trimmed only while a point remains, so "2.00" becomes "2"
    // while "100" is kept.
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.'))
        text.pop_back();
    // A tiny negative value such as -0.001 rounds to "-0.00", which trims to "-0".
    if (text == "-0")
        text = "0";
    return AddUnit ? text + unit : text;
}

namespace {

// Example: "/opt/app/lumochat (deleted)" gives "lumochat".
std::string LastComponent(std::string path)
{
    // A replaced executable reads "/path/name (deleted)".
    static constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's image name, or empty text when it has none (a kernel thread, a zombie, a process
// that has gone).
std::string ImageName(const std::string& procDir)
{
    char target[4096];
    // readlink does not add a terminator, so only its returned length is used. When the exe link
    // cannot be read, the first NUL-separated argument in cmdline is used instead.
    ssize_t n = ::readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0)
        return LastComponent(std::string(target, static_cast<std::size_t>(n)));
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string first;
    if (cmdline && std::getline(cmdline, first, '\0'))
        return LastComponent(first);
    return {};
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Gone, or a zombie waiting for its parent: either way it no longer runs.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return true;
    // The state letter sits two characters after the last ')'. Searching from the end keeps a name
    // that contains ')' or spaces from shifting the field. A stat file that cannot be read counts
    // as ended.
    std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

} // namespace

bool KillProcessesByName(std::string_view Name, int graceMs)
{
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    std::vector<pid_t> matched;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Non-numeric entries such as "self" fail the end check. The updater never signals itself.
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat info {};
        // Processes owned by other users are skipped.
        if (::stat(dir.c_str(), &info) != 0 || info.st_uid != user)
            continue;
        const std::string image = ImageName(dir);
        if (image.empty() || !EndsWithNoCase(image, Name))
            continue;
        // Only processes that accepted SIGTERM are tracked and counted in the result.
        if (::kill(static_cast<pid_t>(pid), SIGTERM) == 0)
            matched.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    std::vector<pid_t> running = matched;
    // The list is polled every 20 ms. With a grace of 0, it is checked once and whatever is still
    // running is then killed.
    while (!running.empty()) {
        std::erase_if(running, Ended);
        if (running.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : running)
        ::kill(pid, SIGKILL);
    // True when any process was sent SIGTERM, whether it ended by itself or had to be killed.
    return !matched.empty();
}

} // namespace lumo
