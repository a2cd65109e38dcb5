#include "CPingWatch.h"

#include <QWebSocket>

void CPingWatch::Attach(QWebSocket* socket, int intervalMs, int timeoutMs) {
    if (socket)
        new CPingWatch(socket, intervalMs, timeoutMs);
}

CPingWatch::CPingWatch(QWebSocket* socket, int intervalMs, int timeoutMs)
    : QObject(socket), m_pSocket(socket), m_nTimeoutMs(timeoutMs) {
    m_sincePong.start();
    connect(socket, &QWebSocket::pong, this, [this] { m_sincePong.restart(); });
    connect(&m_timer, &QTimer::timeout, this, &CPingWatch::Tick);
    m_timer.start(intervalMs);
}

void CPingWatch::Tick() {
    if (m_sincePong.hasExpired(m_nTimeoutMs)) {
        m_timer.stop();
        // abort rather than close: a closing handshake would wait on the
        // same silent peer.
        m_pSocket->abort();
        return;
    }
    m_pSocket->ping();
}
