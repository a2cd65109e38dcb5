#include "CPingWatch.h"

#include "CWebSocket.h"

void CPingWatch::Attach(CWebSocket* socket, int intervalMs, int timeoutMs) {
    if (socket)
        new CPingWatch(socket, intervalMs, timeoutMs);
}

CPingWatch::CPingWatch(CWebSocket* socket, int intervalMs, int timeoutMs)
    : QObject(socket), m_pSocket(socket), m_nIntervalMs(intervalMs), m_nTimeoutMs(timeoutMs) {
    m_sincePong.start();
    m_sincePing.start();
    connect(socket, &CWebSocket::pong, this, [this] { m_sincePong.restart(); });
    connect(socket, &CWebSocket::messageSent, this, &CPingWatch::OnMessageSent);
    connect(&m_timer, &QTimer::timeout, this, &CPingWatch::Tick);
    // A quarter more than the interval, so that while messages flow (the
    // clock's once a second) the timer is always restarted before it fires.
    m_timer.setInterval(intervalMs + intervalMs / 4);
    m_timer.start();
}

void CPingWatch::Tick() {
    // The timer runs until the socket is given up.
    if (!m_timer.isActive())
        return;
    // A pong that came may not have been read yet.
    m_pSocket->ReadWaiting();
    if (m_sincePong.hasExpired(m_nTimeoutMs)) {
        m_timer.stop();
        // abort rather than close: a closing handshake would wait on the
        // same silent peer.
        m_pSocket->Abort();
        return;
    }
    SendPing();
}

void CPingWatch::OnMessageSent() {
    if (!m_timer.isActive() || !m_sincePing.hasExpired(m_nIntervalMs))
        return;
    // The sender still holds the socket: it is not closed under it.
    if (m_sincePong.hasExpired(m_nTimeoutMs))
        QMetaObject::invokeMethod(this, &CPingWatch::Tick, Qt::QueuedConnection);
    else
        SendPing();
}

void CPingWatch::SendPing() {
    m_pSocket->Ping();
    m_sincePing.restart();
    m_timer.start();
}
