#pragma once

#include "WebLimits.h"

#include <QByteArray>
#include <QByteArrayView>

// What the web server must know of a request before Qt's parser sees it:
// whether its head fits the bound, where it goes, and who sent it. Read from
// the bytes received so far; only the request line and a few headers are
// looked at, and anything the bound or the grammar does not allow is refused
// rather than guessed at.
struct CRequestHead {
    enum class Status { Incomplete, Complete, TooLarge, Malformed };

    Status status = Status::Incomplete;
    QByteArray method;
    QByteArray target;
    // The target up to its query, exactly as sent (never decoded); empty
    // unless the target starts with '/'.
    QByteArray path;
    bool webSocket = false;         // Upgrade: websocket
    bool connectionUpgrade = false; // Connection: upgrade
    QByteArray webSocketKey;        // Sec-WebSocket-Key, if given once
    QByteArray webSocketVersion;    // Sec-WebSocket-Version
    bool hasOrigin = false;
    QByteArray origin;
    bool hasHost = false;
    QByteArray host;
    bool http11 = false; // else HTTP/1.0
    qint64 contentLength = 0;
    bool transferEncoding = false;
    // Where the body begins in the bytes scanned.
    qsizetype headSize = 0;

    static CRequestHead Scan(QByteArrayView bytes, qsizetype limit = WebLimits::kMaxHead);
};
