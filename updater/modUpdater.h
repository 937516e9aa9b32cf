#pragma once
// The updater's module routines: the installed client's version, sizes for people, and ending
// running copies of the client before its installer runs.
#include "CFileSupport.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumo {

// Receives the status texts a routine shows while it works ("" clears the status).
using StatusSink = std::function<void(const std::string& text)>;

// Fills Info with the file version of Path when the file exists (status "Checking Version", then
// cleared); otherwise shows "LumoChat Not Found" and leaves Info as it was. A file without a
// version leaves Info as it was too.
void GetInstalledVersion(const std::string& Path, VS_FIXEDFILEINFO& Info, const StatusSink& status);

// The number of bytes in Value as "512 bytes", "1.5kb" or "2.5mb": below 1,024 bytes, below 1,024
// kb, else mb; two decimals at most (halves to even), no trailing zeros. Without AddUnit only the
// number. A Value that is not a number counts as 0.
std::string FormatSize(std::string_view Value, bool AddUnit);

// Default time a process gets to end after SIGTERM before it is sent SIGKILL.
inline constexpr int DefaultKillGraceMs = 5000;

// Ends every process of the current user (never this one) whose image name ends with Name, compared
// without regard to case. The image name is the last component of the process's executable, else
// of the first element of its command line. Each match gets SIGTERM, and SIGKILL when it is still
// there graceMs later. True when any process matched.
bool KillProcessesByName(std::string_view Name, int graceMs = DefaultKillGraceMs);

} // namespace lumo
