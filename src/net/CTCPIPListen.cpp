#include "CTCPIPListen.h"

#include "CDataSource.h"
#include "CServerSocket.h"

#include <QNetworkProxy>
#include <QTimer>

CTCPIPListen::CTCPIPListen(CDataSource* source, QObject* parent)
    : QTcpServer(parent), m_pSource(source) {
    // The point-of-sale program connects to this machine, never through a proxy.
    setProxy(QNetworkProxy::NoProxy);
    setListenBacklogSize(kBacklog);
    connect(this, &QTcpServer::newConnection, this, [this] { OnAccept(); });
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        QTimer::singleShot(kAcceptRetryMs, this, [this] { resumeAccepting(); });
    });
}

void CTCPIPListen::OnAccept() {
    m_pSource->AcceptClient();
}

void CTCPIPListen::incomingConnection(qintptr handle) {
    auto* socket = new CServerSocket(this);
    // Read-only: nothing is ever sent back to the client. A refused descriptor
    // is not closed here: the socket may have closed it already, and its number
    // may by now belong to something else.
    if (!socket->setSocketDescriptor(handle, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadOnly)) {
        delete socket;
        return;
    }
    // A client that may not send is closed before it can replace the one
    // being served or send a byte.
    if (!m_pSource->Admit(*socket)) {
        socket->abort();
        delete socket;
        return;
    }
    addPendingConnection(socket);
}
