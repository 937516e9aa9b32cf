#pragma once
// What each thread shares among its transfers: one network access manager, and the hidden holder
// of clsAsyncTransfer. Both are made when first needed and end with the thread (for the main
// thread: with the application object), the holder first, so that no read outlives its manager
// unnoticed. Private to the library.
class QNetworkAccessManager;

namespace lumo {

class forAsyncTransfer;

QNetworkAccessManager& ThreadNetworkAccess();
forAsyncTransfer& ThreadTransferHolder();

} // namespace lumo
