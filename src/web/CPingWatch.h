#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class CWebSocket;

// Keeps a live WebSocket honest: pings it every so often and closes it once
// no pong has come for a while, so a peer that has gone without a word, or
// holds a slot and reads nothing, does not keep it. A browser answers pings
// by itself. While messages flow, a ping goes with one of them rather than
// waking the thread on its own. Lives as a child of the socket.
class CPingWatch : public QObject {
    Q_OBJECT
public:
    static void Attach(CWebSocket* socket, int intervalMs, int timeoutMs);

private:
    CPingWatch(CWebSocket* socket, int intervalMs, int timeoutMs);
    void Tick();
    void OnMessageSent();
    void SendPing();

    CWebSocket* m_pSocket;
    int m_nIntervalMs;
    int m_nTimeoutMs;
    QTimer m_timer{this}; // a child, so it moves with the socket
    QElapsedTimer m_sincePong;
    QElapsedTimer m_sincePing;
};
