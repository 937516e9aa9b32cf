// lchat: the LumoChat start-up loader.
#include "LoaderSettings.h"
#include "frmLoader.h"
#include "ini.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QSettings built without explicit names uses these two.
    QCoreApplication::setOrganizationName(QStringLiteral("LumoChat"));
    QCoreApplication::setApplicationName(QStringLiteral("lchat"));
    // Closing the window does not end the program; the Unload connection below quits instead.
    QApplication::setQuitOnLastWindowClosed(false);
    lumo::SetBeepHook([] { QApplication::beep(); });

    lumo::LoaderSettings settings = lumo::LoaderSettings::Read();
    settings.Apply();

    lumo::frmLoader::Options options;
    options.updateServer = settings.updateServer.toStdString();
    lumo::frmLoader form(std::move(options));
    QObject::connect(&form, &lumo::frmLoader::Unload, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // False means another copy holds the single-instance lock, so exit with 0 without running the
    // event loop.
    if (!form.Form_Load())
        return 0;
    return app.exec();
}
