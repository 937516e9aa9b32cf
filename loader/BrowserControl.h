#pragma once
// The client keeps a browser-dependent control in support/pv.ocx with variants for other browser
// versions beside it; the loader swaps in the variant that suits the installed shell library.
#include <optional>
#include <string>

namespace lumo {

struct BrowserControlNames {
    std::string backup;    // where the current support/pv.ocx goes
    std::string candidate; // the variant that becomes support/pv.ocx
    bool operator==(const BrowserControlNames&) const = default;
};

// The names for a shell-library major version; nullopt when nothing is to be done (version 4, or
// a version that cannot be one).
std::optional<BrowserControlNames> BrowserControlFor(long majorVersion);

// Swaps the control files in `programFolder` for `majorVersion`; nullopt (the shell library or its
// version entry point is missing, as always on this platform) skips the swap. The first step that
// fails ends the swap. Returns true when all three steps were done.
bool SelectBrowserControl(const std::string& programFolder, std::optional<long> majorVersion);

} // namespace lumo
