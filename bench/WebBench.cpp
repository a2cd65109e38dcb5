// The live view's costs: finding and encoding what changed in a full HD
// window, and the memory that viewers cost the program.

#include "CFrameEncoder.h"
#include "CViewerHub.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTcpSocket>
#include <QWebSocket>

#include "WebSocketListener.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A customer window at 1920 x 1080: header picture, two display rows, footer.
constexpr QRect kRow(0, 560, 1920, 260);

QImage Window() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 1920, 300);
    sky.setColorAt(0, QColor(240, 150, 40));
    sky.setColorAt(1, QColor(60, 20, 120));
    // A new QImage holds uninitialised pixels, so the three fills together have to cover all 1080
    // lines: 300 of header, 640 of panel and 140 of footer.
    p.fillRect(QRect(0, 0, 1920, 300), sky);
    p.fillRect(QRect(0, 300, 1920, 640), QColor(8, 24, 16));
    p.fillRect(QRect(0, 940, 1920, 140), Qt::black);
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(200);
    p.setFont(font);
    p.setPen(QColor(80, 255, 160));
    // Fills the upper display row only. The lower one, kRow, stays blank until PaintRow draws into
    // it.
    p.drawText(QRect(0, 300, 1920, 260), Qt::AlignVCenter, QStringLiteral("TOTAL  12.50"));
    return image;
}

void PaintRow(QImage& image, int step) {
    QPainter p(&image);
    // Wipes the letters of the previous step with the panel's own colour; without it successive
    // steps would pile up in the same image.
    p.fillRect(kRow, QColor(8, 24, 16));
    QFont font(QStringLiteral("Liberation Mono"));
    font.setPixelSize(200);
    p.setFont(font);
    p.setPen(QColor(80, 255, 160));
    const QString text = QStringLiteral("THANK YOU FOR SHOPPING WITH US  ");
    // The text has 32 characters and step wraps round at that length. Step 1 draws "HANK YOU ..."
    // and then the whole text again; even step 31, with one character left of the first copy,
    // still has 33 to draw, so the row does not run empty at the wrap.
    p.drawText(kRow, Qt::AlignVCenter, text.mid(step % text.size()) + text);
}

// One display row scrolls by one character: found, encoded, put in a message.
void BM_EncodeMarqueeFrame(benchmark::State& state) {
    QImage frames[2] = {Window(), Window()};
    PaintRow(frames[0], 0);
    PaintRow(frames[1], 1);
    CFrameEncoder encoder;
    // Gives the encoder its first picture outside the timed loop. The loop begins with frames[1],
    // so its first pass already measures a change and not a whole window.
    encoder.Update(frames[0]);
    const bool hinted = state.range(0) != 0;
    qint64 bytes = 0;
    int i = 0;
    for (auto _ : state) {
        const QByteArray message =
            encoder.Update(frames[++i % 2], hinted ? QRegion(kRow) : QRegion());
        // Summed over the run and divided by the iterations below, because the two directions of
        // the scroll step may give messages of different sizes.
        bytes += message.size();
        benchmark::DoNotOptimize(message.data());
    }
    state.counters["message_bytes"] =
        benchmark::Counter(double(bytes) / double(state.iterations()));
}
// Runs the same frames twice: 0 passes an empty region, 1 names the row that changed. The
// difference between the two is what the hint is worth.
BENCHMARK(BM_EncodeMarqueeFrame)->ArgName("hint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The encoder holds first; then the two sets of patches are applied in
// turn, as a viewer watches them.
void ApplyInTurn(benchmark::State& state, const QImage& first,
                 const QList<CFrameEncoder::Patch> (&patches)[2]) {
    CFrameEncoder encoder;
    QByteArray message;
    encoder.Apply(first.size(), {{first.rect(), first}}, &message);
    qint64 bytes = 0;
    int i = 0;
    for (auto _ : state) {
        encoder.Apply(first.size(), patches[++i % 2], &message);
        bytes += message.size();
        benchmark::DoNotOptimize(message.data());
    }
    state.counters["message_bytes"] =
        benchmark::Counter(double(bytes) / double(state.iterations()));
}

// What a viewer costs per step of a marquee: the display presents each cell
// of the row it scrolls, compared with what the picture holds, moved text
// found.
void BM_ApplyMarqueeRow(benchmark::State& state) {
    QImage frames[2] = {Window(), Window()};
    PaintRow(frames[0], 0);
    PaintRow(frames[1], 1);
    QList<CFrameEncoder::Patch> patches[2];
    for (int i = 0; i < 2; ++i)
        for (int x = 0; x < kRow.width(); x += 96) {
            const QRect cell(x, kRow.top(), 96, kRow.height());
            patches[i].append({cell, frames[i].copy(cell)});
        }
    ApplyInTurn(state, frames[0], patches);
}
BENCHMARK(BM_ApplyMarqueeRow)->Unit(benchmark::kMicrosecond);

// What a clock costs a viewer each second: the display presents two of its
// cells and the footer its time, of which a digit or two changed.
void BM_ApplyClockSecond(benchmark::State& state) {
    const QRect cells[] = {QRect(760, 300, 96, 230), QRect(856, 300, 96, 230),
                           QRect(1600, 1040, 300, 30)};
    QImage frames[2] = {Window(), Window()};
    for (int i = 0; i < 2; ++i) {
        QPainter p(&frames[i]);
        QFont font(QStringLiteral("Liberation Mono"));
        font.setPixelSize(200);
        p.setFont(font);
        p.setPen(QColor(80, 255, 160));
        p.fillRect(cells[0] | cells[1], QColor(8, 24, 16));
        p.drawText(cells[0] | cells[1], Qt::AlignCenter,
                   i ? QStringLiteral("4:") : QStringLiteral("5 "));
        font.setPixelSize(24);
        p.setFont(font);
        p.fillRect(cells[2], Qt::black);
        p.drawText(cells[2], Qt::AlignCenter,
                   i ? QStringLiteral("12:34:56") : QStringLiteral("12:34:57"));
    }
    QList<CFrameEncoder::Patch> patches[2];
    for (int i = 0; i < 2; ++i)
        for (const QRect& r : cells)
            patches[i].append(
                {r, frames[i].copy(r).convertToFormat(QImage::Format_ARGB32_Premultiplied)});
    ApplyInTurn(state, frames[0], patches);
}
BENCHMARK(BM_ApplyClockSecond)->Unit(benchmark::kMicrosecond);

// The whole window as one PNG message (a new viewer's first), by zlib level.
void BM_EncodeWholeFrame(benchmark::State& state) {
    QImage frame = Window();
    PaintRow(frame, 0);
    const int level = int(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray png = CFrameEncoder::Png(frame, level);
        bytes += png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["message_bytes"] =
        benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_EncodeWholeFrame)
    ->ArgName("level")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond);

// Reads this process's resident size from Linux's proc file system. A line such as "VmRSS:   20480
// kB" loses its six-character label and surrounding blanks, and the part before the next blank
// gives 20480. The result is -1 if the file can't be opened or has no such line.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Keeps the event loop turning for about ms milliseconds. The server and its clients share this
// thread, so a plain sleep would stop the connections as well. The deadline is checked between
// rounds, so a long round can overrun it.
void Spin(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Resident memory after a marquee ran with range(0) viewers, one of them
// never reading, above the same run with none. Both ends of every
// connection are in this process, so the figure is an upper bound.
void BM_ViewerMemory(benchmark::State& state) {
    const int viewers = int(state.range(0));
    for (auto _ : state) {
        CViewerHub hub;
        // The lambda holds hub by reference; hub is declared first and so is destroyed after the
        // server.
        WebSocketListener server([&](CWebSocket* socket) { hub.AddViewer(socket); });
        // Port 0 lets the system choose a free port, which the clients below ask for through
        // serverPort().
        server.listen(QHostAddress::LocalHost, 0);
        QImage frame = Window();
        hub.Present(frame);
        Spin(100);
        // Taken once the server listens and the first frame is presented, so that their memory is
        // not counted as the viewers'.
        const long before = ResidentKb();
        std::vector<std::unique_ptr<QWebSocket>> readers;
        // Leaves one place for the stuck viewer: 32 viewers are 31 readers and the stuck one, and
        // 0 viewers open nothing.
        for (int i = 0; i + 1 < viewers; ++i) {
            readers.push_back(std::make_unique<QWebSocket>());
            readers.back()->open(
                QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())));
        }
        QTcpSocket stuck;
        if (viewers > 0) {
            // With room for one byte, Qt stops taking data from the system, and nothing here reads
            // that byte. What the server sends then backs up on its side, which is the case to be
            // measured. The limit is set before connecting so that it holds from the start.
            stuck.setReadBufferSize(1);
            stuck.connectToHost(QHostAddress::LocalHost, server.serverPort());
            stuck.waitForConnected(5000);
            stuck.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n");
        }
        const QDeadlineTimer joined(10000);
        // Joining needs the event loop, for the handshakes too. After ten seconds the run goes on
        // with those who came, and viewers_joined shows how many there are at the end.
        while (hub.Count() < viewers && !joined.hasExpired())
            Spin(10);
        for (int step = 0; step < 300; ++step) {
            PaintRow(frame, step);
            hub.Present(frame, kRow);
            Spin(2);
        }
        // Gives the readers time to take what is still under way, so that the figure shows what
        // stays and not the last burst.
        Spin(200);
        state.counters["viewers_joined"] = hub.Count();
        state.counters["rss_above_start_mb"] = double(ResidentKb() - before) / 1024.0;
    }
}
// A single iteration, since memory freed by one round may stay with the process and would raise
// the starting point of the next.
BENCHMARK(BM_ViewerMemory)
    ->ArgName("viewers")
    ->Arg(0)
    ->Arg(32)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
