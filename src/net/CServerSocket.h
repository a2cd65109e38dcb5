#pragma once

#include <QTcpSocket>

#include <cstdint>
#include <functional>

// One accepted point-of-sale connection. It reads only: nothing is ever sent
// back. What it reads goes to its data source in chunks of at most kChunkSize
// bytes, in order, and only while it is attached; once the source closes it,
// nothing it still receives goes anywhere.
class CServerSocket : public QTcpSocket {
public:
    static constexpr int kChunkSize = 1024;
    // What the socket takes from the system ahead of the display: more waits
    // in the system's buffer, so a fast sender is slowed instead of growing us.
    static constexpr qint64 kReadAhead = 256 * 1024;
    // Input handed on in one go before timers and painting get a turn.
    static constexpr int kTurnBudgetMs = 10;

    explicit CServerSocket(QObject* parent = nullptr);

    using DataHandler = std::function<void(const std::uint8_t* bytes, int length)>;
    // Starts handing chunks to onData, and tells onPeerClosed when the peer
    // has gone; what they call outlives the socket.
    void Attach(DataHandler onData, std::function<void()> onPeerClosed);
    // The client's name, tcp:<address>:<port>, kept for after it has gone.
    QString Name() const { return m_strName; }
    void SetName(const QString& name) { m_strName = name; }
    bool IsAttached() const { return m_bAttached; }

    // Detaches from the source, drops the connection at once and releases the
    // object later, from the event loop, once its own reading has unwound.
    void Close();
    // Hands on everything the peer has sent so far, also what the system
    // holds that no notification has announced yet; nothing while a chunk of
    // this socket is being handled.
    void Drain();

    // Reads what is buffered, chunk by chunk, handing each on before the next
    // read, for at most kTurnBudgetMs; what is left is read in a later turn of
    // the event loop. A call made while a chunk of this socket is being handed
    // on returns at once; the outer call reads what arrived meanwhile.
    void OnReceive();
    // The peer ended the connection: hands on what it sent last, then has the
    // source close every client.
    void OnClose();

private:
    void Receive(bool untilEmpty);

    DataHandler m_onData;
    std::function<void()> m_onPeerClosed;
    bool m_bAttached = false;
    QString m_strName;
    bool m_bResumeQueued = false;
    bool m_bReceiving = false;
    bool m_bClosed = false;
};
