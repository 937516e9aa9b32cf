/*
 * Test helpers that poll a condition while driving the Qt event loop, probe loopback ports, and
 * make reproducible cut points and content from a seeded mt19937. They also read and write whole
 * files as raw bytes.
 */
#include "TestHelpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumo::test {
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // After the deadline the condition is checked once more, so one that became true during
        // the last wait still counts.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Explicitly delivers pending deleteLater events, so objects a test has let go are
        // destroyed while it waits.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

std::uint16_t FreePort()
{
    QTcpServer probe;
    // Port 0 lets the system pick a port. The probe closes on return, so the port is only likely
    // to stay free; the result is 0 when listening fails.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool Accepts(std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits at most 500 ms. abort drops the connection at once instead of closing it gracefully.
    bool ok = socket.waitForConnected(500);
    socket.abort();
    return ok;
}

std::vector<std::size_t> RandomCuts(std::size_t size, int pieces, std::uint32_t seed)
{
    std::vector<std::size_t> cuts;
    // With fewer than two bytes or pieces there is no cut, which means a single piece.
    if (size < 2 || pieces < 2)
        return cuts;
    std::mt19937 engine(seed);
    std::uniform_int_distribution<std::size_t> pick(1, size - 1);
    // Draws can repeat, so after sorting and dedup there are at most pieces-1 cuts. For example,
    // size 10 and pieces 4 might draw {7, 3, 7}, which becomes {3, 7}: three parts.
    for (int i = 0; i < pieces - 1; ++i)
        cuts.push_back(pick(engine));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& data)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // The stream state covers both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string MakeContent(std::size_t size, std::uint32_t seed)
{
    std::string data(size, '\0');
    std::mt19937 engine(seed);
    // Each engine output fills four bytes, low byte first: byte k gets bits 8k..8k+7. A size that
    // is not a multiple of 4 uses only the low bytes of the last value.
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t v = engine();
        for (std::size_t k = 0; k < 4 && i + k < size; ++k)
            data[i + k] = static_cast<char>(v >> (8 * k));
    }
    return data;
}

} // namespace lumo::test
