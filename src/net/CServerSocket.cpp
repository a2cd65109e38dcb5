#include "CServerSocket.h"

#include <QElapsedTimer>
#include <QPointer>

#include <array>
#include <cstdint>

CServerSocket::CServerSocket(QObject* parent) : QTcpSocket(parent) {
    setReadBufferSize(kReadAhead);
    connect(this, &QTcpSocket::readyRead, this, [this] { OnReceive(); });
    connect(this, &QTcpSocket::disconnected, this, [this] { OnClose(); });
}

void CServerSocket::Attach(DataHandler onData, std::function<void()> onPeerClosed) {
    m_onData = std::move(onData);
    m_onPeerClosed = std::move(onPeerClosed);
    m_bAttached = true;
}

void CServerSocket::Close() {
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The handlers stay: Close may be called from inside one of them.
    m_bAttached = false;
    abort();
    // A handler that lets events through can get here while this socket is
    // still inside its own ready-read notification; the socket may not be
    // deleted before that has unwound, so OnReceive releases it then.
    if (!m_bReceiving)
        deleteLater();
}

void CServerSocket::Drain() {
    if (!m_bAttached || m_bReceiving)
        return;
    const QPointer<CServerSocket> self(this);
    // Fetches what waits in the system without waiting for more.
    if (state() == QAbstractSocket::ConnectedState)
        waitForReadyRead(0);
    if (self)
        Receive(true);
}

void CServerSocket::OnReceive() {
    Receive(false);
}

void CServerSocket::Receive(bool untilEmpty) {
    if (!m_bAttached || m_bReceiving)
        return;
    m_bReceiving = true;
    // Only the destruction of the whole server can delete the socket meanwhile.
    const QPointer<CServerSocket> self(this);
    std::array<char, kChunkSize> buffer;
    QElapsedTimer turn;
    turn.start();
    bool more = false;
    while (m_bAttached) {
        // A sender faster than the display must not starve the clock and the
        // painting, which wait for this turn of the event loop to end.
        if (!untilEmpty && turn.elapsed() >= kTurnBudgetMs) {
            more = bytesAvailable() > 0;
            break;
        }
        const qint64 count = read(buffer.data(), kChunkSize);
        if (count <= 0)
            break;
        m_onData(reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<int>(count));
        if (!self)
            return;
    }
    m_bReceiving = false;
    if (m_bClosed) {
        deleteLater();
        return;
    }
    // Buffered bytes raise no new notification, so come back for them.
    if (more && !m_bResumeQueued) {
        m_bResumeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bResumeQueued = false;
                Receive(false);
            },
            Qt::QueuedConnection);
    }
}

void CServerSocket::OnClose() {
    if (!m_bAttached)
        return;
    const QPointer<CServerSocket> self(this);
    // The peer has gone: what it sent last is handed on now, all of it.
    Receive(true);
    if (self && m_bAttached)
        m_onPeerClosed();
}
