/*
 * Keeps transfer records and their response buffers. TransferColl holds every record in m_order,
 * in the order of adding, and keyed records also in m_keyed. Lookups by key go through m_keyed,
 * while Count and NewEnum go through m_order, so a record added under an empty key is counted and
 * enumerated but can only be removed by reference. Remove by key resolves the record and hands it
 * to Remove by reference, which does the releasing.
 */
#include "CTransferDetails.h"

#include "TransferRuntime.h"

#include <algorithm>

namespace lumo {

CTransferDetails::CTransferDetails() = default;
CTransferDetails::~CTransferDetails() = default;

// The buffer is made on first write, so a record whose HTTPResponse was released by Remove gets a
// new empty buffer if it is written again.
void CTransferDetails::UpdateText(const std::string& sText, std::int32_t lStart)
{
    if (!HTTPResponse)
        HTTPResponse = std::make_shared<CAnsiString>();
    HTTPResponse->UpdateText(sText, lStart);
}

TransferRef TransferColl::Add(const std::string& TransferKey, const std::string& Data)
{
    auto record = std::make_shared<CTransferDetails>();
    record->ResponseReceived = 0;
    record->HeaderReceived = 0;
    record->AccessType = 0;
    record->ContentLength = 0;
    record->DownloadedBytes = 0;
    // The key is stored even when empty; Remove by reference later reads it to find the keyed
    // entry.
    record->TransferKey = TransferKey;
    record->Data = Data;
    if (!TransferKey.empty())
        m_keyed.Add(TransferKey, record); // raises 457 for a key in use, before anything is kept
    m_order.push_back(record);
    return record;
}

TransferRef TransferColl::item(const std::string& vntIndexKey) const
{
    // An empty key never reaches m_keyed, matching Add, which files nothing there for it.
    if (vntIndexKey.empty())
        return nullptr;
    // Find is reached through a const_cast because item is const; it yields a pointer to the
    // stored reference, or null.
    auto* found = const_cast<KeyedCollection<TransferRef>&>(m_keyed).Find(vntIndexKey);
    return found ? *found : nullptr;
}

std::int32_t TransferColl::Count() const { return static_cast<std::int32_t>(m_order.size()); }

void TransferColl::Remove(const std::string& vntIndexKey)
{
    TransferRef record = item(vntIndexKey);
    if (record)
        Remove(record);
}

void TransferColl::Remove(const TransferRef& record)
{
    if (!record)
        return;
    // The search is by identity, so only this exact record is removed and never another record
    // with the same key.
    auto it = std::find(m_order.begin(), m_order.end(), record);
    if (it == m_order.end())
        return;
    // The record object is shared, so any other holder of this TransferRef also sees the buffer
    // and runtime gone.
    record->HTTPResponse.reset();
    record->Runtime.reset(); // closes the transfer's file
    m_order.erase(it);
    if (!record->TransferKey.empty()) {
        auto* keyed = m_keyed.Find(record->TransferKey);
        // The keyed entry is dropped only when it refers to this very record.
        if (keyed && *keyed == record)
            m_keyed.Remove(record->TransferKey);
    }
}

void TransferColl::UpdateText(const std::string& vntIndexKey, const std::string& sText,
                              std::int32_t lStart)
{
    // A missing or empty key does nothing.
    if (TransferRef record = item(vntIndexKey))
        record->UpdateText(sText, lStart);
}

// The result is a copy, so the caller may remove records while walking it without disturbing the
// walk.
std::vector<TransferRef> TransferColl::NewEnum() const { return m_order; }

} // namespace lumo
