#include "LoaderSettings.h"

#include "CFileSupport.h"
#include "CodePage.h"

#include <QSettings>

namespace lumo {

LoaderSettings LoaderSettings::Read()
{
    QSettings settings(QStringLiteral("LumoChat"), QStringLiteral("lchat"));
    LoaderSettings values;
    // A blank or whitespace-only server keeps the default address.
    QString server = settings.value(QStringLiteral("UpdateServer")).toString().trimmed();
    if (!server.isEmpty())
        values.updateServer = server;
    values.windowsDir = settings.value(QStringLiteral("WindowsDir")).toString();
    values.systemDir = settings.value(QStringLiteral("SystemDir")).toString();
    // contains() separates an absent key, which keeps the built-in key, from a stored one, which
    // replaces it even when it is empty.
    if (settings.contains(QStringLiteral("UpdatePublicKey")))
        values.updatePublicKey = settings.value(QStringLiteral("UpdatePublicKey")).toString().trimmed();
    values.allowUnsignedUpdates = settings.value(QStringLiteral("AllowUnsignedUpdates"), false).toBool();
    return values;
}

void LoaderSettings::Apply() const
{
    CFileSupport::SetWindowsDir(windowsDir.toStdString());
    CFileSupport::SetSystemDir(systemDir.toStdString());
}

std::string ReadUserId()
{
    QSettings client(QStringLiteral("LumoChat"), QStringLiteral("LumoChat"));
    return Utf8ToAnsi(client.value(QStringLiteral("Community/MK")).toString().toStdString());
}

} // namespace lumo
