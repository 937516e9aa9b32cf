/*
 * Resolves the client folder in this order: a stored setting, the program folder unless
 * ProgramFolderIsSystem reports it, then a Client folder under UserDataFolder that is created on
 * demand.
 */
#include "ClientFolder.h"

#include "ProgramFolder.h"

#include <QDir>
#include <QSettings>

namespace lumo {

std::string ClientFolder()
{
    const QSettings settings(QStringLiteral("LumoChat"), QStringLiteral("Updates"));
    const QString named = settings.value(QLatin1String(ClientFolderKey)).toString().trimmed();
    // A relative setting is resolved against the current directory.
    if (!named.isEmpty())
        return QDir::cleanPath(QDir(named).absolutePath()).toStdString();
    if (!ProgramFolderIsSystem())
        return ProgramFolder();
    const std::string folder = JoinPath(UserDataFolder(), "Client");
    MakeFolders(folder);
    return folder;
}

} // namespace lumo
