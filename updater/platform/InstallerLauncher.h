#pragma once
// Starting the downloaded installer, the stand-in for the shell's "open" of a program: the file is
// made executable by its owner and started as a detached process, each argument a separate element
// (so a folder with spaces needs no quotes).
#include <string>
#include <vector>

namespace lumo {

// True when the program was started; otherwise `reason` holds the system's reason.
bool LaunchInstaller(const std::string& program, const std::vector<std::string>& arguments, std::string& reason);

} // namespace lumo
