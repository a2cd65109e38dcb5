#include "CWebSocket.h"

#include <QCryptographicHash>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtEndian>

#if defined(__unix__)
#include <sys/socket.h>
#include <sys/uio.h>
#endif

#include <algorithm>
#include <utility>

using namespace WebSocketProtocol;

namespace {

// What is read at once: frames are taken as they come, so this only paces
// a fast sender.
constexpr qint64 kReadBuffer = 64 * 1024;

} // namespace

// Gives 0 for a good handshake, else the HTTP status to refuse it with. The key must be 16 bytes
// in Base64, which always makes 24 characters with padding. The version comes last, so 426 means
// that all else was in order.
int CWebSocket::HandshakeProblem(const CRequestHead& head) {
    if (head.method != "GET" || !head.http11 || !head.webSocket || !head.connectionUpgrade)
        return 400;
    const auto key =
        QByteArray::fromBase64Encoding(head.webSocketKey, QByteArray::AbortOnBase64DecodingErrors);
    if (head.webSocketKey.size() != 24 || !key || key.decoded.size() != 16)
        return 400;
    if (head.webSocketVersion != "13")
        return 426;
    return 0;
}

// Hashes the key as the client sent it, still in Base64, joined to the fixed text of the WebSocket
// standard. The 20 bytes of SHA-1 come out as 28 characters.
QByteArray CWebSocket::AcceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// On null nothing has been read or written and the socket stays the caller's. The whole head must
// still be unread, because it is skipped here; the bytes after it are already frames.
CWebSocket* CWebSocket::Upgrade(QTcpSocket* socket, const CRequestHead& head, QObject* parent) {
    if (!socket || head.status != CRequestHead::Status::Complete || HandshakeProblem(head) != 0 ||
        socket->bytesAvailable() < head.headSize)
        return nullptr;
    socket->skip(head.headSize);
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                  AcceptKey(head.webSocketKey) + "\r\n\r\n");
    return new CWebSocket(socket, head.path, parent);
}

CWebSocket::CWebSocket(QTcpSocket* socket, const QByteArray& path, QObject* parent)
    : QObject(parent), m_socket(socket), m_path(path), m_peerAddress(socket->peerAddress()),
      m_peerPort(socket->peerPort()), m_plain(qobject_cast<QSslSocket*>(socket) == nullptr) {
    socket->setParent(this);
    socket->setReadBufferSize(kReadBuffer);
    m_closeWait.setSingleShot(true);
    connect(&m_closeWait, &QTimer::timeout, this, [this] {
        // A peer that neither answers the close nor takes what is left.
        if (m_state == State::Closing)
            Fail(kNormal);
        else
            Abort();
    });
    connect(socket, &QTcpSocket::readyRead, this, &CWebSocket::OnReadable);
    connect(socket, &QTcpSocket::bytesWritten, this, &CWebSocket::bytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &CWebSocket::OnDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            OnDisconnected();
    });
    // Frames sent right behind the handshake, or a peer gone already.
    if (socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &CWebSocket::OnDisconnected, Qt::QueuedConnection);
    else if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CWebSocket::OnReadable, Qt::QueuedConnection);
}

// Disconnected first, so that the abort cannot call back into an object half destroyed.
CWebSocket::~CWebSocket() {
    m_socket->disconnect(this);
    m_socket->abort();
}

void CWebSocket::OnReadable() {
    while (m_state != State::Closed && m_socket->bytesAvailable() > 0)
        Take(m_socket->read(kReadBuffer));
    if (m_state == State::Closed)
        m_socket->skip(m_socket->bytesAvailable());
}

void CWebSocket::Take(const QByteArray& bytes) {
    std::vector<CWebSocketReader::Event> events;
    m_reader.Feed(bytes, events);
    for (CWebSocketReader::Event& event : events) {
        Handle(event);
        if (m_state == State::Closed)
            break;
    }
}

void CWebSocket::SetLazyReading(bool lazy) {
#if defined(__unix__)
    // The kernel wakes the thread for more than an empty pong (two bytes of
    // head and four of mask), for a close, and when the connection ends.
    const int lowWater = lazy ? 7 : 1;
    m_lazy = lazy && m_plain &&
             ::setsockopt(static_cast<int>(m_socket->socketDescriptor()), SOL_SOCKET, SO_RCVLOWAT,
                          &lowWater, sizeof lowWater) == 0;
#else
    Q_UNUSED(lazy);
#endif
}

void CWebSocket::ReadWaiting() {
    if (!m_lazy || m_state == State::Closed)
        return;
    // The socket's own buffer first, so nothing is taken out of order.
    if (m_socket->bytesAvailable() > 0) {
        OnReadable();
        return;
    }
#if defined(__unix__)
    char buffer[512];
    for (qint64 taken = 0; taken < kReadBuffer && m_state != State::Closed;) {
        // Below the low-water mark the socket does not say it is readable,
        // but a read that does not wait takes what there is. An end or an
        // error the socket sees for itself.
        const ssize_t n = ::recv(static_cast<int>(m_socket->socketDescriptor()), buffer,
                                 sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        Take(QByteArray(buffer, static_cast<qsizetype>(n)));
        taken += n;
    }
#endif
}

void CWebSocket::Handle(CWebSocketReader::Event& event) {
    using Kind = CWebSocketReader::Event::Kind;
    switch (event.kind) {
    case Kind::Text:
        if (m_state == State::Open)
            emit textReceived(event.text);
        return;
    case Kind::Binary:
        if (m_state == State::Open)
            emit binaryReceived(event.payload);
        return;
    case Kind::Ping:
        if (m_state == State::Open)
            SendFrame(kPong, event.payload);
        return;
    case Kind::Pong:
        emit pong();
        return;
    case Kind::Close:
        // Answered with the peer's own code; the server ends the TCP
        // connection.
        if (m_state == State::Open)
            SendFrame(
                kClose,
                QByteArrayView(event.payload).first(std::min<qsizetype>(event.payload.size(), 2)));
        // The state is set first because disconnectFromHost may finish at once and run
        // OnDisconnected. The wait is then not started, since nothing would be left to end. If we
        // closed first, this frame is the peer's reply and gets no answer.
        m_state = State::Closed;
        m_socket->disconnectFromHost();
        if (!m_bDisconnected)
            m_closeWait.start(kCloseWaitMs);
        return;
    case Kind::Fail:
        Fail(static_cast<CloseCode>(event.code));
        return;
    }
}

void CWebSocket::SendFrame(quint8 opcode, QByteArrayView payload) {
    char head[10] = {static_cast<char>(0x80 | opcode)};
    qsizetype headSize = 2;
    const auto size = static_cast<quint64>(payload.size());
    if (size < 126) {
        head[1] = static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        head[1] = static_cast<char>(126);
        qToBigEndian<quint16>(static_cast<quint16>(size), head + 2);
        headSize = 4;
    } else {
        head[1] = static_cast<char>(127);
        qToBigEndian<quint64>(size, head + 2);
        headSize = 10;
    }
    qint64 sent = 0;
#if defined(__unix__)
    // Straight to the kernel while nothing waits in the socket's own buffer:
    // through the buffer the frame is copied, and a write watch is set up
    // and taken down again on the thread's event loop, for every viewer of
    // every frame. Plain TCP only: TLS must go through its socket.
    if (m_plain && m_socket->bytesToWrite() == 0 &&
        m_socket->state() == QAbstractSocket::ConnectedState) {
        iovec parts[2] = {
            {head, static_cast<std::size_t>(headSize)},
            {const_cast<char*>(payload.data()), static_cast<std::size_t>(payload.size())}};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = 2;
        const ssize_t n = ::sendmsg(static_cast<int>(m_socket->socketDescriptor()), &message,
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        // Whatever went wrong, the socket finds out for itself with the rest.
        sent = n > 0 ? n : 0;
    }
#endif
    // What the kernel did not take waits in the socket's buffer.
    if (sent < headSize)
        m_socket->write(head + sent, headSize - sent);
    const qint64 fromPayload = std::max<qint64>(0, sent - headSize);
    if (fromPayload < payload.size())
        m_socket->write(payload.data() + fromPayload, payload.size() - fromPayload);
}

void CWebSocket::SendBinary(const QByteArray& message) {
    ReadWaiting();
    if (m_state != State::Open)
        return;
    SendFrame(kBinary, message);
    emit messageSent();
}

void CWebSocket::SendText(const QString& message) {
    ReadWaiting();
    if (m_state != State::Open)
        return;
    SendFrame(kText, message.toUtf8());
    emit messageSent();
}

void CWebSocket::Ping(const QByteArray& payload) {
    ReadWaiting();
    if (m_state == State::Open)
        SendFrame(kPing, QByteArrayView(payload).first(std::min(payload.size(), kMaxControl)));
}

qint64 CWebSocket::BytesToWrite() const {
    return m_socket->bytesToWrite();
}

void CWebSocket::Flush() {
    m_socket->flush();
}

// Only starts the closing: frames are still read until the peer's close arrives or the timer runs
// out.
void CWebSocket::Close(CloseCode code, const QString& reason) {
    if (m_state != State::Open)
        return;
    char payload[2];
    qToBigEndian<quint16>(code, payload);
    QByteArray frame(payload, 2);
    // Cut byte by byte until it fits beside the two code bytes and is valid UTF-8: if the limit
    // splits a two-byte character, its first byte goes too.
    QByteArray why = reason.toUtf8();
    // Whole characters only, within a control frame.
    while (2 + why.size() > kMaxControl || !CWebSocketReader::IsUtf8(why))
        why.chop(1);
    SendFrame(kClose, frame + why);
    m_state = State::Closing;
    m_closeWait.start(kCloseWaitMs);
}

// Ends the connection without waiting for the peer's close frame. From Closing no second close
// frame is sent, since ours is already out.
void CWebSocket::Fail(CloseCode code) {
    if (m_state == State::Open) {
        char payload[2];
        qToBigEndian<quint16>(code, payload);
        SendFrame(kClose, QByteArrayView(payload, 2));
    }
    m_state = State::Closed;
    m_socket->disconnectFromHost();
    if (!m_bDisconnected)
        m_closeWait.start(kCloseWaitMs);
}

// Drops whatever is unsent. OnDisconnected is called directly, so the signal comes even if the
// socket had no connection left to report.
void CWebSocket::Abort() {
    m_state = State::Closed;
    m_socket->abort();
    OnDisconnected();
}

// The flag, state and timer are settled before the signal, so a slot finds the connection fully
// closed.
void CWebSocket::OnDisconnected() {
    if (m_bDisconnected)
        return;
    m_bDisconnected = true;
    m_state = State::Closed;
    m_closeWait.stop();
    emit disconnected();
}
