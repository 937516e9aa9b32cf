// Demo installer: stands in for the full-version installer the updater downloads and runs. It
// records its arguments in installer.log beside itself and installs the client it carries as
// lstub.exe into the folder given by /DIR=.
//
// The client rides at the end of the program's own file: `lsetup_demo --pack CLIENT OUT` writes
// the program, the client and a trailer naming the client's length.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Magic[] = "LUMOPAYLOAD ";  // followed by the length in 12 decimal digits
constexpr std::size_t TrailerSize = sizeof Magic - 1 + 12;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path Self() { return std::filesystem::read_symlink("/proc/self/exe"); }

int Pack(const char* client, const char* out)
{
    std::string self = ReadAll(Self());
    std::string payload = ReadAll(client);
    if (self.empty() || payload.empty()) {
        std::fprintf(stderr, "lsetup_demo: cannot read the program or %s\n", client);
        return 1;
    }
    char trailer[TrailerSize + 16];
    std::snprintf(trailer, sizeof trailer, "%s%012llu", Magic, static_cast<unsigned long long>(payload.size()));
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << self << payload;
    file.write(trailer, TrailerSize);
    file.close();
    return file ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--pack") == 0)
        return Pack(argv[2], argv[3]);

    const std::filesystem::path self = Self();
    std::FILE* log = std::fopen((self.parent_path() / "installer.log").c_str(), "a");
    if (!log)
        return 1;
    std::fprintf(log, "installer pid %ld arguments:", static_cast<long>(getpid()));
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        std::fprintf(log, " [%s]", argv[i]);
        if (std::strncmp(argv[i], "/DIR=", 5) == 0)
            dir = argv[i] + 5;
    }
    std::fputc('\n', log);

    int status = 0;
    const std::string file = ReadAll(self);
    unsigned long long length = 0;
    if (dir.empty()) {
        std::fprintf(log, "no /DIR= given\n");
        status = 2;
    } else if (file.size() < TrailerSize ||
               file.compare(file.size() - TrailerSize, sizeof Magic - 1, Magic) != 0 ||
               std::sscanf(file.c_str() + file.size() - 12, "%12llu", &length) != 1 ||
               length > file.size() - TrailerSize) {
        std::fprintf(log, "no client packed in this installer\n");
        status = 3;
    } else {
        const std::filesystem::path target = std::filesystem::path(dir) / "lstub.exe";
        const std::filesystem::path fresh = std::filesystem::path(dir) / "lstub.exe.new";
        {
            std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
            out.write(file.data() + file.size() - TrailerSize - length, static_cast<std::streamsize>(length));
        }
        std::error_code ec;
        ::chmod(fresh.c_str(), 0755);
        std::filesystem::rename(fresh, target, ec);
        if (ec) {
            std::fprintf(log, "could not install %s: %s\n", target.c_str(), ec.message().c_str());
            status = 4;
        } else {
            std::fprintf(log, "installed lstub.exe (%llu bytes)\n", length);
        }
    }
    std::fclose(log);
    return status;
}
