#pragma once
// The stand-ins for the Windows and system folders: folders of the suite's own, with a trailing
// separator. In order: the value a program set from its settings, the environment variable
// LUMO_WINDOWS_DIR / LUMO_SYSTEM_DIR, else $XDG_DATA_HOME/LumoChat/Windows/ (System/), with
// ~/.local/share when XDG_DATA_HOME is unset; the default folders are created when missing.
#include <string>
#include <string_view>

namespace lumo {

enum class StandIn { Windows, System };

// The folder, or empty text when it cannot be made.
std::string StandInFolder(StandIn which);
// Empty text returns to the environment and the default.
void SetStandInFolder(StandIn which, std::string_view path);

} // namespace lumo
