#pragma once

#include "CRequestHead.h"
#include "CWebSocketReader.h"
#include "WebSocketProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// The server's end of a WebSocket (RFC 6455, no extensions): frames read as
// they arrive within a bound on the message, every frame from the client
// masked as the protocol demands, and any frame the protocol does not allow
// closes the connection rather than being guessed at. Owns its TCP socket.
class CWebSocket : public QObject {
    Q_OBJECT
public:
    using CloseCode = WebSocketProtocol::CloseCode;
    // How long a closing handshake may wait for the peer's answer.
    static constexpr int kCloseWaitMs = 2000;

    // What is wrong with head as an opening handshake, as the status to
    // answer (426 asks for the version spoken here), or 0 if it is one.
    static int HandshakeProblem(const CRequestHead& head);
    // Sec-WebSocket-Accept for a client's key.
    static QByteArray AcceptKey(const QByteArray& key);
    // Answers the handshake in head, whose bytes still wait unread in
    // socket, and takes the socket. nullptr, socket untouched, if head is no
    // handshake.
    static CWebSocket* Upgrade(QTcpSocket* socket, const CRequestHead& head,
                               QObject* parent = nullptr);
    ~CWebSocket() override;

    bool IsOpen() const { return m_state == State::Open; }
    QByteArray Path() const { return m_path; }
    QHostAddress PeerAddress() const { return m_peerAddress; }
    quint16 PeerPort() const { return m_peerPort; }
    QTcpSocket& Socket() { return *m_socket; }

    // A message larger than this, in all its frames, closes the socket
    // before it is read whole.
    void SetMaxMessageSize(qint64 bytes) { m_reader.SetMaxMessageSize(bytes); }
    // For a peer that has nothing to say but pongs and, in the end, a close
    // (a viewer): what it sends is looked at when something goes to it, or
    // once it is more than one pong, so that no pong wakes the thread.
    void SetLazyReading(bool lazy);
    // Takes in what the peer has sent that is still waiting.
    void ReadWaiting();
    void SendBinary(const QByteArray& message);
    void SendText(const QString& message);
    void Ping(const QByteArray& payload = {});
    qint64 BytesToWrite() const;
    void Flush();
    // Starts the closing handshake; the connection ends when the peer
    // answers, or soon after if it does not.
    void Close(CloseCode code = WebSocketProtocol::kNormal, const QString& reason = {});
    // Ends the connection now, with no word to the peer.
    void Abort();

signals:
    void textReceived(const QString& message);
    void binaryReceived(const QByteArray& message);
    void pong();
    // After a data message has gone into the socket's buffer.
    void messageSent();
    void bytesWritten(qint64 bytes);
    // Once, when the connection has ended however it ended.
    void disconnected();

private:
    enum class State { Open, Closing, Closed };
    CWebSocket(QTcpSocket* socket, const QByteArray& path, QObject* parent);
    void OnReadable();
    void Take(const QByteArray& bytes);
    void Handle(CWebSocketReader::Event& event);
    void SendFrame(quint8 opcode, QByteArrayView payload);
    // Closes for a fault of the peer: says why and ends at once.
    void Fail(CloseCode code);
    void OnDisconnected();

    QTcpSocket* m_socket;
    QByteArray m_path;
    QHostAddress m_peerAddress;
    quint16 m_peerPort;
    State m_state = State::Open;
    bool m_bDisconnected = false;
    bool m_plain; // not TLS: frames may go to and come from the kernel directly
    bool m_lazy = false;
    QTimer m_closeWait{this}; // a child, so it moves with the socket
    CWebSocketReader m_reader;
};
