#pragma once
// Names one run of one transfer. Handlers of the control's events may cancel, restart or finish
// the transfer inside any event; after raising one, the control asks the ticket whether the run it
// was working on is still the record's current one before touching the record again. It does not
// keep the record alive (a timer of the record may hold one).
#include "CTransferDetails.h"
#include "TransferRuntime.h"

#include <cstdint>
#include <memory>

namespace lumo {

class TransferTicket {
public:
    TransferTicket() = default;
    explicit TransferTicket(const TransferRef& record)
        : m_record(record), m_serial(record && record->Runtime ? record->Runtime->Serial() : 0)
    {
    }

    // The record is still filed under its key and still on the same run.
    bool Current(const TransferColl& transfers) const
    {
        const TransferRef record = m_record.lock();
        return record && transfers.item(record->TransferKey) == record &&
               (record->Runtime ? record->Runtime->Serial() : 0) == m_serial;
    }
    // The record, while it exists.
    TransferRef Record() const { return m_record.lock(); }

private:
    std::weak_ptr<CTransferDetails> m_record;
    std::uint64_t m_serial = 0;
};

} // namespace lumo
