#include "../FrameMessage.h"
#include "../HubPicture.h"
#include "../WebSocketListener.h"
#include "CConfiguration.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CPDStatic.h"
#include "CProgram.h"
#include "CViewerHub.h"
#include "CWebServer.h"
#include "CWebSettings.h"
#include "CWindowCapture.h"
#include "GuiWait.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

// Looks at every third pixel in both directions and returns the matching part, from 0 to 1. A 300
// by 30 area gives 1000 samples, so 50 hits make 0.05. The area is cut to the image, and with
// nothing left the result is 0, not a division by zero.
double Share(const QImage& image, const QRect& area, const QColor& color) {
    int hits = 0, all = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3, ++all)
            hits += image.pixelColor(x, y) == color;
    return all ? double(hits) / all : 0.0;
}

// Device pixels, as the hub keeps them.
QImage Plain(QImage image) {
    // QImage equality also requires the same format, so both sides of a comparison are brought to
    // RGB32 first.
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

// On a scaled screen the shots get names of their own.
QString ShotPath(QString name) {
    const qreal ratio = qApp->devicePixelRatio();
    // At a ratio of 1.5, "capture-footer.png" becomes "capture-footer-x1.5.png".
    if (ratio > 1)
        name.replace(".png", QStringLiteral("-x%1.png").arg(ratio));
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// GET /display.png on loopback with a plain socket, from any thread; the
// picture's size, or an empty one when the answer is no PNG.
QSize FetchPng(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits each receive to ten seconds, so a server that stays silent gives a failed fetch and
    // does not block the polling thread for good.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const QByteArray request = "GET /display.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // With MSG_NOSIGNAL a connection closed by the server gives an error here; otherwise
        // SIGPIPE could end the whole test process.
        if (::send(fd, request.constData(), request.size(), MSG_NOSIGNAL) == request.size()) {
            char buffer[65536];
            // Reads until the server closes the connection, or until an error or the timeout. The
            // length given in the header is not used.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, n);
        }
    }
    ::close(fd);
    // Without a blank line indexOf gives -1 and body is 3, while a header that ends at 120 gives
    // 124. Hence the test for less than 4.
    const qsizetype body = answer.indexOf("\r\n\r\n") + 4;
    if (body < 4 || !answer.startsWith("HTTP/1.1 200") ||
        answer.mid(body, 8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return {};
    // If the data cannot be decoded the image stays null and its size is empty, so a damaged
    // picture also differs from the window's size.
    QImage png;
    png.loadFromData(answer.mid(body), "PNG");
    return png.size();
}

// The customer window, running, with the live view's capture attached as the
// program attaches it.
class WindowCapture : public ::testing::Test {
protected:
    void Start(const std::function<void(CPDProperties&)>& settings, int webPort = 0) {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        CPDProperties props;
        props.SetPort(probe.serverPort());
        probe.close();
        props.SetFontColor(0x0000FFFF); // yellow
        props.SetFooterMode(0);
        settings(props);
        ASSERT_TRUE(props.Save());
        m_program = std::make_unique<CProgram>();
        m_window = &m_program->Window();
        if (webPort) {
            CWebSettings web;
            web.m_nPort = webPort;
            m_program->SetWebSettings(web);
        }
        m_program->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
        if (webPort)
            return; // the program's own capture
        CPDDlg* window = m_window;
        m_capture = std::make_unique<CWindowCapture>(*window, m_hub);
        m_capture->SetDisplay(window->GetDisplay());
        m_capture->SetCover([window]() -> QWidget* {
            QWidget* view = window->GetSaverBrowser().GetWindow();
            return window->IsSaverShowing() && view ? view->parentWidget() : nullptr;
        });
        m_capture->SetPage([window]() -> QWidget* {
            QWidget* view = window->GetFooterBrowser().GetWindow();
            return !window->IsSaverShowing() && view ? view->parentWidget() : nullptr;
        });
        window->GetDisplay()->SetOnPresented(
            [this](const QRegion& dirty) { m_capture->DisplayPresented(dirty); });
    }
    void TearDown() override {
        if (m_window && m_capture)
            m_window->GetDisplay()->SetOnPresented(nullptr);
        m_capture.reset();
        m_program.reset();
        m_window = nullptr;
        CConfiguration::SetPathOverride(m_previous);
    }
    void Send(const char* text) { Send(QByteArray(text)); }
    void Send(const QByteArray& bytes) {
        m_window->OnBytesReceived(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                  static_cast<int>(bytes.size()));
    }
    QString Page(const char* name, const char* color) {
        const QString path = m_dir.filePath(name);
        QFile html(path);
        EXPECT_TRUE(html.open(QIODevice::WriteOnly));
        html.write(QByteArray("<html><body style='margin:0;background:") + color +
                   "'><h1>SALE</h1></body></html>");
        return path;
    }
    // The window as the screen shows it, at device pixels.
    QImage Screen() const {
        return Plain(
            QGuiApplication::primaryScreen()
                ->grabWindow(0, m_window->x(), m_window->y(), m_window->width(), m_window->height())
                .toImage());
    }
    QSize DeviceSize() const { return m_window->size() * m_window->devicePixelRatioF(); }
    void Save(const QString& name) { HubPicture(m_hub).save(ShotPath(name)); }

    QTemporaryDir m_dir;
    QString m_previous;
    // Declared before the program and the capture, so it is destroyed after them; the capture
    // holds a reference to it.
    CViewerHub m_hub;
    std::unique_ptr<CProgram> m_program;
    CPDDlg* m_window = nullptr;
    std::unique_ptr<CWindowCapture> m_capture;
};

} // namespace

// The header, the display and the footer clock come out at the screen's
// device pixels, exactly, each only when it changed: no poll.
TEST_F(WindowCapture, FollowsTheWindowExactlyOnlyWhenItChanges) {
    Start([](CPDProperties& p) { p.SetFooterMode(1); }); // the clock
    m_capture->SetViewers(true);
    // No events have run since SetViewers, so the first full picture must already be in the hub.
    ASSERT_EQ(HubPicture(m_hub).size(), DeviceSize());
    EXPECT_TRUE(WaitFor([&] { return HubPicture(m_hub) == Plain(m_window->grab().toImage()); }));
    const QRect display(m_window->GetDisplay()->mapTo(m_window, QPoint(0, 0)),
                        m_window->GetDisplay()->size());
    const qreal ratio = m_window->devicePixelRatioF();
    // The hub counts device pixels: a display at (0, 60) of 800 by 400 lies at (0, 120) with 1600
    // by 800 at a ratio of 2.
    const QRect displayPixels(display.topLeft() * ratio, display.size() * ratio);
    const QImage banner = HubPicture(m_hub).copy(displayPixels);
    Send("HELLO");
    ASSERT_TRUE(WaitFor([&] { return HubPicture(m_hub).copy(displayPixels) != banner; }));
    // Screen and hub are updated at different moments, so the comparison is repeated until both
    // agree.
    EXPECT_TRUE(WaitFor([&] { return HubPicture(m_hub) == Screen(); }))
        << "the capture is not the screen, pixel for pixel";
    EXPECT_GT(Share(HubPicture(m_hub), displayPixels, QColor(255, 255, 0)), 0.0);
    Save("capture-display.png");

    // Nothing but the clock changes: a frame a second, and no page is looked at.
    const qint64 before = m_capture->Captures();
    // The condition is never true, so this simply runs the event loop for three seconds.
    WaitFor([] { return false; }, 3000);
    const qint64 frames = m_capture->Captures() - before;
    // About three clock frames are expected in that time; the bounds of 1 and 6 leave room for
    // timing. No page is shown, so the number of page polls must be exactly 0.
    EXPECT_GE(frames, 1) << "the clock's repaints were not followed";
    EXPECT_LE(frames, 6) << "captures without changes";
    EXPECT_EQ(m_capture->PagePolls(), 0);
    EXPECT_TRUE(WaitFor([&] { return HubPicture(m_hub) == Screen(); }));

    // Off, everything is forgotten.
    m_capture->SetViewers(false);
    EXPECT_FALSE(m_capture->IsActive());
    EXPECT_TRUE(HubPicture(m_hub).isNull());
}

// A footer page is drawn by the web engine; what the capture gets is what
// the screen shows, and while the page stays still it is looked at less.
TEST_F(WindowCapture, TheFooterPageComesOutAndAStillPageIsLookedAtLess) {
    const QString page = Page("footer.html", "#ff00ff");
    Start([&](CPDProperties& p) {
        p.SetFooterMode(3);
        p.SetFooterSource(page);
    });
    const QColor magenta(255, 0, 255);
    m_capture->SetViewers(true);
    // Waits for the screen first, with a longer limit for the web engine to start. A page that
    // never loaded is thus told apart from one that the capture missed.
    ASSERT_TRUE(WaitFor(
        [&] { return Share(Screen(), QRect(QPoint(), DeviceSize()), magenta) > 0.05; }, 30000))
        << "the footer page never showed on the screen";
    EXPECT_TRUE(WaitFor([&] {
        return Share(HubPicture(m_hub), QRect(QPoint(), DeviceSize()), magenta) > 0.05;
    })) << "the footer page is on the screen but not in the capture";
    // Pixel for pixel what the screen shows, once both have settled.
    EXPECT_TRUE(WaitFor([&] { return HubPicture(m_hub) == Screen(); }));
    Save("capture-footer.png");
    // Lets the polling slow down before it is counted. Two to six polls in the next three seconds
    // mean one every 0.5 to 1.5 seconds.
    WaitFor([] { return false; }, 2000);
    const qint64 before = m_capture->PagePolls();
    WaitFor([] { return false; }, 3000);
    const qint64 polls = m_capture->PagePolls() - before;
    EXPECT_GE(polls, 2) << "a shown page is not looked at";
    EXPECT_LE(polls, 6) << "a still page is looked at as often as a moving one";
}

TEST_F(WindowCapture, TheScreenSaverComesOutWhileItCoversTheWindow) {
    const QString page = Page("saver.html", "#00ff00");
    Start([&](CPDProperties& p) {
        p.SetSaverEnabled(true);
        p.SetSaverSeconds(1);
        p.SetSaverFile(page);
    });
    m_capture->SetViewers(true);
    const QColor green(0, 255, 0);
    ASSERT_TRUE(WaitFor([&] { return m_window->IsSaverShowing(); }, 30000));
    EXPECT_TRUE(WaitFor(
        [&] {
            const QImage picture = HubPicture(m_hub);
            // More than half is asked, not all, because the page's heading is not green.
            return Share(picture, picture.rect(), green) > 0.5;
        },
        30000))
        << "the saver's page never came out in the capture";
    Save("capture-saver.png");
    Send("\x1F"); // input ends the saver
    // Both must hold in the same pass: the saver has ended and no sampled pixel of its page is
    // left in the hub.
    EXPECT_TRUE(WaitFor([&] {
        const QImage picture = HubPicture(m_hub);
        return !m_window->IsSaverShowing() && Share(picture, picture.rect(), green) == 0.0;
    }));
}

// A viewer of the display's cells as they change in every way the command
// set moves them: a row written anew one cell along, either way, rows moved
// up, cells blanked. Cells the live view has seen elsewhere go as copies of
// them; after every change the viewer's canvas is the window on the screen,
// pixel for pixel.
TEST_F(WindowCapture, AViewerFollowsCellsThatMoveExactly) {
    Start([](CPDProperties&) {});
    WebSocketListener server([this](CWebSocket* socket) { m_hub.AddViewer(socket); });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    m_capture->SetViewers(true);
    QWebSocket viewer;
    QImage canvas;
    QList<QImage> kept;
    int messages = 0, copies = 0;
    bool broken = false;
    QObject::connect(&viewer, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) {
        FrameMessage frame;
        if (!frame.Parse(m)) {
            broken = true;
            return;
        }
        ++messages;
        copies +=
            static_cast<int>(std::count(frame.pictures.begin(), frame.pictures.end(), QImage()));
        frame.PaintOver(canvas, &kept);
    });
    viewer.open(QUrl(server.Url()));
    ASSERT_TRUE(WaitFor([&] { return messages > 0; }));
    const QString row = QStringLiteral("WELCOME TO TAVERO 12");
    Send("\x14"); // no cursor bar
    for (int step = 0; step < 14; ++step) {
        const int along = step < 7 ? step : 14 - step; // one way, then back
        const QString text = row.mid(along) + row.left(along);
        QByteArray bytes("\x10");
        bytes += char(0);
        bytes += text.toLatin1();
        if (step == 5 || step == 11)
            bytes += "\x0a\x0dTOTAL 12.50"; // the rows move up
        if (step == 9)
            bytes += "\x10\x03    "; // blanks
        const QImage before = HubPicture(m_hub);
        Send(bytes);
        ASSERT_TRUE(WaitFor([&] { return HubPicture(m_hub) != before; })) << "step " << step;
        ASSERT_TRUE(WaitFor([&] {
            const QImage picture = HubPicture(m_hub);
            return canvas == picture && picture == Screen();
        })) << "step "
            << step;
    }
    EXPECT_FALSE(broken);
    EXPECT_GT(copies, 14 * 10) << "cells seen before were not sent as copies";
    HubPicture(m_hub).save(ShotPath("capture-cells.png"));
}

// A program fetching /display.png in a loop: every answer is the window's
// pixels, and the window's thread is never held up by it while the marquee
// runs. Stalls are ticks of a 10 ms timer late by more than 50 ms, summed; the
// same is measured without fetching first, so a busy machine counts in both.
TEST_F(WindowCapture, TheWindowKeepsPresentingWhileDisplayPngIsFetched) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    Start([](CPDProperties&) {}, port);
    ASSERT_NE(m_window->GetDisplay(), nullptr);
    Send("\x05WELCOME TO TAVERO\x0d"); // the upper marquee, 5 frames a second
    // Runs the event loop until running turns false, for at most 60 seconds. Returns the stalled
    // part of that time and stores the number of display frames presented meanwhile in frames.
    auto stalled = [&](const std::function<bool()>& running, qint64& frames) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, stall = 0;
        const std::uint64_t first = m_window->GetDisplay()->Surface().FrameCount();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Ticks are due 10 ms apart, so a gap above 60 ms is more than 50 late. A gap of 100
            // adds 90, a gap of 55 adds nothing.
            if (now - last > 60)
                stall += now - last - 10;
            last = now;
        });
        tick.start(10);
        WaitFor([&] { return !running(); }, 60000);
        frames = qint64(m_window->GetDisplay()->Surface().FrameCount() - first);
        // The lower limit of 1 prevents a division by zero when the clock has not advanced.
        return double(stall) / double(std::max<qint64>(1, clock.elapsed()));
    };
    QElapsedTimer idle;
    idle.start();
    qint64 idleFrames = 0;
    const double idleStall = stalled([&] { return idle.elapsed() < 4000; }, idleFrames);

    // The poller writes these while the window's thread reads them, hence atomics. The expected
    // size is read beforehand, so the poller does not touch the window.
    std::atomic<bool> done{false};
    std::atomic<int> fetched{0}, wrong{0};
    const QSize expected = DeviceSize();
    std::thread poller([&] {
        // Forty fetches with 100 ms pauses take at least four seconds, about as long as the idle
        // measurement or longer.
        for (int i = 0; i < 40; ++i) {
            const QSize size = FetchPng(port);
            ++fetched;
            if (size != expected)
                ++wrong;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // 10 a second
        }
        // Set last, as it ends the measuring loop on the window's thread.
        done = true;
    });
    qint64 frames = 0;
    const double stall = stalled([&] { return !done; }, frames);
    // The thread refers to locals of this test, so it has to end before they do and before the
    // counters are compared.
    poller.join();
    EXPECT_EQ(fetched, 40);
    EXPECT_EQ(wrong, 0) << "answers that were not the window's pixels";
    // The allowance is an absolute share of the time: with 0.02 when idle, anything below 0.27
    // passes.
    EXPECT_LT(stall, idleStall + 0.25)
        << "the window's thread stalled " << stall * 100 << " % of the time (without fetching "
        << idleStall * 100 << " %)";
    EXPECT_GT(frames, 0) << "the marquee stopped while fetching";
    std::printf("stalled %.1f %% fetching, %.1f %% not; %lld / %lld marquee frames\n", stall * 100,
                idleStall * 100, static_cast<long long>(frames),
                static_cast<long long>(idleFrames));
}
