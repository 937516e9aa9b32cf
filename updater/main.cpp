// LUpdater: the LumoChat updater.
#include "frmUpdater.h"
#include "ini.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("LumoChat"));
    QCoreApplication::setApplicationName(QStringLiteral("LUpdater"));
    // The program ends only through the Unload signal, not when the last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    lumo::SetBeepHook([] { QApplication::beep(); });

    lumo::frmUpdater form;
    // Queued, so quit runs after the emitting handler has returned.
    QObject::connect(&form, &lumo::frmUpdater::Unload, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (!form.Form_Load())
        return 0;
    return app.exec();
}
