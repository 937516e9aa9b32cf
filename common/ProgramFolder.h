#pragma once
// The folder of the running executable, names relative to it, and where a program keeps the files
// it writes when that folder is a system folder.
#include <string>
#include <string_view>

namespace lumo {

// The folder of the running executable, without a trailing separator.
std::string ProgramFolder();
// True when the user may not write into the program folder, or when it is, or ends in, the binary
// folder of the installation prefix the suite was built for (/usr/bin for the packages, also when
// a package is unpacked elsewhere or run by root).
bool ProgramFolderIsSystem();
// The suite's per-user data folder: $XDG_DATA_HOME/LumoChat, ~/.local/share/LumoChat when
// XDG_DATA_HOME is unset or relative; empty when there is no home. Not created here.
std::string UserDataFolder();
// Where a program writes the files that its description puts beside it: the program folder, or
// the per-user data folder (created when missing) when the program folder is a system folder.
std::string ProgramDataFolder();
// Makes `path` and its missing parents (mode 0700); true when it is a folder afterwards.
bool MakeFolders(const std::string& path);
// Joins a folder and a relative name with "/", turning "\" in the name into "/".
std::string JoinPath(std::string_view folder, std::string_view name);

} // namespace lumo
