// From a byte written by a TCP client, or by a writer of the virtual serial
// port, to its cell painted in the back buffer, through the real input and a
// surface that paints on the event loop.

#include "BenchDisplay.h"
#include "CDataSource.h"
#include "CInputPath.h"
#include "CVirtualPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 2000;
constexpr int kWaitMs = 2000;       // per sample, before it counts as lost
constexpr qint64 kLimitMs = 120000; // the whole run

// Shared between the writer thread and the code that presents; lock guards both count and last.
// The writer compares count with an earlier value, so a present is not missed when it comes before
// the wait starts.
struct Presents {
    std::mutex lock;
    std::condition_variable changed;
    long count = 0;
    Clock::time_point last;
};

// Writes one byte at a time to fd (then closes it), each after the previous
// one was painted, with a short irregular pause between, and returns the
// delays in milliseconds.
std::vector<double> RunWriter(int fd, Presents& presents, std::atomic<bool>& failed) {
    std::vector<double> delays;
    // Let the input take the writer and paint what that caused.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A fixed seed gives the same sequence of pauses in every run.
    unsigned seed = 7;
    for (int i = 0; i < kSamples && !failed; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The pause is 500 to 2999 microseconds, as the remainder is at most 2499.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (seed >> 16) % 2500));
        long before = 0;
        {
            // The count has to be read before the write: a present that follows at once would
            // otherwise be taken for an old one, and the wait would run into its timeout.
            std::lock_guard guard(presents.lock);
            before = presents.count;
        }
        const char byte = static_cast<char>('A' + i % 26);
        const auto sent = Clock::now();
        if (::write(fd, &byte, 1) != 1) {
            failed = true;
            break;
        }
        std::unique_lock guard(presents.lock);
        // The wait releases the lock, which lets the presenter update the count; on return it is
        // held again, so last can be read below.
        if (!presents.changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                       [&] { return presents.count > before; })) {
            failed = true;
            break;
        }
        delays.push_back(std::chrono::duration<double, std::milli>(presents.last - sent).count());
    }
    ::close(fd);
    return delays;
}

// On success RunWriter takes over the socket and closes it; only a failed connect is cleaned up
// here.
std::vector<double> RunClient(quint16 port, Presents& presents, std::atomic<bool>& failed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        failed = true;
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    // Without this, Nagle's algorithm could hold a byte back until the previous one is
    // acknowledged, and that delay would be measured too.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return RunWriter(fd, presents, failed);
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Runs writer on a thread of its own while the event loop serves the input,
// and reports the delays from a byte written to its cell painted.
void MeasureByteToPaint(benchmark::State& state, BenchDisplay& display,
                        const std::function<std::vector<double>(std::atomic<bool>&)>& writer) {
    std::vector<double> delays;
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        std::atomic<bool> done{false};
        std::thread client([&] {
            delays = writer(failed);
            done = true;
        });
        QElapsedTimer limit;
        limit.start();
        while (!done && limit.elapsed() < kLimitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Setting failed on a timeout also ends the writer's loop, so the join returns: a writer
        // still waiting for a present gives up after kWaitMs at the latest.
        failed = failed || !done;
        client.join();
        if (failed) {
            state.SkipWithError("a byte was never painted");
            return;
        }
    }
    state.counters["samples"] = static_cast<double>(delays.size());
    state.counters["p50_ms"] = Percentile(delays, 0.50);
    state.counters["p99_ms"] = Percentile(delays, 0.99);
    state.counters["max_ms"] = Percentile(delays, 1.0);
    display.surface.SetPresenter(nullptr);
}

// The time and the count change under one lock, so the writer never sees a new count with an old
// time. The region is ignored: every present counts, whatever it covers.
void CountPresents(BenchDisplay& display, Presents& presents) {
    display.surface.SetPresenter([&presents](const QRegion&) {
        std::lock_guard guard(presents.lock);
        presents.last = Clock::now();
        ++presents.count;
        presents.changed.notify_all();
    });
}

// The server is declared after the display and presents that its callbacks reach, so it is
// destroyed first.
void BM_TcpByteToPaint(benchmark::State& state) {
    const int commandSet = static_cast<int>(state.range(0));
    BenchDisplay display(commandSet, true);
    Presents presents;
    CountPresents(display, presents);

    CDataSource server;
    server.SetOnClientConnected([&] { display.pd->ResetInput(); });
    server.SetOnBytesReceived(
        [&](const std::uint8_t* bytes, int count) { display.pd->ProcessInput(bytes, count); });
    // Port 0 lets the system pick a free port, which the client then asks the server for.
    if (!server.Listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    // Capturing locals by reference works because MeasureByteToPaint joins the writer thread
    // before it returns.
    MeasureByteToPaint(state, display, [&](std::atomic<bool>& failed) {
        return RunClient(server.GetServerPort(), presents, failed);
    });
}

void BM_VirtualPortByteToPaint(benchmark::State& state) {
    const int commandSet = static_cast<int>(state.range(0));
    BenchDisplay display(commandSet, true);
    Presents presents;
    CountPresents(display, presents);

    CInputPath path;
    path.SetOnReset([&] { display.pd->ResetInput(); });
    path.SetOnBytes(
        [&](const std::uint8_t* bytes, int count) { display.pd->ProcessInput(bytes, count); });
    // The link lives in a temporary directory of its own, so runs side by side do not collide on
    // its name. port is declared later and is gone before the directory is removed.
    QTemporaryDir dir;
    const QString link = dir.filePath("pole");
    CVirtualPort port(path);
    if (!port.Open(link)) {
        state.SkipWithError("cannot create the virtual serial port");
        return;
    }
    MeasureByteToPaint(state, display, [&](std::atomic<bool>& failed) {
        // O_NOCTTY keeps the opened terminal from becoming the controlling terminal of this
        // process.
        const int fd = ::open(QFile::encodeName(link).constData(), O_WRONLY | O_NOCTTY);
        if (fd < 0) {
            failed = true;
            return std::vector<double>();
        }
        return RunWriter(fd, presents, failed);
    });
}

} // namespace

// One iteration already writes kSamples bytes, so the library must not repeat it. Real time is
// used because the run consists mostly of waiting, which CPU time would leave out.
BENCHMARK(BM_TcpByteToPaint)->ArgName("set")->Arg(0)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VirtualPortByteToPaint)->ArgName("set")->Arg(0)->Iterations(1)->UseRealTime();
