#pragma once
// The folder of the running executable, and names relative to it.
#include <string>
#include <string_view>

namespace lumo {

// The folder of the running executable, without a trailing separator.
std::string ProgramFolder();
// A file name in the program folder; `name` may start with "\" or "/" ("\lverinfo.ini") and may
// use either separator inside.
std::string ProgramFile(std::string_view name);
// Joins a folder and a relative name with "/", turning "\" in the name into "/".
std::string JoinPath(std::string_view folder, std::string_view name);

} // namespace lumo
