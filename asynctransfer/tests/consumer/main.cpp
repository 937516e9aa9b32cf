// Reads this program's own file as bytes through the installed library, with Qt Core alone.
#include <clsAsyncTransfer.h>
#include <ctlAsyncTransfer.h>
#include <LumoError.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // Reading the program's own executable gives known bytes without needing any other file.
    QFile file(self);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray expected = file.readAll();

    try {
        // On a fresh control, cancelling must throw LumoError number 5; returning normally, or any
        // other number, exits with 3.
        lumo::ctlAsyncTransfer().CancelAsyncRead("nothing");
        return 3;
    } catch (const lumo::LumoError& error) {
        if (error.Number() != 5)
            return 3;
    }

    // Stays 1 unless the completion matches key, type, data, status and bytes; the handler quits
    // either way, so exec returns after the first completion.
    int status = 1;
    lumo::clsAsyncTransfer transfer;
    QObject::connect(&transfer, &lumo::clsAsyncTransfer::FileReadComplete,
                     [&](const QString& key, int type, lumo::AsyncProperty& record, const QString& data) {
                         if (key == "self" && type == lumo::dftByteArray && data == "mine" && record.StatusCode == 0 &&
                             record.Value.toByteArray() == expected)
                             status = 0;
                         app.quit();
                     });
    // A refused start exits with 4 before the event loop runs.
    if (!transfer.DownloadFile("self", self, lumo::dftByteArray, "mine"))
        return 4;
    app.exec();
    std::puts(status == 0 ? "consumer: read itself through libLSupport" : "consumer: the read failed");
    return status;
}
