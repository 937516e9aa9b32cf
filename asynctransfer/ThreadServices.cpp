#include "ThreadServices.h"

#include "forAsyncTransfer.h"

#include <QNetworkAccessManager>
#include <QThreadStorage>

#include <memory>

namespace lumo {

namespace {

// Members end in reverse order: the holder (and its reads) before the manager.
struct Services {
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<forAsyncTransfer> holder;
};

// Data of the main thread is deleted with the application object, as Qt documents.
QThreadStorage<Services*> storage;

Services& ForThisThread()
{
    if (!storage.hasLocalData())
        storage.setLocalData(new Services);
    return *storage.localData();
}

} // namespace

QNetworkAccessManager& ThreadNetworkAccess()
{
    Services& services = ForThisThread();
    if (!services.network)
        services.network = std::make_unique<QNetworkAccessManager>();
    return *services.network;
}

forAsyncTransfer& ThreadTransferHolder()
{
    Services& services = ForThisThread();
    if (!services.holder)
        services.holder = std::make_unique<forAsyncTransfer>();
    return *services.holder;
}

} // namespace lumo
