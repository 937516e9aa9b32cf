#pragma once
// One transfer of the download control: what the caller set, what the control derived, the
// progress counters, the response buffer and the outcome. TransferColl keeps the records by key
// (keys compare without regard to case).
#include "CAnsiString.h"
#include "KeyedCollection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumo {

class TransferRuntime; // the control's private per-transfer state (open file, decoders)

class CTransferDetails {
public:
    CTransferDetails();
    ~CTransferDetails();
    CTransferDetails(const CTransferDetails&) = delete;
    CTransferDetails& operator=(const CTransferDetails&) = delete;

    // Plain fields: no validation, no conversion. Truth values are 16-bit (-1 true, 0 false).
    std::string RemoteHost;
    std::string FilePath;
    std::shared_ptr<CAnsiString> HTTPResponse; // null: no buffer
    std::int16_t ResponseReceived = 0;
    std::int16_t HeaderReceived = 0;
    std::int32_t ContentLength = 0;
    std::int32_t DownloadedBytes = 0;
    std::string Buffer;
    std::string URL;
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyUser;
    std::string ProxyPassword;
    std::string Username;
    std::string Password;
    std::string ResponseHeader;
    std::int16_t TransferState = 0;
    std::int16_t ContentType = 0;
    std::int32_t HeaderLen = 0;
    std::string TempFile;
    std::string Data;
    std::string TransferKey;
    std::int16_t StatusCode = 0;
    std::string ByteStart;
    std::int16_t AccessType = 0;
    std::int16_t RemotePort = 0;
    std::string SOCKSServer;
    std::string SOCKSPort;
    std::string SOCKSUsername;
    std::string SOCKSPassword;

    // Writes the text into HTTPResponse at byte offset lStart (a buffer is made when there is none).
    void UpdateText(const std::string& sText, std::int32_t lStart);

    // Control-private state of a running transfer; released with the record.
    std::unique_ptr<TransferRuntime> Runtime;
};

using TransferRef = std::shared_ptr<CTransferDetails>;

class TransferColl {
public:
    // A new record (ResponseReceived/HeaderReceived False, AccessType 0, counters 0, Buffer and URL
    // empty) filed under TransferKey. An empty key files it where no lookup finds it. A key already
    // present raises LumoError 457 and adds nothing.
    TransferRef Add(const std::string& TransferKey, const std::string& Data);
    // The record of a key, or null; never raises.
    TransferRef item(const std::string& vntIndexKey) const;
    std::int32_t Count() const;
    // Releases the record's response buffer and removes it; an absent key is ignored.
    void Remove(const std::string& vntIndexKey);
    // Removes exactly this record (also one filed under the empty key).
    void Remove(const TransferRef& record);
    void UpdateText(const std::string& vntIndexKey, const std::string& sText, std::int32_t lStart);
    // The records in the order of adding.
    std::vector<TransferRef> NewEnum() const;

private:
    KeyedCollection<TransferRef> m_keyed;
    std::vector<TransferRef> m_order; // every record, keyed or not, in the order of adding
};

} // namespace lumo
