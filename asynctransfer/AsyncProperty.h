#pragma once
// The read record that travels with every event of the transfer library, and the kinds of read.
#include <QString>
#include <QVariant>

namespace lumo {

enum enumDownloadFileTypes {
    dftFile = 1,      // Value: QString, the path of a new local file that belongs to the host
    dftPicture = 2,   // Value: QImage as decoded
    dftPicture16 = 3, // Value: QImage in QImage::Format_RGB16
    dftPicture32 = 4, // Value: QImage in QImage::Format_ARGB32
    dftByteArray = 5  // Value: QByteArray
};

// StatusCode of failures that are not HTTP statuses. Failures of the network service carry its
// error number negated (QNetworkReply::NetworkError: -1 connection refused, -3 host not found,
// -203 no such file, -201 access denied, ...); these are the library's own.
enum enumAsyncReadFailures {
    arfTimedOut = -4,             // no progress within the read timeout
    arfUndecodablePicture = -1001, // the body is not a picture that the image readers can decode
    arfTooLarge = -1002,          // the body exceeds the size limit for data held in memory
    arfWriteFailed = -1003        // the local file could not be made or written
};

struct AsyncProperty {
    QString PropertyName;   // the read name: key, "|", type number
    QVariant Value;         // see enumDownloadFileTypes; null on failure and in progress events
    qint64 BytesRead = 0;
    qint64 BytesMax = -1;   // -1 while the size is unknown
    int StatusCode = 0;     // 0 success; otherwise the HTTP status (>= 400) or a negative number
    QString Status;         // a readable text for StatusCode ("OK" on success)
    QString Target;         // the address or path that was read, as the caller gave it
};

} // namespace lumo
