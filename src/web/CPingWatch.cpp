/*
 * Pings a socket on a timer and aborts it once its last pong, or the attaching, is older than the
 * timeout.
 */
#include "CPingWatch.h"

#include "CWebSocket.h"

void CPingWatch::Attach(CWebSocket* socket, int intervalMs, int timeoutMs) {
    if (socket)
        new CPingWatch(socket, intervalMs, timeoutMs);
}

CPingWatch::CPingWatch(CWebSocket* socket, int intervalMs, int timeoutMs)
    : QObject(socket), m_pSocket(socket), m_nTimeoutMs(timeoutMs) {
    m_sincePong.start();
    connect(socket, &CWebSocket::pong, this, [this] { m_sincePong.restart(); });
    connect(&m_timer, &QTimer::timeout, this, &CPingWatch::Tick);
    m_timer.start(intervalMs);
}

void CPingWatch::Tick() {
    // Looked at only on a tick, so the abort can come up to one interval after the timeout.
    if (m_sincePong.hasExpired(m_nTimeoutMs)) {
        m_timer.stop();
        // abort rather than close: a closing handshake would wait on the
        // same silent peer.
        m_pSocket->Abort();
        return;
    }
    m_pSocket->Ping();
}
