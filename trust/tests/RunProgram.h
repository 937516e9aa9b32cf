#pragma once
// Runs a program without a shell and collects its exit status and output (for the tests that
// drive minisign and lpublish).
#include "TempFolder.h"

#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumo::test {

struct ProgramResult {
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out, err;
};

// args[0] is the program's path; `input` is its standard input. Output passes through files in
// `folder`.
inline ProgramResult RunProgram(std::vector<std::string> args, const std::string& folder,
                                const std::string& input = {})
{
    const std::string in = folder + "/.in", out = folder + "/.out", err = folder + "/.err";
    WriteFile(in, input);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(in.c_str(), O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
}

} // namespace lumo::test
