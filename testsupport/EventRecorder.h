/*
 * Connects to seven signals of a ctlHTTPDownload in the constructor and turns each into a
 * RecordedEvent. Each event is appended through Add to one ordered list, and Add then calls the
 * optional onEvent hook. Tests query that list afterwards: HasOutcome scans for an event that ends
 * a transfer, Named filters by event name, and Outline reduces the list to names, with the
 * transfer state appended and some runs of repeats collapsed. Clear empties the list but keeps the
 * connections.
 */
#pragma once
// Records every event of a download control in order, with its arguments, for the tests.
#include "ctlHTTPDownload.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace lumo::test {

// One shape serves all events; a field that an event does not carry stays empty or zero.
struct RecordedEvent {
    std::string name;
    std::string key;
    std::string text;       // TransferError text, Error description, redirect path
    Variant data;           // TransferComplete vData, redirect host
    std::int32_t number = 0; // TransferComplete ContentType, Error Number, OnTransferState state
    std::string newKey;     // OnRedirectResponse
};

class EventRecorder {
public:
    explicit EventRecorder(ctlHTTPDownload& control) : m_control(control)
    {
        // The control is the context object, so these connections end only when the control is
        // destroyed, and the recorder must not be destroyed while the control can still emit.
        QObject::connect(&control, &ctlHTTPDownload::TransferComplete, &control,
                         [this](const Variant& vData, std::int32_t type, const std::string& key) {
                             Add({"TransferComplete", key, {}, vData, type, {}});
                         });
        QObject::connect(&control, &ctlHTTPDownload::OnRedirectResponse, &control,
                         [this](const Variant& host, const std::string& path, const std::string& key,
                                const std::string& newKey) { Add({"OnRedirectResponse", key, path, host, 0, newKey}); });
        QObject::connect(&control, &ctlHTTPDownload::TransferError, &control,
                         [this](const std::string& text, const std::string& key) {
                             Add({"TransferError", key, text, {}, 0, {}});
                         });
        QObject::connect(&control, &ctlHTTPDownload::OnDataReceived, &control,
                         [this](const std::string& key) { Add({"OnDataReceived", key, {}, {}, 0, {}}); });
        QObject::connect(&control, &ctlHTTPDownload::OnBeforeNavigate, &control,
                         [this](const std::string& key) { Add({"OnBeforeNavigate", key, {}, {}, 0, {}}); });
        QObject::connect(&control, &ctlHTTPDownload::Error, &control,
                         [this](std::int16_t number, const std::string& description, std::int32_t, const std::string&,
                                const std::string&, std::int32_t, bool, const std::string& key) {
                             // Only the number, description and key are kept; the other Error
                             // arguments are dropped.
                             Add({"Error", key, description, {}, number, {}});
                         });
        QObject::connect(&control, &ctlHTTPDownload::OnTransferState, &control,
                         [this](std::int32_t state, const std::string& key) {
                             Add({"OnTransferState", key, {}, {}, state, {}});
                         });
    }

    // Called after each event is recorded (the control's state is that of the event).
    std::function<void(const RecordedEvent&)> onEvent;

    const std::vector<RecordedEvent>& Events() const { return m_events; }
    // True once an outcome (TransferComplete, TransferError, Error) has been seen.
    bool HasOutcome() const
    {
        for (const RecordedEvent& e : m_events)
            if (e.name == "TransferComplete" || e.name == "TransferError" || e.name == "Error")
                return true;
        return false;
    }
    std::vector<RecordedEvent> Named(const std::string& name) const
    {
        std::vector<RecordedEvent> out;
        for (const RecordedEvent& e : m_events)
            if (e.name == name)
                out.push_back(e);
        return out;
    }
    // Event names without the repeated data and send-progress events.
    std::vector<std::string> Outline() const
    {
        std::vector<std::string> out;
        for (const RecordedEvent& e : m_events) {
            std::string item = e.name;
            // The state is kept in the item, as in OnTransferState(3), so that different states
            // stay distinct in the outline.
            if (e.name == "OnTransferState")
                item += "(" + std::to_string(e.number) + ")";
            // Only adjacent repeats of OnDataReceived and OnTransferState(0) are merged. For
            // example, Data, Data, State(0), State(0), State(2), State(2) gives OnDataReceived,
            // OnTransferState(0), OnTransferState(2), OnTransferState(2).
            if (!out.empty() && out.back() == item && (e.name == "OnDataReceived" || item == "OnTransferState(0)"))
                continue;
            out.push_back(item);
        }
        return out;
    }
    void Clear() { m_events.clear(); }

private:
    // The push comes before the hook, so a handler already finds the event in Events().
    void Add(RecordedEvent event)
    {
        m_events.push_back(std::move(event));
        if (onEvent)
            onEvent(m_events.back());
    }

    ctlHTTPDownload& m_control;
    std::vector<RecordedEvent> m_events;
};

} // namespace lumo::test
