#include "ProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace lumo {

std::string ProgramFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    while (!joined.empty() && (joined.back() == '/' || joined.back() == '\\'))
        joined.pop_back();
    std::size_t start = 0;
    while (start < name.size() && (name[start] == '/' || name[start] == '\\'))
        ++start;
    joined += '/';
    for (char c : name.substr(start))
        joined += c == '\\' ? '/' : c;
    return joined;
}

std::string ProgramFile(std::string_view name) { return JoinPath(ProgramFolder(), name); }

} // namespace lumo
