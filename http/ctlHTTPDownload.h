#pragma once
// The HTTP download control: any number of keyed HTTP/1.1 GET transfers at once, each over its own
// socket element of tcpHTTP, directly (AccessType 0), through a SOCKS 5 server (3) or through an
// HTTP proxy (4). https addresses run TLS on every route (inside the SOCKS tunnel, or inside a
// CONNECT tunnel of the proxy); a certificate that does not check out raises Error with the
// socket's TLS number (ctlCSocket.h) before anything is sent. A caller makes a key with AssignKey, sets per-key properties, calls Navigate and
// learns the outcome from the events.
//
// Events are Qt signals, declared in the order hosts bind them by position, and raised
// synchronously: connect them directly. Handlers may call AssignKey, Navigate and Cancel again.
//
// Per-key members used with a key that has no record raise LumoError 91 (SetByteStart then does
// nothing instead).
#include "CTransferDetails.h"
#include "CookieStore.h"
#include "TransferEnums.h"
#include "TransferOutcome.h"
#include "Variant.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace lumo {

class ctlCSocket;
class TransferTicket;

class ctlHTTPDownload : public QObject {
    Q_OBJECT

public:
    // Delivery modes (ctText ... ctFile), routes (atDirect, atSocks, atProxy), transfer states.
    using enum DeliveryModes;
    using enum AccessTypes;
    using enum TransferStates;
    // Default interval of the cleanup timer.
    static constexpr int DefaultCleanupInterval = 35000;
    // Default IdleTimeout: a connected transfer that receives nothing for this long ends.
    static constexpr std::int32_t DefaultIdleTimeout = 60000;
    // Default LowSpeedLimit in bytes per second: far below any working link (the slowest modems
    // bring a few hundred), far above a server that drips.
    static constexpr std::int32_t DefaultLowSpeedLimit = 100;
    // The longest chain of redirects that is followed; the next one ends the chain.
    static constexpr int MaxRedirects = 20;

    explicit ctlHTTPDownload(QObject* parent = nullptr);
    ~ctlHTTPDownload() override;

    ctlHTTPDownload(const ctlHTTPDownload&) = delete;
    ctlHTTPDownload& operator=(const ctlHTTPDownload&) = delete;

    // --- public members, in the control's declaration order ---
    std::int16_t TransferCount() const;
    // The cookie store itself (null until the first Navigate or ClearStateCookies); assigning
    // shares the given store.
    CookieStoreRef StateCookies() const { return m_stateCookies; }
    void SetStateCookies(CookieStoreRef StateCln);
    std::int16_t AccessType(const std::string& vKey) const;
    void SetAccessType(const std::string& vKey, std::int32_t iType);
    std::int16_t ContentType(const std::string& vKey) const;
    std::string ByteStart(const std::string& vKey) const;
    // Also sets DownloadedBytes to the text's value (when it is a number).
    void SetByteStart(const std::string& vKey, const std::string& sByteStart);
    std::string TempFile(const std::string& vKey) const;
    // Accepted only while the transfer is connecting (inside OnBeforeNavigate) and non-empty.
    void SetTempFile(const std::string& vKey, const std::string& sTempFile);
    std::string ResponseHeader(const std::string& vKey) const;
    std::int16_t StatusCode(const std::string& vKey) const;
    std::string Data(const std::string& vKey) const;
    void SetData(const std::string& vKey, const std::string& sData);
    std::string SOCKSPort(const std::string& vKey) const;
    void SetSOCKSPort(const std::string& vKey, const std::string& sPort);
    std::string SOCKSUsername(const std::string& vKey) const;
    void SetSOCKSUsername(const std::string& vKey, const std::string& sUsername);
    std::string SOCKSPassword(const std::string& vKey) const;
    void SetSOCKSPassword(const std::string& vKey, const std::string& sPassword);
    std::string SOCKSServer(const std::string& vKey) const;
    void SetSOCKSServer(const std::string& vKey, const std::string& sServer);
    std::string FilePath(const std::string& vKey) const;
    void SetFilePath(const std::string& vKey, const std::string& sFilePath);
    std::string Username(const std::string& vKey) const;
    void SetUsername(const std::string& vKey, const std::string& sUser);
    std::string ProxyServer(const std::string& vKey) const;
    void SetProxyServer(const std::string& vKey, const std::string& sServer);
    std::string ProxyPort(const std::string& vKey) const;
    void SetProxyPort(const std::string& vKey, const std::string& sPort);
    std::string ProxyUser(const std::string& vKey) const;
    void SetProxyUser(const std::string& vKey, const std::string& sUser);
    std::string ProxyPassword(const std::string& vKey) const;
    void SetProxyPassword(const std::string& vKey, const std::string& sPassword);
    std::string Password(const std::string& vKey) const;
    void SetPassword(const std::string& vKey, const std::string& sPassword);
    // Logging happens only while this holds exactly 1.
    std::int16_t LogToFile() const { return m_logToFile; }
    void SetLogToFile(std::int16_t bValue) { m_logToFile = bValue; }
    std::string URL(const std::string& vKey) const;
    void SetURL(const std::string& vKey, const std::string& FullPath);
    // Milliseconds a connected transfer (or one in its SOCKS handshake) may go without receiving a
    // byte before it ends with TransferError("Connection timed out"); 0 waits for ever. Read when
    // a transfer's wait starts.
    std::int32_t IdleTimeout() const { return m_idleTimeout; }
    void SetIdleTimeout(std::int32_t lMilliseconds) { m_idleTimeout = lMilliseconds < 0 ? 0 : lMilliseconds; }
    // Bytes per second a response must bring on average over each IdleTimeout from its first byte
    // on, or the transfer ends with TransferError("Transfer too slow"); its header must also be
    // complete within IdleTimeout of its first byte ("Response header timed out"). 0 turns the
    // speed check off; with IdleTimeout 0 neither applies. Read when a response's first byte arrives.
    std::int32_t LowSpeedLimit() const { return m_lowSpeedLimit; }
    void SetLowSpeedLimit(std::int32_t lBytesPerSecond) { m_lowSpeedLimit = lBytesPerSecond < 0 ? 0 : lBytesPerSecond; }
    // Path of a PEM file whose certificates https transfers trust beside the system's CA store
    // (private servers, tests); empty: the system's alone. Read when a transfer connects.
    const std::string& CACertificates() const { return m_caCertificates; }
    void SetCACertificates(const std::string& sPath) { m_caCertificates = sPath; }
    std::int32_t DownloadedBytes(const std::string& vKey) const;
    std::int32_t ContentLength(const std::string& vKey) const;
    // Percentage of ContentLength received; 0 when unknown or exceeded.
    std::int32_t TransferProgress(const std::string& vKey) const;
    void ClearStateCookies();
    // Appends one record to the log file when LogToFile is 1; returns an empty value.
    Variant LogMessage(const std::string& sData);
    // Closes the key's socket, raises TransferError("Transfer cancelled") and drops the record;
    // a key without a socket is left alone. Returns an empty value.
    Variant Cancel(const std::string& vKey);
    // Makes a record and returns its key: vKey, or a random key of 1 to 8 digits when vKey is empty
    // or already in use.
    std::string AssignKey(const std::string& vKey = {}, const std::string& sData = {});
    // Starts the transfer. An empty URL uses the record's URL; iContentType 3 writes the body to
    // TempFile, anything else keeps it in memory. Failures raise the Error event.
    void Navigate(const std::string& vKey, const std::string& URL, std::int32_t iContentType);

    // --- the socket array and the cleanup timer (for hosts and tests) ---
    // Highest index of tcpHTTP; element 0 always exists.
    int tcpHTTPUBound() const;
    // The element at an index, or null when it is not loaded.
    ctlCSocket* tcpHTTP(int index) const;
    // Number of loaded elements (element 0 included).
    int tcpHTTPCount() const;
    int CleanupInterval() const;
    void SetCleanupInterval(int milliseconds);
    // Keys whose socket the cleanup timer saw connecting at its previous tick.
    std::vector<std::string> ConnectWatch() const;
    // Runs one cleanup tick now.
    void CleanupTick();

signals:
    // 1. A transfer ended with a usable body: text (0), bytes (1 application/, 2 image/), or the
    //    path of the file holding it (3).
    void TransferComplete(const lumo::Variant& vData, std::int32_t ContentType,
                          const std::string& vKey);
    // 2. A 3xx with a Location: vKey ended, vNewKey is the follow-up transfer being started.
    void OnRedirectResponse(const lumo::Variant& sHost, const std::string& sFilePath,
                            const std::string& vKey, const std::string& vNewKey);
    // 3. A transfer ended without a usable body (message or error body), or was cancelled.
    void TransferError(const std::string& sText, const std::string& vKey);
    // 4. Data arrived on the transfer's socket (raised before it is stored).
    void OnDataReceived(const std::string& vKey);
    // 5. Inside Navigate, after the record was reset and before connecting.
    void OnBeforeNavigate(const std::string& vKey);
    // 6. Declared for its place; never raised.
    void OnHeaderReceived(const std::string& vKey);
    // 7. The socket reported an error, or Navigate failed.
    void Error(std::int16_t Number, const std::string& Description, std::int32_t Scode,
               const std::string& Source, const std::string& HelpFile, std::int32_t HelpContext,
               bool CancelDisplay, const std::string& vKey);
    // 8. TransferState became 0 (sending) or 1 (request sent).
    void OnTransferState(std::int32_t NewState, const std::string& vKey);

private:
    struct SocketElement {
        int index = 0;
        QPointer<ctlCSocket> socket;
    };

    CTransferDetails& RecordOf(const std::string& vKey) const;
    TransferRef FindRecord(const std::string& vKey) const;
    bool Logging() const { return m_logToFile == 1; }

    ctlCSocket* LoadElement(const std::string& tag);
    void UnloadElement(int index);
    void WireSocket(ctlCSocket* socket);

    void HandleConnect(ctlCSocket* socket);
    void HandleSOCKSConnect(ctlCSocket* socket);
    void HandleSendProgress(ctlCSocket* socket);
    void HandleSendComplete(ctlCSocket* socket);
    void HandleDataArrival(ctlCSocket* socket, std::int32_t bytesTotal);
    void HandleClose(ctlCSocket* socket);
    void HandleError(ctlCSocket* socket, std::int16_t Number, const std::string& Description,
                     std::int32_t Scode, const std::string& Source, const std::string& HelpFile,
                     std::int32_t HelpContext, bool CancelDisplay);

    // One block of an arrival; the arrival's OnDataReceived is raised with its first block.
    void ProcessIncomingData(const std::string& key, const TransferRef& record,
                             const std::uint8_t* data, std::size_t size, ctlCSocket* socket, bool raiseEvent);
    void CompleteTransfer(const std::string& key);
    void RaiseOutcome(Outcome outcome, const std::string& key, CTransferDetails& record, const BodyFacts& body);
    // Ends the receiving side of a run: its file closed, its idle timer gone.
    void StopReceiving(CTransferDetails& record);
    // (Re)starts the record's idle timer.
    void WatchIdle(const TransferRef& record);
    void IdleTimedOut(const TransferTicket& ticket);
    // Reads the proxy's answer to CONNECT; returns true when the arrival was taken by it.
    bool ReadTunnelReply(const std::string& key, const TransferRef& record, ctlCSocket* socket);
    void FollowRedirect(const std::string& key, const TransferRef& record,
                        const std::string& header);
    void FailTransfer(const std::string& key, const TransferRef& record, ctlCSocket* socket,
                      const std::string& message);
    void RaiseNavigateError(const std::string& key, std::int32_t number,
                            const std::string& description);
    void SafeLog(const std::string& message);
    void RemoveWatch(const std::string& key);

    TransferColl m_transfers;
    std::vector<std::string> m_connectWatch;
    CookieStoreRef m_stateCookies;
    std::int16_t m_logToFile = 0;
    std::int32_t m_idleTimeout = DefaultIdleTimeout;
    std::int32_t m_lowSpeedLimit = DefaultLowSpeedLimit;
    std::string m_caCertificates;
    std::vector<SocketElement> m_tcpHTTP;
    QTimer* m_tmrCleanup = nullptr;
};

} // namespace lumo
