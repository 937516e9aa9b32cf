/*
 * Reads the updater's server address and trust settings from the "LumoChat"/"LUpdater" QSettings
 * store. An unset or blank server falls back to the loader's default, and an absent key falls back
 * to the built-in one.
 */
#include "UpdaterSettings.h"

#include "LoaderSettings.h"

#include <QSettings>

namespace lumo {

std::string ReadUpdaterServer()
{
    QSettings settings(QStringLiteral("LumoChat"), QStringLiteral("LUpdater"));
    QString server = settings.value(QStringLiteral("UpdateServer")).toString().trimmed();
    return server.isEmpty() ? std::string(DefaultUpdateServer) : server.toStdString();
}

UpdaterTrustSettings ReadUpdaterTrustSettings()
{
    QSettings settings(QStringLiteral("LumoChat"), QStringLiteral("LUpdater"));
    UpdaterTrustSettings values;
    // contains() separates a stored empty key, which is kept as empty, from no stored key, which
    // gets the built-in key.
    values.publicKey = settings.contains(QStringLiteral("UpdatePublicKey"))
                           ? settings.value(QStringLiteral("UpdatePublicKey")).toString().trimmed().toStdString()
                           : std::string(BuiltInUpdatePublicKey());
    values.allowUnsignedUpdates = settings.value(QStringLiteral("AllowUnsignedUpdates"), false).toBool();
    return values;
}

} // namespace lumo
