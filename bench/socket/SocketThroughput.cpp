// Receive throughput of ctlCSocket over loopback, read the way the HTTP control reads (all waiting
// bytes as a byte array on every arrival), next to a bare QTcpSocket doing readAll. A writer
// thread pushes the payload through a plain POSIX socket and closes.
#include "ctlCSocket.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// Measures how fast bytes can be received over loopback. Each iteration builds a Writer, whose
// thread accepts one connection, sends kPayload bytes and closes. A client socket then connects
// and runs a local QEventLoop until the stream ends, while its arrival handler adds up the bytes.
// Both benchmarks count arrivals over all iterations, so bytes_per_arrival shows how much each
// read took. main creates the QCoreApplication before any benchmark runs, because the Qt sockets
// and event loops need one.
constexpr std::size_t kPayload = 256u << 20; // 256 MiB per iteration

// Listens on 127.0.0.1, accepts one connection, writes kPayload bytes, closes.
class Writer {
public:
    // Binding to port 0 lets the system pick a free port, which getsockname then reports. The
    // sending thread starts before the constructor returns, and the backlog of 1 lets the client's
    // connect complete even before accept runs.
    Writer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            // Blocks until the benchmark's client connects; closing conn after the last send is
            // what lets the client see the end of the stream and leave its event loop.
            const int conn = ::accept(m_listen, nullptr, nullptr);
            std::vector<char> block(1 << 20, 'x');
            std::size_t left = kPayload;
            while (left > 0) {
                // send may write fewer bytes than asked, so left shrinks by what was actually sent
                // and the loop ends after exactly kPayload bytes; MSG_NOSIGNAL makes a vanished
                // peer an error return (n <= 0 stops the loop) instead of SIGPIPE.
                const ssize_t n = ::send(conn, block.data(), std::min(left, block.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                left -= static_cast<std::size_t>(n);
            }
            ::close(conn);
        });
    }
    ~Writer()
    {
        // Joins before closing m_listen because the thread uses it in accept; destruction
        // therefore waits for a client to have connected and the send loop to finish.
        m_thread.join();
        ::close(m_listen);
    }
    quint16 Port() const { return m_port; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

void BM_ctlCSocketReceive(benchmark::State& state)
{
    std::int64_t arrivals = 0;
    for (auto _ : state) {
        Writer writer;
        lumo::ctlCSocket socket;
        std::size_t received = 0;
        QEventLoop loop;
        // Each arrival takes every waiting byte as a byte array; the int argument is ignored.
        QObject::connect(&socket, &lumo::ctlCSocket::OnDataArrival, [&](std::int32_t) {
            lumo::Variant data;
            socket.GetData(data, lumo::ctlCSocket::vbArrayByte);
            received += data.ByteData().size();
            ++arrivals;
        });
        // Close and error both end the wait; an error before the whole payload shows up as a short
        // transfer below.
        QObject::connect(&socket, &lumo::ctlCSocket::OnClose, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &lumo::ctlCSocket::OnError, &loop, &QEventLoop::quit);
        socket.connect("127.0.0.1", writer.Port());
        loop.exec();
        if (received != kPayload)
            state.SkipWithError("short transfer");
    }
    // Throughput counts only whole payloads, e.g. 3 iterations give 768 MiB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
    // Example: 256 MiB over 4096 arrivals gives 65536 bytes per arrival; with no arrivals the
    // counter is 0 instead of a division by zero.
    state.counters["bytes_per_arrival"] =
        arrivals ? static_cast<double>(state.iterations() * kPayload) / arrivals : 0;
}
// Real time is used because the sending happens in another thread and in the kernel, not in this
// thread's CPU time.
BENCHMARK(BM_ctlCSocketReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QTcpSocketReadAll(benchmark::State& state)
{
    std::int64_t arrivals = 0;
    for (auto _ : state) {
        Writer writer;
        QTcpSocket socket;
        std::size_t received = 0;
        QEventLoop loop;
        QObject::connect(&socket, &QIODevice::readyRead, [&] {
            received += static_cast<std::size_t>(socket.readAll().size());
            ++arrivals;
        });
        // Only disconnected ends this loop.
        QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
        socket.connectToHost(QHostAddress::LocalHost, writer.Port());
        loop.exec();
        if (received != kPayload)
            state.SkipWithError("short transfer");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload));
    state.counters["bytes_per_arrival"] =
        arrivals ? static_cast<double>(state.iterations() * kPayload) / arrivals : 0;
}
BENCHMARK(BM_QTcpSocketReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the benchmark's own flags from argc/argv after Qt has seen them.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
