/*
 * Records the signals a ctlCSocket raises into plain vectors so tests can assert on their order
 * and arguments, and brings the shared peer and waiting helpers into the sockettest namespace.
 * Recorder's constructor connects each signal to a lambda that appends the event name to events
 * and any arguments to the vector for that kind. Count and Joined then read events back. Every
 * connection is tied to the member context, so destroying a Recorder disconnects it even while the
 * socket lives on.
 */
#pragma once
// The socket tests' event recorder for ctlCSocket; the peers and waiting helpers come from
// testsupport.
#include "TestPeers.h"
#include "ctlCSocket.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace sockettest {

// Hex turns a hex literal into raw bytes, so "0aff" gives the two bytes 0x0a and 0xff. Str copies
// every byte, zero bytes included, into a std::string.
inline QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
inline std::string Str(const QByteArray& bytes) { return bytes.toStdString(); }

// Every event of one control, in the order raised.
struct Recorder {
    // Holds one OnError call by value. The description and cancelDisplay pointers are read when
    // the recorder's handler runs.
    struct Error {
        std::int16_t number;
        std::string description;
        std::int32_t scode;
        std::string source;
        std::string helpFile;
        std::int32_t helpContext;
        bool cancelDisplay;
    };

    // This is the ordered log. The vectors below hold only arguments, so the nth entry of arrivals
    // belongs to the nth "DataArrival" in events.
    std::vector<std::string> events;
    std::vector<std::int32_t> arrivals;
    std::vector<Error> errors;
    std::vector<std::pair<std::int32_t, std::int32_t>> progress;
    std::vector<std::int32_t> requests;
    // As the last member it is destroyed first, so no handler can write into vectors that are
    // already gone.
    QObject context; // drops the connections when the recorder goes

    // Only signals raised after construction are recorded, so build the Recorder before calling
    // connect, listen or send.
    explicit Recorder(lumo::ctlCSocket& socket)
    {
        using S = lumo::ctlCSocket;
        QObject::connect(&socket, &S::OnClose, &context, [this] { events.push_back("Close"); });
        QObject::connect(&socket, &S::OnConnect, &context, [this] { events.push_back("Connect"); });
        QObject::connect(&socket, &S::OnSOCKSConnect, &context,
                         [this] { events.push_back("SOCKSConnect"); });
        QObject::connect(&socket, &S::OnConnectionRequest, &context, [this](std::int32_t id) {
            events.push_back("ConnectionRequest");
            requests.push_back(id);
        });
        QObject::connect(&socket, &S::OnDataArrival, &context, [this](std::int32_t total) {
            events.push_back("DataArrival");
            arrivals.push_back(total);
        });
        // The signal passes description and cancelDisplay by pointer so that handlers may change
        // them; the recorder only reads them.
        QObject::connect(&socket, &S::OnError, &context,
                         [this](std::int16_t number, std::string* description, std::int32_t scode,
                                const std::string& source, const std::string& helpFile,
                                std::int32_t helpContext, bool* cancelDisplay) {
                             events.push_back("Error");
                             errors.push_back({number, *description, scode, source, helpFile,
                                               helpContext, *cancelDisplay});
                         });
        QObject::connect(&socket, &S::OnSendComplete, &context,
                         [this] { events.push_back("SendComplete"); });
        QObject::connect(&socket, &S::OnSendProgress, &context,
                         [this](std::int32_t sent, std::int32_t remaining) {
                             events.push_back("SendProgress");
                             progress.emplace_back(sent, remaining);
                         });
    }

    // Counts exact matches. For events {Connect, Error, Close}, Count("Close") is 1 and
    // Count("Clos") is 0.
    int Count(const std::string& name) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e == name ? 1 : 0;
        return n;
    }
    // Joins the log with commas, so {"SOCKSConnect","Connect"} becomes "SOCKSConnect,Connect"; an
    // empty log gives "".
    std::string Joined() const
    {
        std::string all;
        for (const auto& e : events)
            all += (all.empty() ? "" : ",") + e;
        return all;
    }
};

using lumo::test::EchoServer;
using lumo::test::ScriptedPeer;
using lumo::test::WaitUntil;

// A loopback port with nothing listening on it.
inline quint16 UnusedPort() { return lumo::test::FreePort(); }

} // namespace sockettest
