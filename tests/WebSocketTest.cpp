/*
 * Tests the server end of a WebSocket, first the handshake check alone on edited request text,
 * then live connections driven with hand-built bytes. Frame and CloseFrame build what a client
 * sends, ParseServerFrames takes apart what comes back, and the fixture joins the two over
 * loopback. Connect does the upgrade and leaves in stream only what follows the response head,
 * since parsing has to start on a frame boundary. Both ends run in one thread, so results are
 * waited for with WaitFor rather than read straight after a write.
 */
#include "CRequestHead.h"
#include "CWebSocket.h"
#include "EventLoopWait.h"
#include "WebSocketListener.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Connection holds a list here, so the upgrade has to be found among its tokens. The key is fixed
// so that Connect can compare the accept value with a known one.
const QByteArray kHandshake = "GET /input HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                              "Connection: keep-alive, Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n";

TEST(WebSocketHandshake, AcceptsOnlyAVersion13UpgradeWithAKeyOf16Bytes) {
    // The protocol's own example.
    EXPECT_EQ(CWebSocket::AcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    struct Case {
        const char* name;
        QByteArray from; // replaced in kHandshake
        QByteArray to;
        // 0 when the upgrade is acceptable, otherwise the HTTP status to refuse it with.
        int problem;
    };
    const Case cases[] = {
        {"whole", "", "", 0},
        {"no upgrade in Connection", "keep-alive, Upgrade", "keep-alive", 400},
        {"HTTP/1.0", "HTTP/1.1", "HTTP/1.0", 400},
        {"key of 15 bytes", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZQ", 400},
        {"key not base64", "dGhlIHNhbXBsZSBub25jZQ==", "dGhlIHNhbXBsZSBub25jZ!==", 400},
        {"two keys", "Sec-WebSocket-Version",
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version", 400},
        {"version 8", "Version: 13", "Version: 8", 426},
        {"no version", "Sec-WebSocket-Version: 13\r\n", "", 426},
    };
    for (const Case& c : cases) {
        QByteArray bytes = kHandshake;
        if (!c.from.isEmpty())
            bytes.replace(c.from, c.to);
        const CRequestHead head = CRequestHead::Scan(bytes);
        // Each edited request is still a complete head, so a refusal below comes from
        // HandshakeProblem and not from the scan.
        ASSERT_EQ(head.status, CRequestHead::Status::Complete) << c.name;
        EXPECT_EQ(CWebSocket::HandshakeProblem(head), c.problem) << c.name;
    }
}

// A client frame; masked unless told otherwise.
QByteArray Frame(quint8 opcode, const QByteArray& payload, bool fin = true, bool masked = true,
                 quint8 rsv = 0) {
    // rsv is or-ed in unshifted, so the caller passes the bit in its place: a final text frame
    // starts with 0x81, and with rsv 0x40 with 0xC1.
    QByteArray frame(1, char((fin ? 0x80 : 0) | rsv | opcode));
    const char mask = masked ? char(0x80) : 0;
    if (payload.size() < 126) {
        frame += char(mask | payload.size());
    } else {
        // 126 in the 7-bit field says that a 16-bit big-endian length follows: 126 masked bytes
        // give FE 00 7E. The payload must not exceed 65535 bytes; the table spells out its one
        // 64-bit length by hand.
        frame += char(mask | 126);
        char length[2];
        qToBigEndian<quint16>(quint16(payload.size()), length);
        frame.append(length, 2);
    }
    if (!masked)
        return frame + payload;
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(key, 4);
    // The key repeats every four bytes: 'x' (0x78) at index 0 goes out as 0x78 ^ 0x12 = 0x6A, and
    // index 4 uses key[0] again.
    for (qsizetype i = 0; i < payload.size(); ++i)
        frame += char(payload[i] ^ key[i % 4]);
    return frame;
}

// The code goes first in network order, so 1000 is sent as 03 E8 with the reason right behind it.
QByteArray CloseFrame(quint16 code, const QByteArray& reason = {}) {
    char bytes[2];
    qToBigEndian<quint16>(code, bytes);
    return Frame(0x8, QByteArray(bytes, 2) + reason);
}

// What the server sent back: one entry per frame, opcode then payload.
struct ServerFrame {
    quint8 opcode;
    QByteArray payload;
};

// Starts from the front of the stream at each call and keeps no state, so a test can call it again
// after more bytes have come.
QList<ServerFrame> ParseServerFrames(const QByteArray& stream) {
    QList<ServerFrame> frames;
    qsizetype at = 0;
    while (stream.size() - at >= 2) {
        const auto b1 = quint8(stream[at + 1]);
        EXPECT_EQ(b1 & 0x80, 0) << "a server frame is never masked";
        qsizetype length = b1 & 0x7F;
        qsizetype head = 2;
        if (length == 126) {
            length = qFromBigEndian<quint16>(stream.constData() + at + 2);
            head = 4;
        }
        // A last frame that has not fully arrived is left out: with a 2-byte head, a length of 5
        // and 5 bytes in hand, only 3 of the payload are there.
        if (stream.size() - at - head < length)
            break;
        frames.append({quint8(stream[at] & 0x0F), stream.mid(at + head, length)});
        at += head + length;
    }
    return frames;
}

// A server end behind a listener, and a raw client whose bytes the test writes.
class WebSocketFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        Connect();
    }
    // A new connection in place of the last one.
    void Connect() {
        if (server) {
            // Cuts the old server end's signals before the client aborts, so that its end cannot
            // set disconnected for the new connection. server is null at the first call, and also
            // once the old socket has been deleted.
            server->disconnect();
            client.abort();
        }
        stream.clear();
        received.clear();
        disconnected = false;
        // Must be null before the wait below, which would otherwise accept the previous
        // connection's server end.
        server = nullptr;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        client.write(kHandshake);
        ASSERT_TRUE(WaitFor([&] { return stream.contains("\r\n\r\n") && server; }));
        ASSERT_TRUE(stream.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
        EXPECT_TRUE(stream.contains("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
        EXPECT_EQ(server->Path(), "/input");
        stream.remove(0, stream.indexOf("\r\n\r\n") + 4);
    }
    // Sends bytes, all at once or a byte at a time, and lets them be read.
    void Send(const QByteArray& bytes, bool dribble) {
        if (!dribble) {
            client.write(bytes);
        } else {
            for (char byte : bytes) {
                if (client.state() != QAbstractSocket::ConnectedState)
                    return;
                client.write(&byte, 1);
                client.flush();
                // The condition never holds, so this just runs the event loop for 1 ms and lets
                // the server read the byte by itself. The server may close before the last byte,
                // hence the state check in each round.
                WaitFor([] { return false; }, 1);
            }
        }
    }

    // Messages in order of arrival, prefixed by kind, so that even an empty one leaves an entry
    // ("text:" or "binary:").
    QStringList received;
    bool disconnected = false;
    QPointer<CWebSocket> server;
    // Owns the server ends through setParent. Being declared after received, disconnected and
    // server, it is destroyed before them, so those members outlive the sockets whose handlers
    // write to them.
    WebSocketListener listener{[this](CWebSocket* socket) {
        server = socket;
        socket->setParent(&listener);
        // Small enough to cross with short payloads: 64 bytes pass, while 65 in one frame or 40 +
        // 40 in two are refused with 1009.
        socket->SetMaxMessageSize(64);
        QObject::connect(socket, &CWebSocket::textReceived,
                         [this](const QString& text) { received << "text:" + text; });
        QObject::connect(socket, &CWebSocket::binaryReceived, [this](const QByteArray& bytes) {
            received << "binary:" + QString::fromLatin1(bytes.toHex());
        });
        QObject::connect(socket, &CWebSocket::disconnected, [this] { disconnected = true; });
    }};
    QTcpSocket client;
    QByteArray stream;
    // Connected once for the fixture's life; it holds across reconnects because client is reused.
    QMetaObject::Connection reading =
        QObject::connect(&client, &QTcpSocket::readyRead, [this] { stream += client.readAll(); });
};

struct FrameCase {
    const char* name;
    QByteArray bytes;
    QStringList received;
    int closeCode; // what the server closes with; 0 = stays open
    QList<QByteArray> pongs = {};
};

// One byte more than a control frame may carry. It has to stay above kFrameCases, which copies it
// during static initialization.
const QByteArray kLong(126, 'p');

const FrameCase kFrameCases[] = {
    {"text and binary",
     Frame(1, "h\xC3\xA9llo") + Frame(2, QByteArray("\x00\x01", 2)),
     {QString::fromUtf8("text:h\xC3\xA9llo"), "binary:0001"},
     0},
    {"fragments with a ping between",
     Frame(1, "ab", false) + Frame(9, "p") + Frame(0, "c", false) + Frame(0, "d"),
     {"text:abcd"},
     0,
     {"p"}},
    {"a character split over fragments",
     Frame(1, "\xC3", false) + Frame(0, "\xA9"),
     {QString::fromUtf8("text:\xC3\xA9")},
     0},
    {"empty messages", Frame(2, {}) + Frame(1, {}), {"binary:", "text:"}, 0},
    {"a message as large as the bound",
     Frame(2, QByteArray(64, '\x11')),
     {"binary:" + QString(128, '1')},
     0},
    {"unmasked", Frame(1, "x", true, false), {}, 1002},
    {"reserved bit", Frame(1, "x", true, true, 0x40), {}, 1002},
    {"unknown opcode", Frame(3, "x"), {}, 1002},
    {"continuation with no start", Frame(0, "x"), {}, 1002},
    {"a message inside a message", Frame(1, "a", false) + Frame(2, "b"), {}, 1002},
    {"fragmented ping", Frame(9, "p", false), {}, 1002},
    {"ping over 125 bytes", Frame(9, kLong), {}, 1002},
    {"text not UTF-8", Frame(1, "ok") + Frame(1, "\xFF"), {"text:ok"}, 1007},
    {"UTF-8 cut at the end", Frame(1, "\xE2\x82"), {}, 1007},
    {"over the bound in fragments",
     Frame(2, QByteArray(40, 'a'), false) + Frame(0, QByteArray(40, 'b')),
     {},
     1009},
    {"over the bound in one frame", Frame(2, QByteArray(65, 'a')), {}, 1009},
    {"64-bit length with its top bit",
     QByteArray("\x82\xFF\x80\x00\x00\x00\x00\x00\x00\x01\x12\x34\x56\x78", 14),
     {},
     1002},
    {"close is answered with its code", CloseFrame(1000, "bye") + Frame(1, "late"), {}, 1000},
    {"close from an application", CloseFrame(4000), {}, 4000},
    {"close of one byte", Frame(8, "\x03"), {}, 1002},
    {"close with a reserved code", CloseFrame(1005), {}, 1002},
    {"close with a reason not UTF-8", CloseFrame(1000, "\xFF"), {}, 1007},
};

TEST_F(WebSocketFrames, DeliversWholeMessagesAndClosesOnWhatTheProtocolForbids) {
    // Each case on a connection of its own, sent whole and a byte at a time.
    for (const FrameCase& c : kFrameCases) {
        for (bool dribble : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dribble ? ", a byte at a time" : ""));
            // SetUp has already connected for the very first run, the first case sent whole; each
            // later run needs a fresh connection.
            if (&c != kFrameCases || dribble)
                Connect();
            Send(c.bytes, dribble);
            if (c.closeCode) {
                ASSERT_TRUE(WaitFor([&] { return disconnected; }, 5000));
                // Waits for the client's side as well, so that the close frame is in stream before
                // it is parsed.
                EXPECT_TRUE(WaitFor(
                    [&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
            } else {
                WaitFor([&] { return received.size() >= c.received.size(); }, 3000);
                // Nothing marks the end of a case that stays open, so this leaves time for a
                // surplus message or an unwanted close to show.
                WaitFor([] { return false; }, 50);
                EXPECT_FALSE(disconnected);
            }
            EXPECT_EQ(received, c.received);
            QList<QByteArray> pongs;
            // Stays 0 if no close frame with a code came, which matches the table's mark for a
            // connection left open.
            int closeCode = 0;
            for (const ServerFrame& frame : ParseServerFrames(stream)) {
                if (frame.opcode == 0xA)
                    pongs << frame.payload;
                else if (frame.opcode == 0x8 && frame.payload.size() >= 2)
                    closeCode = qFromBigEndian<quint16>(frame.payload.constData());
            }
            EXPECT_EQ(pongs, c.pongs);
            EXPECT_EQ(closeCode, c.closeCode);
        }
    }
}

TEST_F(WebSocketFrames, ACloseThePeerNeverAnswersStillEndsTheConnection) {
    QElapsedTimer timer;
    timer.start();
    // The raw client never answers a close, so only the server's own wait can end this. The reason
    // is 200 characters of two bytes each, 400 in UTF-8, far over what fits.
    server->Close(WebSocketProtocol::kPolicyViolated, QString(200, QChar(0xE9)));
    ASSERT_TRUE(WaitFor([&] { return disconnected; }, 3 * CWebSocket::kCloseWaitMs));
    // It waited for the peer rather than ending at once; a coarse timer may
    // fire 5 % early, and this clock is not the timer's.
    EXPECT_GE(timer.elapsed(), CWebSocket::kCloseWaitMs / 2);
    const QList<ServerFrame> frames = ParseServerFrames(stream);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0].opcode, 0x8);
    // The reason is cut to whole characters within a control frame.
    EXPECT_LE(frames[0].payload.size(), 125);
    // 125 bytes less 2 for the code leave 123: 61 characters take 122, and a 62nd would be cut in
    // half.
    EXPECT_EQ(QString::fromUtf8(frames[0].payload.mid(2)), QString(61, QChar(0xE9)));
    // Nothing is sent once closing has begun.
    server->SendBinary("late");
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(ParseServerFrames(stream).size(), 1);
}

// A lazy reader (a viewer) is not woken for a pong: it takes it in when it
// next sends. More than a pong, a close or the end come at once.
TEST_F(WebSocketFrames, ALazyReaderTakesAPongWhenItNextSendsAndACloseAtOnce) {
    server->SetLazyReading(true);
    int pongs = 0, readable = 0;
    QObject::connect(server, &CWebSocket::pong, [&] { ++pongs; });
    // Counts how often the server's socket reports data, which shows whether it was woken and not
    // only whether a pong was handled.
    QObject::connect(&server->Socket(), &QTcpSocket::readyRead, [&] { ++readable; });
    Send(Frame(0xA, {}), false);
    client.flush();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(readable, 0);
    EXPECT_EQ(pongs, 0);
    server->SendBinary("frame");
    // Checked without running the event loop in between: the send itself must have taken in the
    // waiting pong.
    EXPECT_EQ(pongs, 1);
    // An empty masked pong is 6 bytes, 2 of head and 4 of key. Two make 12, more than a single
    // pong, so the reader must wake without a send.
    Send(Frame(0xA, {}) + Frame(0xA, {}), false);
    EXPECT_TRUE(WaitFor([&] { return pongs == 3; }, 3000));
    EXPECT_GT(readable, 0);
    // With its 2-byte code this frame is 8 bytes, again more than a lone pong.
    Send(CloseFrame(1000), false);
    EXPECT_TRUE(WaitFor([&] { return disconnected; }, 3000));
    EXPECT_EQ(received, QStringList());
}

} // namespace
