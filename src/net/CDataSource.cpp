#include "CDataSource.h"

#include "CConfiguration.h"
#include "CInputPath.h"
#include "CServerSocket.h"
#include "CTCPIPListen.h"
#include "SettingsRecord.h"

#include <QPointer>

#include <exception>
#include <utility>

CDataSource::CDataSource() = default;

CDataSource::~CDataSource() {
    // Whoever listens to the path is being taken apart too; a server that
    // goes reports nothing more.
    m_pPath = nullptr;
    CloseAllClients();
    // Closed clients are children of the listening socket, so they go with it
    // even when no event loop runs again.
    m_pListen.reset();
}

void CDataSource::SetOnBytesReceived(BytesHandler handler) {
    m_onBytesReceived = std::move(handler);
}

void CDataSource::SetOnClientConnected(ConnectHandler handler) {
    m_onClientConnected = std::move(handler);
}

void CDataSource::FeedInto(CInputPath& path) {
    m_pPath = &path;
    SetOnClientConnected([this, &path] {
        m_nWriter = path.NewWriter();
        path.Event(m_strClient, QStringLiteral("connect"));
        path.Claim(m_nWriter, m_strClient);
    });
    SetOnBytesReceived([this, &path](const std::uint8_t* bytes, int count) {
        path.Deliver(m_nWriter, m_strClient, bytes, count);
    });
}

void CDataSource::SetAllowedClients(std::vector<CAccessRules::Network> networks) {
    m_allowed = std::move(networks);
}

bool CDataSource::Admit(const QAbstractSocket& socket) {
    if (CAccessRules::Allows(m_allowed, socket.peerAddress()))
        return true;
    ++m_nRefused;
    if (m_pPath)
        m_pPath->Event(CAccessRules::SourceName(socket.peerAddress(), socket.peerPort()),
                       QStringLiteral("refused"));
    return false;
}

QString CDataSource::GetClientName() const {
    return GetClient() ? m_strClient : QString();
}

bool CDataSource::Start() {
    return Start(ReadPort());
}

bool CDataSource::Start(int port) {
    if (m_pListen)
        return IsListening();
    // Port 0 would let the system pick one that no point-of-sale program knows.
    if (port < 1 || port > 65535) {
        m_pListen = std::make_unique<CTCPIPListen>(this);
        return false;
    }
    return Listen(m_listenAddress, static_cast<quint16>(port));
}

bool CDataSource::Listen(const QHostAddress& address, quint16 port) {
    if (m_pListen)
        return IsListening();
    m_pListen = std::make_unique<CTCPIPListen>(this);
    if (m_pListen->listen(address, port))
        return true;
    m_bPortInUse = m_pListen->serverError() == QAbstractSocket::AddressInUseError;
    const QString where = address == QHostAddress(QHostAddress::Any)
                              ? QStringLiteral("port %1").arg(port)
                              : QStringLiteral("%1 port %2").arg(address.toString()).arg(port);
    m_strListenProblem =
        QStringLiteral("cannot listen on %1 (%2)").arg(where, m_pListen->errorString().toLower());
    return false;
}

int CDataSource::ReadPort() {
    SettingsRecord record;
    if (!CConfiguration::Read(QStringLiteral("Setting"), QStringLiteral("Data"), record))
        record.SetDefaults();
    return record.m_nPort;
}

QString CDataSource::PortInUseMessage(int port) {
    return QStringLiteral(
               "IP Port=%1 is used by others application, please change ip port and restart.")
        .arg(port);
}

bool CDataSource::IsListening() const {
    return m_pListen && m_pListen->isListening();
}

quint16 CDataSource::GetServerPort() const {
    return IsListening() ? m_pListen->serverPort() : 0;
}

void CDataSource::AcceptClient() {
    if (!m_pListen)
        return;
    // An exception must not unwind into the event loop.
    try {
        while (m_pListen->hasPendingConnections()) {
            // What a replaced client sent before the new one came is shown
            // first, however late the program gets round to it: a till that
            // sends each sale on a connection of its own loses none while
            // the program is busy.
            const std::vector<QPointer<CServerSocket>> replaced(m_clients.begin(), m_clients.end());
            for (const QPointer<CServerSocket>& client : replaced)
                if (client)
                    client->Drain();
            if (!m_clients.empty())
                CloseAllClients();
            // The listening socket makes nothing but CServerSocket objects.
            auto* socket = static_cast<CServerSocket*>(m_pListen->nextPendingConnection());
            if (socket == nullptr)
                return;
            m_clients.push_back(socket);
            ++m_nAccepted;
            m_strClient = CAccessRules::SourceName(socket->peerAddress(), socket->peerPort());
            socket->SetName(m_strClient);
            socket->Attach([this](const std::uint8_t* bytes, int length) { OnData(bytes, length); },
                           [this] { CloseAllClients(); });
            const QPointer<CServerSocket> guard(socket);
            if (m_onClientConnected)
                m_onClientConnected();
            // A connection that waited here while a handler let events through
            // may have had its only ready-read notification already, unread.
            if (guard && socket->IsAttached() && socket->bytesAvailable() > 0)
                socket->OnReceive();
        }
    } catch (const std::exception&) {
    }
}

void CDataSource::OnData(const std::uint8_t* bytes, int count) {
    if (!m_onBytesReceived || count <= 0)
        return;
    // An exception must not unwind into the event loop: the chunk is lost, the
    // connection and the program go on.
    try {
        m_onBytesReceived(bytes, count);
    } catch (const std::exception&) {
    }
}

int CDataSource::CloseAllClients() {
    // Each socket leaves the array before it is closed, since closing it can
    // call back into here.
    while (!m_clients.empty()) {
        CServerSocket* socket = m_clients.front();
        m_clients.erase(m_clients.begin());
        if (m_pPath)
            m_pPath->Event(socket->Name(), QStringLiteral("close"));
        socket->Close();
    }
    return 1;
}

CServerSocket* CDataSource::GetClient() const {
    return m_clients.empty() ? nullptr : m_clients.back();
}
