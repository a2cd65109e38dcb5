/*
 * Reads an HTTP/1 request head from the bytes received so far and tells whether it is unfinished,
 * complete, too large or malformed. Scan starts from the first byte on each call and keeps nothing
 * between calls, so a caller with more bytes passes the whole buffer again. The request line comes
 * first; the header lines after it are all checked for form, but only a few are stored. A refusal
 * returns a fresh head that carries nothing but its status.
 */
#include "CRequestHead.h"

#include <QList>

namespace {

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// A header value holds no control characters but tab.
bool IsFieldValue(QByteArrayView text) {
    for (char c : text) {
        // char may be signed; taken as unsigned, bytes from 0x80 up pass instead of counting as
        // below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

bool IsTarget(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return false;
    }
    return true;
}

// Compares whole items: "keep-alive, Upgrade" contains upgrade, while "upgrades" does not.
bool ContainsToken(QByteArrayView list, QByteArrayView token) {
    for (const QByteArray& item : list.toByteArray().split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

CRequestHead Refused(CRequestHead::Status status) {
    CRequestHead head;
    head.status = status;
    return head;
}

} // namespace

CRequestHead CRequestHead::Scan(QByteArrayView bytes, qsizetype limit) {
    CRequestHead head;
    qsizetype pos = 0;
    bool first = true;
    bool sawContentLength = false;
    bool sawKey = false;
    for (;;) {
        const qsizetype end = bytes.indexOf('\n', pos);
        // A line feed at or past limit counts as not found, so the longest head accepted is limit
        // bytes. With fewer bytes than that the rest may still come, hence Incomplete; from limit
        // on, waiting cannot help.
        if (end < 0 || end >= limit)
            return Refused(bytes.size() >= limit ? Status::TooLarge : Status::Incomplete);
        QByteArrayView line = bytes.sliced(pos, end - pos);
        // A line ends in CR LF and nothing else: a parser that also takes a
        // bare LF would find another head in the same bytes, or none.
        if (!line.endsWith('\r'))
            return Refused(Status::Malformed);
        line.chop(1);
        pos = end + 1;
        // pos is 2 after one leading CR LF and 4 after two; a third empty line falls through and
        // is refused as a bad request line.
        if (first) {
            // A client may send an empty line before the request.
            if (line.isEmpty() && pos <= 4)
                continue;
            // split keeps empty parts, so two spaces in a row make more than three parts and are
            // refused.
            const QList<QByteArray> parts = line.toByteArray().split(' ');
            if (parts.size() != 3 || !IsToken(parts[0]) || !IsTarget(parts[1]) ||
                (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
                return Refused(Status::Malformed);
            head.method = parts[0];
            head.http11 = parts[2] == "HTTP/1.1";
            head.target = parts[1];
            if (head.target.startsWith('/')) {
                const qsizetype query = head.target.indexOf('?');
                head.path = query < 0 ? head.target : head.target.left(query);
            }
            first = false;
            continue;
        }
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // No folded lines and no space before the colon: both are ways to
        // make two parsers read one head differently.
        if (colon <= 0 || !IsToken(line.first(colon)))
            return Refused(Status::Malformed);
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!IsFieldValue(value))
            return Refused(Status::Malformed);
        if (name.compare("upgrade", Qt::CaseInsensitive) == 0) {
            // Once true it stays true, so a later header of the same name without the token does
            // not undo it.
            head.webSocket = head.webSocket || ContainsToken(value, "websocket");
        } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
            head.connectionUpgrade = head.connectionUpgrade || ContainsToken(value, "upgrade");
        } else if (name.compare("sec-websocket-key", Qt::CaseInsensitive) == 0) {
            // Two keys are no key: the handshake is refused.
            head.webSocketKey = sawKey ? QByteArray() : value.toByteArray();
            // Stays set, so a third key cannot fill the cleared field again.
            sawKey = true;
        } else if (name.compare("sec-websocket-version", Qt::CaseInsensitive) == 0) {
            head.webSocketVersion = value.toByteArray();
        } else if (name.compare("origin", Qt::CaseInsensitive) == 0) {
            if (head.hasOrigin)
                return Refused(Status::Malformed);
            head.hasOrigin = true;
            head.origin = value.toByteArray();
        } else if (name.compare("host", Qt::CaseInsensitive) == 0) {
            if (head.hasHost)
                return Refused(Status::Malformed);
            head.hasHost = true;
            head.host = value.toByteArray();
        } else if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            // Fifteen digits stay below 10^15, well inside qint64, so the sum below cannot
            // overflow.
            if (value.isEmpty() || value.size() > 15)
                return Refused(Status::Malformed);
            qint64 length = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return Refused(Status::Malformed);
                length = length * 10 + (c - '0');
            }
            // The same length given twice is accepted. sawContentLength tells a first header from
            // the default 0, so 0 followed by 5 is refused.
            if (sawContentLength && length != head.contentLength)
                return Refused(Status::Malformed);
            sawContentLength = true;
            head.contentLength = length;
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            head.transferEncoding = true;
        }
    }
    head.status = Status::Complete;
    // pos is just past the empty line that ended the head, and counts any empty lines before the
    // request.
    head.headSize = pos;
    return head;
}
