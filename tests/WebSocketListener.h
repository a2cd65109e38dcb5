#pragma once

#include "CRequestHead.h"
#include "CWebSocket.h"
#include "WebLimits.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// Upgrades every connection that asks for a WebSocket and hands over its
// server end: the web server's live sockets without the rest of it. Anything
// else is closed.
class WebSocketListener : public QTcpServer {
public:
    explicit WebSocketListener(std::function<void(CWebSocket*)> onSocket)
        : m_onSocket(std::move(onSocket)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                Watch(socket);
        });
    }
    QString Url(const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

private:
    void Watch(QTcpSocket* socket) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const CRequestHead head = CRequestHead::Scan(socket->peek(WebLimits::kMaxHead + 1));
            if (head.status == CRequestHead::Status::Incomplete)
                return;
            socket->disconnect(this);
            CWebSocket* live = CWebSocket::Upgrade(socket, head);
            if (!live) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            m_onSocket(live);
        });
    }
    std::function<void(CWebSocket*)> m_onSocket;
};
