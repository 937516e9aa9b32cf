#pragma once
// Names one run of one transfer. Handlers of the control's events may cancel, restart or finish
// the transfer inside any event; after raising one, the control asks the ticket whether the run it
// was working on is still the record's current one before touching the record again.
#include "CTransferDetails.h"
#include "TransferRuntime.h"

#include <cstdint>

namespace lumo {

class TransferTicket {
public:
    TransferTicket() = default;
    explicit TransferTicket(TransferRef record)
        : m_record(std::move(record)), m_serial(m_record && m_record->Runtime ? m_record->Runtime->Serial() : 0)
    {
    }

    // The record is still filed under its key and still on the same run.
    bool Current(const TransferColl& transfers) const
    {
        return m_record && transfers.item(m_record->TransferKey) == m_record &&
               (m_record->Runtime ? m_record->Runtime->Serial() : 0) == m_serial;
    }
    const TransferRef& Record() const { return m_record; }

private:
    TransferRef m_record;
    std::uint64_t m_serial = 0;
};

} // namespace lumo
