/*
 * Wraps the version-file check with this program's state: the parsed publisher key, the
 * unsigned-updates choice and a per-user accepted serial kept through QSettings. Check hands the
 * key, the setting, the stored serial and the current time to CheckVersionFile. It stores the
 * verdict's serial only when the outcome is Signed, and reports each outcome on standard error
 * under the program name given at construction.
 */
#include "VersionFileTrust.h"

#include <QSettings>

#include <chrono>
#include <fstream>
#include <iostream>

namespace lumo {

namespace {

const QString SerialOrganization = QStringLiteral("LumoChat");
const QString SerialApplication = QStringLiteral("Updates");
const QString SerialKey = QStringLiteral("Serial");

} // namespace

VersionFileTrust::VersionFileTrust(const std::string& publicKey, bool allowUnsigned, std::string program)
    : m_allowUnsigned(allowUnsigned), m_program(std::move(program))
{
    // An empty key text leaves no key and no problem. A text that does not parse leaves no key and
    // its reason in m_keyProblem.
    if (!publicKey.empty())
        m_key = PublicKey::Parse(publicKey, &m_keyProblem);
}

VersionFileVerdict VersionFileTrust::CheckFile(const std::string& path) const
{
    // One byte more than the limit is enough to see that a file is too large.
    std::string bytes(MaxVersionFileSize + 1, '\0');
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads nothing, so an empty text goes to the check and its
    // verdict comes from CheckVersionFile.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return Check(bytes);
}

VersionFileVerdict VersionFileTrust::Check(std::string_view bytes) const
{
    const auto now = std::chrono::system_clock::now();
    // The key's problem is reported on every check, not once at construction.
    if (!m_keyProblem.empty())
        std::cerr << m_program << ": UpdatePublicKey cannot be used: " << m_keyProblem << "\n";
    VersionFileVerdict verdict = CheckVersionFile(bytes, UpdateTrust{m_key ? &*m_key : nullptr, m_allowUnsigned},
                                                  AcceptedSerial(), now);
    switch (verdict.outcome) {
    case VersionFileVerdict::Outcome::Signed:
        // The stored serial is what the next check receives as the accepted one.
        StoreAcceptedSerial(verdict.serial);
        std::cerr << m_program << ": update information verified (key id " << KeyIdText(m_key->Id()) << ", serial "
                  << verdict.serial << ", expires " << verdict.expires << ")\n";
        break;
    case VersionFileVerdict::Outcome::Unsigned:
        std::cerr << m_program << ": warning: " << verdict.warning << "\n";
        break;
    case VersionFileVerdict::Outcome::Refused:
        std::cerr << m_program << ": the update information was refused: " << verdict.reason << "\n";
        break;
    }
    return verdict;
}

void VersionFileTrust::WarnUnchecked(const std::string& what) const
{
    std::cerr << m_program << ": warning: AllowUnsignedUpdates is set: " << what << "\n";
}

std::uint64_t VersionFileTrust::AcceptedSerial()
{
    bool ok = false;
    QSettings store(SerialOrganization, SerialApplication);
    const std::uint64_t serial = store.value(SerialKey).toString().toULongLong(&ok);
    // A missing or non-numeric stored value counts as serial 0.
    return ok ? serial : 0;
}

void VersionFileTrust::StoreAcceptedSerial(std::uint64_t serial)
{
    QSettings store(SerialOrganization, SerialApplication);
    // Kept as decimal text and synced at once, so the store is written before the program goes on.
    store.setValue(SerialKey, QString::number(serial));
    store.sync();
}

} // namespace lumo
