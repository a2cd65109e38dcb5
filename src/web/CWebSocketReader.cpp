/*
 * Turns a client's bytes into WebSocket events with a state machine that can stop at any byte and
 * go on at the next call. Feed gathers a frame's head, has it checked in two steps, unmasks the
 * payload as it comes and hands the finished frame on to become an event. The frames of one
 * message collect in one buffer and a control frame has its own, so a ping between two fragments
 * leaves the message intact. A Close or a Fail sets m_done, and bytes after that are ignored.
 */
#include "CWebSocketReader.h"

#include "WebSocketProtocol.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <utility>

using namespace WebSocketProtocol;

namespace {

// The codes a peer may send: the protocol's own, and those for libraries
// and applications; the rest are reserved or never sent.
bool IsValidCloseCode(quint16 code) {
    if (code >= 3000 && code <= 4999)
        return true;
    // 1004 to 1006 fall between the two ranges: 1005 and 1006 only report a close locally and may
    // not stand in a frame, so a peer that sends 1006 is failed.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

} // namespace

bool CWebSocketReader::IsUtf8(QByteArrayView text, QString* decoded) {
    // An initial byte order mark is text like any other; an unfinished
    // sequence at the end is an error.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    QString result = decoder.decode(text);
    if (decoder.hasError())
        return false;
    if (decoded)
        *decoded = std::move(result);
    return true;
}

// Adds the last event there will be: with m_done set, the loop in Feed does not run again. What
// was collected is dropped, so no part of a refused message is delivered.
void CWebSocketReader::Fail(quint16 code, std::vector<Event>& events) {
    m_done = true;
    m_message.clear();
    m_control.clear();
    events.push_back({Event::Kind::Fail, {}, {}, code});
}

namespace {

// A frame's head: two bytes, the extended length, the mask.
qsizetype HeadSize(quint8 second) {
    const quint8 length = second & 0x7F;
    // A length field of 126 gives 2 + 2 + 4 = 8 bytes, 127 gives 14, anything less 6. The mask can
    // be counted in because an unmasked frame is refused before this size is asked for.
    return 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + 4;
}

} // namespace

void CWebSocketReader::Feed(QByteArrayView bytes, std::vector<Event>& events) {
    while (!m_done) {
        if (!m_inFrame) {
            const qsizetype need = m_head.size() < 2 ? 2 : HeadSize(static_cast<quint8>(m_head[1]));
            const qsizetype take = std::min(need - m_head.size(), bytes.size());
            m_head += bytes.first(take);
            bytes = bytes.sliced(take);
            // A head cut off here stays in m_head, and the next call goes on from its size.
            if (m_head.size() < need)
                return;
            // The first two bytes already tell a frame no client may send.
            if (need == 2 ? !FirstBytesAllowed(events) : !TakeHead(events))
                return;
            // Round again for the full size of the head, which is at least 6, so need is 2 only on
            // the first pass.
            if (need == 2)
                continue;
            m_head.clear();
        }
        // A frame with an empty payload skips this and is finished without waiting for another
        // byte.
        if (m_remaining > 0) {
            if (bytes.isEmpty())
                return;
            const auto n = static_cast<qsizetype>(std::min<quint64>(bytes.size(), m_remaining));
            QByteArray& into = (m_opcode & 0x8) ? m_control : m_message;
            const qsizetype at = into.size();
            into.append(bytes.first(n));
            char* data = into.data() + at;
            // The mask follows the place in the whole payload, not in this piece: after 5 bytes
            // from an earlier call the next one takes m_mask[5 & 3], which is m_mask[1].
            for (qsizetype i = 0; i < n; ++i)
                data[i] = static_cast<char>(data[i] ^ m_mask[(m_offset + i) & 3]);
            m_offset += n;
            m_remaining -= n;
            bytes = bytes.sliced(n);
            if (m_remaining > 0)
                return;
        }
        FrameDone(events);
    }
}

bool CWebSocketReader::FirstBytesAllowed(std::vector<Event>& events) {
    const auto b0 = static_cast<quint8>(m_head[0]);
    const auto b1 = static_cast<quint8>(m_head[1]);
    const quint8 opcode = b0 & 0x0F;
    const bool control = opcode & 0x8;
    const bool known = opcode == kContinuation || opcode == kText || opcode == kBinary ||
                       opcode == kClose || opcode == kPing || opcode == kPong;
    // A client masks every frame; nothing was agreed that sets a reserved
    // bit; a control frame is whole and short.
    if (!(b1 & 0x80) || (b0 & 0x70) || !known ||
        (control && (!(b0 & 0x80) || (b1 & 0x7F) > kMaxControl)) ||
        (opcode == kContinuation && !m_inMessage) ||
        ((opcode == kText || opcode == kBinary) && m_inMessage)) {
        Fail(kProtocolError, events);
        return false;
    }
    return true;
}

bool CWebSocketReader::TakeHead(std::vector<Event>& events) {
    const auto b0 = static_cast<quint8>(m_head[0]);
    quint64 length = static_cast<quint8>(m_head[1]) & 0x7F;
    const qsizetype lengthSize = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (lengthSize == 2)
        length = qFromBigEndian<quint16>(m_head.constData() + 2);
    else if (lengthSize == 8)
        length = qFromBigEndian<quint64>(m_head.constData() + 2);
    // The protocol keeps the top bit of a 64-bit length zero. Past this check the length also fits
    // a signed 64-bit number.
    if (length >> 63) {
        Fail(kProtocolError, events);
        return false;
    }
    const quint8 opcode = b0 & 0x0F;
    if (!(opcode & 0x8)) {
        // A continuation counts on top of what the message already holds: with a bound of 65536
        // and 60000 held, a frame of 5536 bytes passes and one of 5537 fails before its payload is
        // read. The max matters when the bound is lowered in mid-message, as a negative rest would
        // turn into a huge unsigned one.
        const qint64 held = opcode == kContinuation ? m_message.size() : 0;
        if (length > static_cast<quint64>(std::max<qint64>(m_maxMessage - held, 0))) {
            Fail(kTooMuchData, events);
            return false;
        }
    }
    std::copy_n(m_head.constData() + 2 + lengthSize, 4, reinterpret_cast<char*>(m_mask));
    m_inFrame = true;
    m_fin = b0 & 0x80;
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

void CWebSocketReader::FrameDone(std::vector<Event>& events) {
    m_inFrame = false;
    if (m_opcode & 0x8) {
        QByteArray payload = std::exchange(m_control, QByteArray());
        if (m_opcode == kPing) {
            events.push_back({Event::Kind::Ping, std::move(payload), {}, 0});
        } else if (m_opcode == kPong) {
            events.push_back({Event::Kind::Pong, std::move(payload), {}, 0});
        } else if (payload.size() == 1 ||
                   (payload.size() >= 2 &&
                    !IsValidCloseCode(qFromBigEndian<quint16>(payload.constData())))) {
            // A close payload is either empty or starts with a two-byte code, so a single byte is
            // an error too.
            Fail(kProtocolError, events);
        } else if (payload.size() > 2 && !IsUtf8(QByteArrayView(payload).sliced(2))) {
            Fail(kInvalidData, events);
        } else {
            m_done = true;
            events.push_back({Event::Kind::Close, std::move(payload), {}, 0});
        }
        return;
    }
    // m_inMessage stays set, so the next data frame must be a continuation.
    if (!m_fin)
        return;
    m_inMessage = false;
    QByteArray message = std::exchange(m_message, QByteArray());
    // The opcode of the message's first frame decides, since the last frame of a fragmented one
    // says only kContinuation.
    if (m_messageOpcode == kBinary) {
        events.push_back({Event::Kind::Binary, std::move(message), {}, 0});
        return;
    }
    QString text;
    // Checked on the whole message only, because a character may be split between two frames.
    if (!IsUtf8(message, &text)) {
        Fail(kInvalidData, events);
        return;
    }
    events.push_back({Event::Kind::Text, {}, std::move(text), 0});
}
