/*
 * Picks the variant of support/pv.ocx that suits a shell-library major version, then swaps the
 * files in three steps: the old backup is deleted, the current control takes the backup name, and
 * the variant takes the current name.
 */
#include "BrowserControl.h"

#include "CFileSupport.h"
#include "ProgramFolder.h"

#include <cstdio>

namespace lumo {

std::optional<BrowserControlNames> BrowserControlFor(long majorVersion)
{
    // Negative versions and version 4 leave the files as they are.
    if (majorVersion < 0 || majorVersion == 4)
        return std::nullopt;
    if (majorVersion <= 2)
        return BrowserControlNames{"\\support\\pv4.ocx", "\\support\\pvn.ocx"};
    if (majorVersion == 3)
        return BrowserControlNames{"\\support\\pv4.ocx", "\\support\\pv3.ocx"};
    // For version 5 and above, the current control goes to pv3.ocx and pv4.ocx becomes pv.ocx.
    return BrowserControlNames{"\\support\\pv3.ocx", "\\support\\pv4.ocx"};
}

bool SelectBrowserControl(const std::string& programFolder, std::optional<long> majorVersion)
{
    if (!majorVersion)
        return false;
    std::optional<BrowserControlNames> names = BrowserControlFor(*majorVersion);
    if (!names)
        return false;
    const std::string current = JoinPath(programFolder, "\\support\\pv.ocx");
    const std::string backup = JoinPath(programFolder, names->backup);
    const std::string candidate = JoinPath(programFolder, names->candidate);
    if (!CFileSupport::FileExists(candidate))
        return false;
    if (std::remove(backup.c_str()) != 0)
        return false;
    if (std::rename(current.c_str(), backup.c_str()) != 0)
        return false;
    return std::rename(candidate.c_str(), current.c_str()) == 0;
}

} // namespace lumo
