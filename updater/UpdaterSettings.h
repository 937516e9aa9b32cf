#pragma once
// The updater's settings: QSettings, organisation "LumoChat", application "LUpdater".
#include <string>

namespace lumo {

// "UpdateServer": the update server's address ("https://host[:port]", or http); the loader's default, a
// reserved name that never resolves, when unset or empty.
std::string ReadUpdaterServer();

// "UpdatePublicKey" (the build's key when not stored) and "AllowUnsignedUpdates" (default false).
struct UpdaterTrustSettings {
    std::string publicKey;
    bool allowUnsignedUpdates = false;
};
UpdaterTrustSettings ReadUpdaterTrustSettings();

} // namespace lumo
