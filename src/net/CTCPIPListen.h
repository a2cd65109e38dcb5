#pragma once

#include <QTcpServer>

class CDataSource;

// The listening socket. Every connection it accepts becomes a CServerSocket
// that waits, detached, until the data source takes it.
class CTCPIPListen : public QTcpServer {
public:
    static constexpr int kBacklog = 5;
    // After a failed accept the server stops accepting; it tries again this
    // much later, so that running out of descriptors for a moment does not end
    // the service for good.
    static constexpr int kAcceptRetryMs = 1000;

    // source is not owned and outlives the listening socket.
    explicit CTCPIPListen(CDataSource* source, QObject* parent = nullptr);

    void OnAccept();

protected:
    void incomingConnection(qintptr handle) override;

private:
    CDataSource* m_pSource;
};
