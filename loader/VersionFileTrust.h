#pragma once
// The program's side of the version file check: the publisher's key and the unsigned-updates
// setting as the window read them, the highest serial this user has accepted
// (QSettings("LumoChat", "Updates"), key "Serial"), and the messages on standard error.
#include "PublicKey.h"
#include "VersionFileCheck.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

class VersionFileTrust {
public:
    // `publicKey`: the key's text (empty: none); `program`: the name that begins the messages.
    VersionFileTrust(const std::string& publicKey, bool allowUnsigned, std::string program);

    // Checks a downloaded version file. A refusal's reason, and the warning when an unsigned file
    // is used, go to standard error; a signed file's serial is stored once every check has passed.
    VersionFileVerdict Check(std::string_view bytes) const;
    // The same for the file at `path` (of which at most 64 KiB + 1 bytes are read).
    VersionFileVerdict CheckFile(const std::string& path) const;

    bool AllowUnsigned() const { return m_allowUnsigned; }
    // Writes `what` to standard error as a warning about using unchecked updates.
    void WarnUnchecked(const std::string& what) const;

    static std::uint64_t AcceptedSerial();
    static void StoreAcceptedSerial(std::uint64_t serial);

private:
    std::optional<PublicKey> m_key;
    std::string m_keyProblem;
    bool m_allowUnsigned;
    std::string m_program;
};

} // namespace lumo
