#pragma once
// The loader's settings (QSettings, organisation "LumoChat", application "lchat") and the one value
// it shares with the chat client (application "LumoChat", key "Community/MK": the user id).
#include "PublicKey.h"

#include <QString>

#include <string>

namespace lumo {

// An address under a reserved name that never resolves: an unconfigured loader finds no server
// and simply starts the client.
inline constexpr const char* DefaultUpdateServer = "https://updates.lumochat.invalid";

struct LoaderSettings {
    QString updateServer = QString::fromLatin1(DefaultUpdateServer); // "UpdateServer"
    QString windowsDir; // "WindowsDir": the Windows folder stand-in; empty = the shared default
    QString systemDir;  // "SystemDir": the system folder stand-in; empty = the shared default
    // "UpdatePublicKey": the publisher's minisign public key; the build's key when not stored.
    QString updatePublicKey = QString::fromLatin1(BuiltInUpdatePublicKey());
    // "AllowUnsignedUpdates": accept version files without a signature (servers that do not sign).
    bool allowUnsignedUpdates = false;

    static LoaderSettings Read();
    // Hands the folder stand-ins to the file helpers.
    void Apply() const;
};

// The user id that the chat client stores, in the system's code page; empty when there is none.
std::string ReadUserId();

} // namespace lumo
