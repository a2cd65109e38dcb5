#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// Reads a client's WebSocket frames (RFC 6455, no extensions) from bytes as
// they arrive, in pieces of any size, within a bound on a message. Every
// frame must be masked; a frame the protocol does not allow ends the reading
// with the code to close with, rather than being guessed at.
class CWebSocketReader {
public:
    struct Event {
        enum class Kind { Text, Binary, Ping, Pong, Close, Fail };
        Kind kind;
        QByteArray payload; // Binary, Ping, Pong; Close: the code and reason as sent
        QString text;       // Text
        quint16 code = 0;   // Fail: the code to close with
    };

    void SetMaxMessageSize(qint64 bytes) { m_maxMessage = bytes; }
    // Reads bytes and adds what they complete to events. After a Close or a
    // Fail nothing more is read.
    void Feed(QByteArrayView bytes, std::vector<Event>& events);
    bool IsDone() const { return m_done; }
    // Whether text is UTF-8 throughout, an unfinished character at its end
    // included; decoded into decoded if given.
    static bool IsUtf8(QByteArrayView text, QString* decoded = nullptr);

private:
    // Checks a frame's first two bytes, then takes its whole head from
    // m_head; false once reading has failed.
    bool FirstBytesAllowed(std::vector<Event>& events);
    bool TakeHead(std::vector<Event>& events);
    void FrameDone(std::vector<Event>& events);
    void Fail(quint16 code, std::vector<Event>& events);

    qint64 m_maxMessage = 64 * 1024;
    bool m_done = false;
    QByteArray m_head; // the frame head read so far
    bool m_inFrame = false;
    bool m_fin = false;
    quint8 m_opcode = 0;
    quint8 m_mask[4] = {};
    quint64 m_remaining = 0;
    quint64 m_offset = 0; // into the payload, for the mask
    QByteArray m_control; // a control frame's payload
    bool m_inMessage = false;
    quint8 m_messageOpcode = 0;
    QByteArray m_message; // the message so far, from its frames
};
