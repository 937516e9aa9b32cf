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

} // namespace lumo
