#pragma once

#include "CAccessRules.h"

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CInputPath;
class QAbstractSocket;
class CServerSocket;
class CTCPIPListen;

// The TCP server of the display: one listening socket and at most one client.
// A new connection replaces the client; every chunk read from the client goes
// to the bytes handler, in order, at most CServerSocket::kChunkSize bytes at a
// time. Everything runs on the thread that owns the object (the main thread).
class CDataSource {
public:
    using BytesHandler = std::function<void(const std::uint8_t* bytes, int count)>;
    using ConnectHandler = std::function<void()>;

    CDataSource();
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;
    // Closes the client, then the listening socket.
    ~CDataSource();

    // Receives every chunk read from the current client. Without a handler the
    // bytes are dropped. A handler must not replace itself while it runs.
    void SetOnBytesReceived(BytesHandler handler);
    // Called after a client has been accepted and before any of its bytes are
    // handed on, so that input left over from the previous client can be dropped.
    void SetOnClientConnected(ConnectHandler handler);
    // Sets both handlers so that every client is a writer of path (not
    // owned; it outlives the server): a new client's pending input starts
    // empty, and its bytes take the one road of every input. The path hears
    // of connections, closes and refusals too.
    void FeedInto(CInputPath& path);

    // Where Start listens; every local address unless set.
    void SetListenAddress(const QHostAddress& address) { m_listenAddress = address; }
    QHostAddress GetListenAddress() const { return m_listenAddress; }
    // Only these clients are served (none: anyone). A refused client is
    // closed at once: the client being served stays, and nothing it sent is
    // read.
    void SetAllowedClients(std::vector<CAccessRules::Network> networks);
    const std::vector<CAccessRules::Network>& GetAllowedClients() const { return m_allowed; }
    // Whether socket's peer may be served; counts and reports a refusal.
    bool Admit(const QAbstractSocket& socket);
    int GetRefusedCount() const { return m_nRefused; }
    // The current client's name (tcp:<address>:<port>), or empty.
    QString GetClientName() const;

    // Listens on every local address (IPv6 and IPv4) on the port of the
    // settings file. Only the first call of Start or Listen tries; later calls
    // change nothing and report whether the server listens. A port outside 1 to
    // 65535 is not tried. Returns true when the server listens; after false,
    // IsPortInUse tells whether to show PortInUseMessage.
    bool Start();
    // As Start, on the given port instead of the settings file's (a port for
    // one run).
    bool Start(int port);
    // As Start, on the given address and port; port 0 lets the system choose
    // one (see GetServerPort).
    bool Listen(const QHostAddress& address, quint16 port);
    // The port stored in the settings file, or the default when the file cannot
    // be read. The live display properties are not consulted.
    static int ReadPort();
    // The text to show when the port is taken by another program.
    static QString PortInUseMessage(int port);

    bool IsListening() const;
    // True when the one attempt to listen failed because the address was in use.
    bool IsPortInUse() const { return m_bPortInUse; }
    // Why the one attempt to listen failed, with the system's reason: the
    // address is not this machine's, the port is reserved, ...; empty when
    // it did not fail.
    QString ListenProblem() const { return m_strListenProblem; }
    // The port listened on; 0 when not listening.
    quint16 GetServerPort() const;

    // Takes the pending connections from the listening socket; each replaces
    // the client before it.
    void AcceptClient();
    // Hands one chunk to the bytes handler.
    void OnData(const std::uint8_t* bytes, int count);
    // Closes every client connection and releases the sockets. Returns 1.
    int CloseAllClients();

    // How many clients have been accepted so far.
    int GetAcceptedCount() const { return m_nAccepted; }
    // The current client, or null.
    CServerSocket* GetClient() const;
    CTCPIPListen* GetListener() const { return m_pListen.get(); }

private:
    std::vector<CServerSocket*> m_clients;
    std::unique_ptr<CTCPIPListen> m_pListen;
    BytesHandler m_onBytesReceived;
    ConnectHandler m_onClientConnected;
    bool m_bPortInUse = false;
    int m_nWriter = 0;
    int m_nAccepted = 0;
    int m_nRefused = 0;
    QString m_strClient;
    QString m_strListenProblem;
    CInputPath* m_pPath = nullptr;
    QHostAddress m_listenAddress = QHostAddress::Any;
    std::vector<CAccessRules::Network> m_allowed;
};
