#include "CViewerHub.h"
#include "EventLoopWait.h"
#include "FrameMessage.h"
#include "HubPicture.h"
#include "WebLimits.h"
#include "WebSocketListener.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>

#include "TestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A hub behind a real WebSocket server on loopback.
class WebViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        hub.SetOnEvent([this](const QString& source, const QString& what) {
            events.append(what + ' ' + source);
        });
        hub.SetOnCountChanged([this](int count) { counts.append(count); });
    }
    QUrl Url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(server.serverPort())); }

    CViewerHub hub;
    QPointer<CWebSocket> last; // the server's end of the newest viewer
    WebSocketListener server{[this](CWebSocket* socket) {
        last = socket;
        hub.AddViewer(socket);
    }};
    QStringList events;
    QList<int> counts;
};

// A browser's end: collects the messages and paints them as the page does.
struct Viewer {
    QWebSocket socket;
    QList<QByteArray> messages;
    QImage canvas;
    QList<QImage> kept;
    bool broken = false;
    Viewer() {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) {
            messages.append(m);
            FrameMessage frame;
            if (frame.Parse(m))
                frame.PaintOver(canvas, &kept);
            else
                broken = true;
        });
    }
};

} // namespace

TEST_F(WebViewerTest, JoinGetsTheWholeFrameThenOnlyWhatChanged) {
    Viewer viewer;
    viewer.socket.open(Url());
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 1; }));
    const QString source = QStringLiteral("web:127.0.0.1:%1").arg(viewer.socket.localPort());
    EXPECT_EQ(events, QStringList{"connect " + source});
    EXPECT_EQ(counts, QList<int>{1});

    // Joined before there was a picture: the first one comes whole.
    QImage frame = Noise(640, 360, 1);
    hub.Present(frame);
    ASSERT_TRUE(WaitFor([&] { return viewer.messages.size() == 1; }));
    FrameMessage first;
    ASSERT_TRUE(first.Parse(viewer.messages[0]));
    EXPECT_EQ(first.rects, QList<QRect>{QRect(0, 0, 640, 360)});
    EXPECT_EQ(viewer.canvas, frame);

    QPainter(&frame).fillRect(QRect(20, 100, 600, 40), QColor(0, 160, 255));
    hub.Present(frame, QRegion(0, 96, 640, 48));
    ASSERT_TRUE(WaitFor([&] { return viewer.messages.size() == 2; }));
    FrameMessage change;
    ASSERT_TRUE(change.Parse(viewer.messages[1]));
    EXPECT_EQ(change.rects, QList<QRect>{QRect(20, 100, 600, 40)});
    EXPECT_EQ(viewer.canvas, frame);
    EXPECT_EQ(HubPicture(hub), frame);
    EXPECT_EQ(hub.FramesSent(), 2);

    // Nothing changed: nothing is sent.
    hub.Present(frame);
    EXPECT_EQ(HubPicture(hub), frame);
    EXPECT_EQ(hub.FramesSent(), 2);
    EXPECT_EQ(viewer.messages.size(), 2);

    // A second viewer joining now gets the latest picture whole.
    Viewer late;
    late.socket.open(Url());
    ASSERT_TRUE(WaitFor([&] { return late.messages.size() == 1; }));
    EXPECT_EQ(late.canvas, frame);
    EXPECT_EQ(hub.Count(), 2);
    EXPECT_FALSE(viewer.broken || late.broken);

    viewer.socket.close();
    late.socket.close();
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 0; }));
    EXPECT_EQ(counts, (QList<int>{1, 2, 1, 0}));
    EXPECT_EQ(events.size(), 4);
    EXPECT_TRUE(events.contains("close " + source));
}

// A viewer that stops reading: the server keeps at most a bound for it, the
// others go on getting every update, and once it reads again it gets the
// latest picture whole.
TEST_F(WebViewerTest, AViewerThatStopsReadingSkipsUpdatesAndCatchesUp) {
    Viewer reader;
    reader.socket.open(Url());
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 1; }));

    // A raw connection whose reading the test controls.
    QTcpSocket raw;
    raw.setReadBufferSize(1); // takes at most a byte from the kernel until told otherwise
    raw.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(WaitFor([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 2; }));
    QPointer<CWebSocket> stuck = last;
    ASSERT_TRUE(stuck);

    // Updates of about a megabyte each (noise does not compress).
    QImage frame = Noise(1000, 700, 2);
    qint64 largest = 0;
    constexpr int kUpdates = 40;
    for (int i = 0; i < kUpdates; ++i) {
        QPainter(&frame).drawImage(0, 0, Noise(600, 500, 100 + i));
        hub.Present(frame);
        ASSERT_TRUE(WaitFor([&] { return reader.messages.size() == i + 1; }));
        largest = std::max(largest, reader.messages.back().size());
        ASSERT_TRUE(stuck);
        EXPECT_LE(stuck->BytesToWrite(), CViewerHub::kMaxUnsentBytes + 2 * largest) << i;
    }
    // Far more was produced than the bound: most of it was skipped.
    qint64 produced = 0;
    for (const QByteArray& m : reader.messages)
        produced += m.size();
    EXPECT_GT(produced, 4 * (CViewerHub::kMaxUnsentBytes + 2 * largest));
    EXPECT_EQ(reader.canvas, frame);
    EXPECT_EQ(hub.FramesSent(), kUpdates);

    // Reads again: the stream ends with the latest picture whole.
    QByteArray stream;
    raw.setReadBufferSize(0);
    QObject::connect(&raw, &QTcpSocket::readyRead, [&] { stream += raw.readAll(); });
    stream += raw.readAll();
    const int headEnd = [&] {
        WaitFor([&] { return stream.contains("\r\n\r\n"); });
        return int(stream.indexOf("\r\n\r\n")) + 4;
    }();
    ASSERT_GT(headEnd, 4);
    ASSERT_TRUE(stream.startsWith("HTTP/1.1 101"));
    // Server frames are unmasked; a message may come in several frames.
    QList<QByteArray> messages;
    auto parse = [&] {
        messages.clear();
        QByteArray current;
        qsizetype at = headEnd;
        while (stream.size() - at >= 2) {
            const auto b0 = uchar(stream[at]), b1 = uchar(stream[at + 1]);
            quint64 length = b1 & 0x7f;
            qsizetype head = 2;
            if (length == 126) {
                if (stream.size() - at < 4)
                    break;
                length = qFromBigEndian<quint16>(stream.constData() + at + 2);
                head = 4;
            } else if (length == 127) {
                if (stream.size() - at < 10)
                    break;
                length = qFromBigEndian<quint64>(stream.constData() + at + 2);
                head = 10;
            }
            if (quint64(stream.size() - at - head) < length)
                break;
            current += stream.mid(at + head, qsizetype(length));
            at += head + qsizetype(length);
            if (b0 & 0x80) {
                messages.append(current);
                current.clear();
            }
        }
    };
    QImage canvas;
    ASSERT_TRUE(WaitFor([&] {
        parse();
        canvas = QImage();
        QList<QImage> kept;
        for (const QByteArray& m : messages) {
            FrameMessage frameMessage;
            if (!frameMessage.Parse(m))
                return false;
            frameMessage.PaintOver(canvas, &kept);
        }
        return canvas == frame;
    }));
    FrameMessage lastMessage;
    ASSERT_TRUE(lastMessage.Parse(messages.back()));
    EXPECT_EQ(lastMessage.rects, QList<QRect>{frame.rect()});
    EXPECT_LT(messages.size(), kUpdates);
    EXPECT_EQ(hub.Count(), 2);
}

TEST_F(WebViewerTest, AViewerThatNeverDrainsIsClosed) {
    hub.SetStuckTimeout(300);
    QTcpSocket raw;
    raw.setReadBufferSize(1);
    raw.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(WaitFor([&] { return raw.state() == QAbstractSocket::ConnectedState; }));
    raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 1; }));
    QImage frame = Noise(1000, 700, 3);
    hub.Present(frame);
    // Changes until it falls behind, each sent before the next (a busy
    // machine would otherwise merge them into too few to fill the socket);
    // then it is closed once the time is up.
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; hub.Count() == 1 && !elapsed.hasExpired(60000); ++i) {
        QPainter(&frame).drawImage(0, 0, Noise(600, 500, 200 + i % 64));
        hub.Present(frame);
        WaitFor([&] { return !hub.IsBusy(); });
    }
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 0; }));
    EXPECT_EQ(counts, (QList<int>{1, 0}));
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[1].startsWith("close web:127.0.0.1:"));
}

TEST_F(WebViewerTest, OneMoreThanTheLimitIsTurnedAway) {
    std::vector<std::unique_ptr<QWebSocket>> viewers;
    for (int i = 0; i <= WebLimits::kMaxViewers; ++i) {
        viewers.push_back(std::make_unique<QWebSocket>());
        viewers.back()->open(Url());
        ASSERT_TRUE(WaitFor([&] {
            return hub.Count() == std::min(i + 1, WebLimits::kMaxViewers) &&
                   viewers.back()->state() != QAbstractSocket::ConnectingState;
        }));
    }
    EXPECT_TRUE(hub.IsFull());
    ASSERT_TRUE(
        WaitFor([&] { return viewers.back()->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(hub.Count(), WebLimits::kMaxViewers);
    EXPECT_EQ(counts.size(), WebLimits::kMaxViewers);
}

// A viewer has nothing to say: small messages are dropped, a large one
// closes it, and neither reaches anything else.
TEST_F(WebViewerTest, WhatAViewerSendsIsDroppedWithinABound) {
    hub.Present(Noise(64, 64, 4));
    Viewer chatty;
    chatty.socket.open(Url());
    ASSERT_TRUE(WaitFor([&] { return chatty.messages.size() == 1; }));
    chatty.socket.sendTextMessage(QStringLiteral("hello"));
    chatty.socket.sendBinaryMessage(QByteArray(100, 'x'));
    Viewer other;
    other.socket.open(Url());
    ASSERT_TRUE(WaitFor([&] { return other.messages.size() == 1; }));
    EXPECT_EQ(hub.Count(), 2);
    chatty.socket.sendBinaryMessage(QByteArray(CViewerHub::kMaxIncoming * 64, 'x'));
    ASSERT_TRUE(WaitFor([&] { return hub.Count() == 1; }));
    EXPECT_EQ(other.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(events.last().startsWith("close web:127.0.0.1:"));
}
