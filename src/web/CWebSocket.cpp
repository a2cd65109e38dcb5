#include "CWebSocket.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <utility>

namespace {

enum Opcode : quint8 {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kCloseFrame = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// What waits unread at most: frames are taken as they come, so this only
// paces a fast sender.
constexpr qint64 kReadBuffer = 64 * 1024;
// A control frame's payload at most.
constexpr qsizetype kMaxControl = 125;

bool IsValidUtf8(QByteArrayView bytes, QString* text = nullptr) {
    // An initial byte order mark is text like any other; an unfinished
    // sequence at the end is an error.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    if (text)
        *text = std::move(decoded);
    return true;
}

// The codes a peer may send: the protocol's own, and those for libraries
// and applications; the rest are reserved or never sent.
bool IsValidCloseCode(quint16 code) {
    if (code >= 3000 && code <= 4999)
        return true;
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

} // namespace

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

QByteArray CWebSocket::AcceptKey(const QByteArray& key) {
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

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
      m_peerPort(socket->peerPort()) {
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

CWebSocket::~CWebSocket() {
    m_socket->disconnect(this);
    m_socket->abort();
}

void CWebSocket::OnReadable() {
    for (;;) {
        if (m_state == State::Closed) {
            m_socket->skip(m_socket->bytesAvailable());
            return;
        }
        if (!m_inFrame && !ReadFrameHead())
            return;
        if (m_remaining > 0) {
            const qint64 available = m_socket->bytesAvailable();
            if (available <= 0)
                return;
            QByteArray chunk =
                m_socket->read(static_cast<qint64>(std::min<quint64>(available, m_remaining)));
            char* data = chunk.data();
            for (qsizetype i = 0; i < chunk.size(); ++i)
                data[i] = static_cast<char>(data[i] ^ m_mask[(m_offset + i) & 3]);
            m_offset += chunk.size();
            m_remaining -= chunk.size();
            if (m_opcode & 0x8)
                m_control += chunk;
            else if (m_state == State::Open)
                m_message += chunk;
            if (m_remaining > 0)
                return;
        }
        FrameDone();
    }
}

bool CWebSocket::ReadFrameHead() {
    const QByteArray head = m_socket->peek(14);
    if (head.size() < 2)
        return false;
    const auto b0 = static_cast<quint8>(head[0]);
    const auto b1 = static_cast<quint8>(head[1]);
    const bool fin = b0 & 0x80;
    const quint8 opcode = b0 & 0x0F;
    // A client masks every frame; nothing was agreed that sets a reserved bit.
    if (!(b1 & 0x80) || (b0 & 0x70)) {
        Fail(kProtocolError);
        return false;
    }
    quint64 length = b1 & 0x7F;
    const qsizetype lengthSize = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (head.size() < 2 + lengthSize + 4)
        return false;
    if (lengthSize == 2)
        length = qFromBigEndian<quint16>(head.constData() + 2);
    else if (lengthSize == 8)
        length = qFromBigEndian<quint64>(head.constData() + 2);
    const bool control = opcode & 0x8;
    const bool known = opcode == kContinuation || opcode == kText || opcode == kBinary ||
                       opcode == kCloseFrame || opcode == kPing || opcode == kPong;
    if (!known || (length >> 63) || (control && (!fin || length > kMaxControl)) ||
        (opcode == kContinuation && !m_inMessage) ||
        ((opcode == kText || opcode == kBinary) && m_inMessage)) {
        Fail(kProtocolError);
        return false;
    }
    if (!control && m_state == State::Open) {
        const qint64 held = opcode == kContinuation ? m_message.size() : 0;
        if (length > static_cast<quint64>(std::max<qint64>(m_maxMessage - held, 0))) {
            Fail(kTooMuchData);
            return false;
        }
    }
    m_socket->skip(2 + lengthSize);
    m_socket->read(reinterpret_cast<char*>(m_mask), 4);
    m_inFrame = true;
    m_fin = fin;
    m_opcode = opcode;
    m_remaining = length;
    m_offset = 0;
    m_control.clear();
    if (opcode == kText || opcode == kBinary) {
        m_inMessage = true;
        m_messageOpcode = opcode;
        m_message.clear();
    }
    return true;
}

void CWebSocket::FrameDone() {
    m_inFrame = false;
    if (m_opcode & 0x8) {
        const QByteArray payload = std::exchange(m_control, QByteArray());
        if (m_opcode == kCloseFrame)
            OnClose(payload);
        else if (m_opcode == kPing && m_state == State::Open)
            SendFrame(kPong, payload);
        else if (m_opcode == kPong)
            emit pong();
        return;
    }
    if (!m_fin)
        return;
    m_inMessage = false;
    const QByteArray message = std::exchange(m_message, QByteArray());
    if (m_state != State::Open)
        return;
    if (m_messageOpcode == kBinary) {
        emit binaryReceived(message);
        return;
    }
    QString text;
    if (!IsValidUtf8(message, &text)) {
        Fail(kInvalidData);
        return;
    }
    emit textReceived(text);
}

void CWebSocket::OnClose(const QByteArray& payload) {
    if (payload.size() == 1) {
        Fail(kProtocolError);
        return;
    }
    if (payload.size() >= 2) {
        if (!IsValidCloseCode(qFromBigEndian<quint16>(payload.constData()))) {
            Fail(kProtocolError);
            return;
        }
        if (!IsValidUtf8(QByteArrayView(payload).sliced(2))) {
            Fail(kInvalidData);
            return;
        }
    }
    // Answered with the peer's own code; the server ends the TCP connection.
    if (m_state == State::Open)
        SendFrame(kCloseFrame,
                  QByteArrayView(payload).first(std::min<qsizetype>(payload.size(), 2)));
    m_state = State::Closed;
    m_socket->disconnectFromHost();
    if (!m_bDisconnected)
        m_closeWait.start(kCloseWaitMs);
}

void CWebSocket::SendFrame(quint8 opcode, QByteArrayView payload) {
    QByteArray head(1, static_cast<char>(0x80 | opcode));
    const auto size = static_cast<quint64>(payload.size());
    if (size < 126) {
        head += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        head += static_cast<char>(126);
        char length[2];
        qToBigEndian<quint16>(static_cast<quint16>(size), length);
        head.append(length, 2);
    } else {
        head += static_cast<char>(127);
        char length[8];
        qToBigEndian<quint64>(size, length);
        head.append(length, 8);
    }
    m_socket->write(head);
    m_socket->write(payload.data(), payload.size());
}

void CWebSocket::SendBinary(const QByteArray& message) {
    if (m_state == State::Open)
        SendFrame(kBinary, message);
}

void CWebSocket::SendText(const QString& message) {
    if (m_state == State::Open)
        SendFrame(kText, message.toUtf8());
}

void CWebSocket::Ping(const QByteArray& payload) {
    if (m_state == State::Open)
        SendFrame(kPing, QByteArrayView(payload).first(std::min(payload.size(), kMaxControl)));
}

qint64 CWebSocket::BytesToWrite() const {
    return m_socket->bytesToWrite();
}

void CWebSocket::Flush() {
    m_socket->flush();
}

void CWebSocket::Close(CloseCode code, const QString& reason) {
    if (m_state != State::Open)
        return;
    char payload[2];
    qToBigEndian<quint16>(code, payload);
    QByteArray frame(payload, 2);
    QByteArray why = reason.toUtf8();
    // Whole characters only, within a control frame.
    while (2 + why.size() > kMaxControl || !IsValidUtf8(why))
        why.chop(1);
    SendFrame(kCloseFrame, frame + why);
    m_state = State::Closing;
    m_closeWait.start(kCloseWaitMs);
}

void CWebSocket::Fail(CloseCode code) {
    if (m_state == State::Open) {
        char payload[2];
        qToBigEndian<quint16>(code, payload);
        SendFrame(kCloseFrame, QByteArrayView(payload, 2));
    }
    m_state = State::Closed;
    m_inFrame = false;
    m_message.clear();
    m_socket->disconnectFromHost();
    if (!m_bDisconnected)
        m_closeWait.start(kCloseWaitMs);
}

void CWebSocket::Abort() {
    m_state = State::Closed;
    m_socket->abort();
    OnDisconnected();
}

void CWebSocket::OnDisconnected() {
    if (m_bDisconnected)
        return;
    m_bDisconnected = true;
    m_state = State::Closed;
    m_closeWait.stop();
    emit disconnected();
}
