// Demo chat client: stands in for the real client so that the loader has something to start.
// Each start appends one line to lstub.log beside the executable, so a caller can tell that (and
// which version of) the client was started. With --wait it stays running until it is signalled, as
// a chat session would (the updater has to end it before an installation).
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#ifndef LSTUB_VERSION
#error "LSTUB_VERSION must name the version written into the package note"
#endif

int main(int argc, char** argv)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path folder = ec ? std::filesystem::current_path() : exe.parent_path();
    std::filesystem::path log = folder / "lstub.log";

    std::time_t now = std::time(nullptr);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));

    std::FILE* f = std::fopen(log.c_str(), "a");
    if (!f)
        return 1;
    std::fprintf(f, "%s lstub %s started pid %ld", stamp, LSTUB_VERSION, static_cast<long>(getpid()));
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, " %s", argv[i]);
    std::fputc('\n', f);
    std::fclose(f);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--wait")
            while (true)
                pause();
    return 0;
}
