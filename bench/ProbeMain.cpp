// tavero-probe: looks at a program on the X display from outside, for the
// measuring scripts and the load tests; also writes their settings files.
//
//   settings FILE [--port N] [--command-set N] [--rows R] [--columns C]
//            [--footer-mode N] [--hide-header 0|1] [--header PICTURE]
//            [--font-color RRGGBB] [--font-back RRGGBB] [--display-back RRGGBB]
//            [--clock-color RRGGBB] [--footer-source PATH] [--saver-enabled 0|1]
//            [--saver-seconds N] [--saver-file PATH] [--hide-pointer 0|1]
//            [--hide-pointer-seconds N] [--x N] [--y N] [--width N] [--height N]
//   shot PNG                         the whole screen
//   count PNG RRGGBB [X Y W H]       pixels of exactly that colour
//   same PNG PNG RRGGBB [X Y W H]    exit 0 when both show that colour at the
//                                    same pixels (all but 1 %: the window
//                                    system's text rendering may shade a few
//                                    glyph edges a level apart), and at some
//   firstframe TIMEOUT_MS PROGRAM [ARGS...]
//            starts PROGRAM, prints the milliseconds until the screen first
//            changes, then ends it
//   messagebox TEXT                  shows TEXT in a warning box captioned
//                                    Tavero, as the program shows its messages
//   differ PNG PNG X Y W H           prints how many pixels of that area
//                                    differ; exit 0 when none
//   ticks SECONDS X Y W H [POLL_MS]  prints the wall-clock millisecond (since
//                                    the epoch) of every change of that
//                                    area, one a line; looks every POLL_MS
//                                    (10 unless given)
//   viewers COUNT URL SECONDS [STALLED [SHARE]]
//            keeps COUNT live-view WebSockets open on URL for SECONDS,
//            reading everything, and STALLED more that never read; prints
//            the bytes read. With SHARE, at most SHARE of them come from
//            one loopback address (127.0.0.2 on), as the server admits
//            only a share of its viewers from each

#include "CConfiguration.h"
#include "CPDProperties.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int Usage() {
    std::fputs("usage: tavero-probe settings|shot|count|same|firstframe|ticks ... "
               "(see the source)\n",
               stderr);
    return 2;
}

// RRGGBB as written by people, to the settings file's red-low value.
std::uint32_t ColorRef(const QString& rgb) {
    const std::uint32_t v = rgb.toUInt(nullptr, 16);
    return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

QRgb Rgb(const QString& rgb) {
    return 0xFF000000u | rgb.toUInt(nullptr, 16);
}

int WriteSettings(const QStringList& args) {
    if (args.isEmpty())
        return Usage();
    CConfiguration::SetPathOverride(args[0]);
    CPDProperties props;
    props.Load();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& key = args[i];
        const QString& value = args[i + 1];
        const qsizetype place = QStringList{"--x", "--y", "--width", "--height"}.indexOf(key);
        if (place >= 0) {
            int values[4] = {};
            props.GetPlacement(values[0], values[1], values[2], values[3]);
            values[place] = value.toInt();
            props.SetPlacement(values[0], values[1], values[2], values[3]);
        } else if (key == "--port")
            props.SetPort(value.toInt());
        else if (key == "--command-set")
            props.SetCommandSetNumber(value.toInt());
        else if (key == "--rows")
            props.SetRows(value.toInt());
        else if (key == "--columns")
            props.SetColumns(value.toInt());
        else if (key == "--footer-mode")
            props.SetFooterMode(value.toInt());
        else if (key == "--hide-header")
            props.SetHideHeader(value.toInt() != 0);
        else if (key == "--header")
            props.SetHeaderFile(value);
        else if (key == "--font-color")
            props.SetFontColor(ColorRef(value));
        else if (key == "--font-back")
            props.SetFontBackColor(ColorRef(value));
        else if (key == "--display-back")
            props.SetDisplayBackColor(ColorRef(value));
        else if (key == "--clock-color")
            props.SetClockColor(ColorRef(value));
        else if (key == "--footer-source")
            props.SetFooterSource(value);
        else if (key == "--saver-enabled")
            props.SetSaverEnabled(value.toInt() != 0);
        else if (key == "--saver-seconds")
            props.SetSaverSeconds(value.toInt());
        else if (key == "--saver-file")
            props.SetSaverFile(value);
        else if (key == "--hide-pointer")
            props.SetHidePointer(value.toInt() != 0);
        else if (key == "--hide-pointer-seconds")
            props.SetHidePointerSeconds(value.toInt());
        else
            return Usage();
    }
    return props.Save() ? 0 : 1;
}

QImage Grab(int x = 0, int y = 0, int w = -1, int h = -1) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, x, y, w, h)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int CountColor(const QImage& image, QRgb color, const QRect& area) {
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            count += (line[x] | 0xFF000000u) == color;
    }
    return count;
}

int Count(const QStringList& args) {
    if (args.size() != 2 && args.size() != 6)
        return Usage();
    const QImage image = QImage(args[0]).convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return 2;
    QRect area = image.rect();
    if (args.size() == 6)
        area = QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt());
    std::printf("%d\n", CountColor(image, Rgb(args[1]), area));
    return 0;
}

int Same(const QStringList& args) {
    if (args.size() != 3 && args.size() != 7)
        return Usage();
    const QImage a = QImage(args[0]).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 2;
    const QRgb color = Rgb(args[2]);
    QRect area = a.rect();
    if (args.size() == 7)
        area = QRect(args[3].toInt(), args[4].toInt(), args[5].toInt(), args[6].toInt())
                   .intersected(a.rect());
    int inA = 0;
    int differ = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool pa = (la[x] | 0xFF000000u) == color;
            const bool pb = (lb[x] | 0xFF000000u) == color;
            inA += pa;
            differ += pa != pb;
        }
    }
    std::printf("%d pixels, %d differ\n", inA, differ);
    return inA > 0 && differ * 100 <= inA ? 0 : 1;
}

int Differ(const QStringList& args) {
    if (args.size() != 6)
        return Usage();
    const QImage a = QImage(args[0]).convertToFormat(QImage::Format_RGB32);
    const QImage b = QImage(args[1]).convertToFormat(QImage::Format_RGB32);
    const QRect area = QRect(args[2].toInt(), args[3].toInt(), args[4].toInt(), args[5].toInt())
                           .intersected(a.rect());
    if (a.isNull() || b.isNull() || a.size() != b.size() || area.isEmpty())
        return 2;
    int differ = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    std::printf("%d pixels differ\n", differ);
    return differ == 0 ? 0 : 1;
}

// Thin strips across the screen: cheap to grab, and every layout of the
// window crosses some of them with its header, display or footer.
QImage GrabStrips() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage strips(screen.width(), 8, QImage::Format_RGB32);
    for (int i = 0; i < 8; ++i) {
        const QImage row = Grab(0, screen.height() * (2 * i + 1) / 16, screen.width(), 1);
        std::memcpy(strips.scanLine(i), row.constScanLine(0),
                    static_cast<std::size_t>(std::min(row.width(), strips.width())) * 4);
    }
    return strips;
}

int FirstFrame(const QStringList& args) {
    if (args.size() < 2)
        return Usage();
    const int timeoutMs = args[0].toInt();
    const QImage before = GrabStrips();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    program.start(args[1], args.mid(2));
    if (!program.waitForStarted(5000))
        return 1;
    qint64 shown = -1;
    while (timer.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        if (GrabStrips() != before) {
            shown = timer.elapsed();
            break;
        }
        QThread::msleep(2);
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(2000);
    }
    if (shown < 0)
        return 1;
    std::printf("%lld\n", static_cast<long long>(shown));
    return 0;
}

int Ticks(const QStringList& args) {
    if (args.size() != 5 && args.size() != 6)
        return Usage();
    const double seconds = args[0].toDouble();
    const unsigned long pollMs = args.size() == 6 ? args[5].toULong() : 10;
    const QRect area(args[1].toInt(), args[2].toInt(), args[3].toInt(), args[4].toInt());
    QElapsedTimer timer;
    timer.start();
    QImage last = Grab(area.x(), area.y(), area.width(), area.height());
    while (timer.elapsed() < static_cast<qint64>(seconds * 1000)) {
        QThread::msleep(pollMs);
        const QImage now = Grab(area.x(), area.y(), area.width(), area.height());
        if (now != last) {
            std::printf("%lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
            last = now;
        }
    }
    return 0;
}

QByteArray Handshake(const QUrl& url) {
    return "GET / HTTP/1.1\r\nHost: " + url.authority().toLatin1() +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// A live-view viewer on a socket bound to a source address of its own: the
// handshake by hand, then every frame read and dropped and every ping
// answered, as a browser does.
class RawViewer {
public:
    RawViewer(const QHostAddress& from, const QUrl& url, qint64& read) : m_read(read) {
        m_socket.bind(from);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { OnReadable(); });
        m_socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
        m_socket.write(Handshake(url));
    }

private:
    void OnReadable() {
        m_buffer += m_socket.readAll();
        if (!m_open) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_open = true;
            m_buffer.remove(0, end + 4);
        }
        const auto* p = reinterpret_cast<const uchar*>(m_buffer.constData());
        qsizetype at = 0;
        for (;;) {
            const qsizetype left = m_buffer.size() - at;
            if (left < 2)
                break;
            qint64 length = p[at + 1] & 0x7F;
            qsizetype head = 2;
            if (length == 126 && left >= 4) {
                length = qFromBigEndian<quint16>(p + at + 2);
                head = 4;
            } else if (length == 127 && left >= 10) {
                length = static_cast<qint64>(qFromBigEndian<quint64>(p + at + 2));
                head = 10;
            } else if (length >= 126) {
                break;
            }
            if (left < head + length)
                break;
            if ((p[at] & 0x0F) == 0x9 && length <= 125) {
                // A pong, masked with a key of zeros as a client must mask.
                QByteArray pong("\x8A");
                pong += static_cast<char>(0x80 | length);
                pong += QByteArray(4, '\0');
                pong += m_buffer.mid(at + head, length);
                m_socket.write(pong);
            }
            m_read += length;
            at += head + length;
        }
        m_buffer.remove(0, at);
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_open = false;
    qint64& m_read;
};

int Viewers(const QStringList& args) {
    if (args.size() < 3 || args.size() > 5)
        return Usage();
    const int count = args[0].toInt();
    const QUrl url(args[1]);
    const int stalled = args.size() >= 4 ? args[3].toInt() : 0;
    const int share = args.size() == 5 ? std::max(1, args[4].toInt()) : 0;
    // The source address of the n-th viewer, when they are spread.
    const auto from = [share](int n) { return QHostAddress((127u << 24) + 2u + n / share); };
    qint64 read = 0;
    std::vector<std::unique_ptr<QWebSocket>> readers;
    std::vector<std::unique_ptr<RawViewer>> spread;
    for (int i = 0; i < count; ++i) {
        if (share) {
            spread.push_back(std::make_unique<RawViewer>(from(i), url, read));
            continue;
        }
        readers.push_back(std::make_unique<QWebSocket>());
        QObject::connect(readers.back().get(), &QWebSocket::binaryMessageReceived,
                         [&read](const QByteArray& message) { read += message.size(); });
        readers.back()->open(url);
    }
    // A viewer that never reads: the handshake, then nothing taken from the
    // socket, so the server's sends back up to it.
    std::vector<std::unique_ptr<QTcpSocket>> stalls;
    for (int i = 0; i < stalled; ++i) {
        stalls.push_back(std::make_unique<QTcpSocket>());
        if (share)
            stalls.back()->bind(from(count + i));
        stalls.back()->setReadBufferSize(1);
        stalls.back()->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
        stalls.back()->write(Handshake(url));
    }
    QTimer::singleShot(static_cast<int>(args[2].toDouble() * 1000), qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    std::printf("%lld\n", static_cast<long long>(read));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty())
        return Usage();
    const QString command = args.takeFirst();
    // Settings and pictures need no window system.
    const bool screen = command == "shot" || command == "firstframe" || command == "ticks" ||
                        command == "messagebox";
    if (!screen && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (command == "settings")
        return WriteSettings(args);
    if (command == "count")
        return Count(args);
    if (command == "same")
        return Same(args);
    if (command == "shot")
        return args.size() == 1 && Grab().save(args[0], "PNG") ? 0 : 1;
    if (command == "firstframe")
        return FirstFrame(args);
    if (command == "ticks")
        return Ticks(args);
    if (command == "messagebox" && args.size() == 1) {
        QMessageBox::warning(nullptr, QStringLiteral("Tavero"), args[0]);
        return 0;
    }
    if (command == "differ")
        return Differ(args);
    if (command == "viewers")
        return Viewers(args);
    return Usage();
}
