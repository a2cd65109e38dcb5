#include "CViewerSet.h"

#include "CAccessRules.h"
#include "CWebSocket.h"
#include "WebLimits.h"

#include <algorithm>

CViewerSet::CViewerSet(std::function<QByteArray()> whole) : m_wholeOf(std::move(whole)) {
    SetStuckTimeout(kStuckTimeoutMs);
    connect(&m_stuckTimer, &QTimer::timeout, this, &CViewerSet::CloseStuck);
}

CViewerSet::~CViewerSet() {
    m_onEvent = nullptr;
    m_onCountChanged = nullptr;
    for (Viewer& viewer : m_viewers) {
        viewer.socket->disconnect(this);
        delete viewer.socket;
    }
}

CViewerSet::Viewer* CViewerSet::Find(CWebSocket* socket) {
    for (Viewer& viewer : m_viewers)
        if (viewer.socket == socket)
            return &viewer;
    return nullptr;
}

void CViewerSet::Add(CWebSocket* socket) {
    if (!socket || Find(socket))
        return;
    if (!socket->IsOpen()) {
        socket->Abort();
        socket->deleteLater();
        return;
    }
    // Handed over together, more can come than the bound the server checked.
    if (m_viewers.size() >= static_cast<std::size_t>(WebLimits::kMaxViewers)) {
        socket->Close(WebSocketProtocol::kGoingAway, QStringLiteral("too many viewers"));
        connect(socket, &CWebSocket::disconnected, socket, &QObject::deleteLater);
        return;
    }
    socket->setParent(this);
    // A viewer has nothing to say; whatever it sends is read and dropped
    // within a small bound.
    socket->SetMaxMessageSize(kMaxIncoming);
    socket->SetLazyReading(true);
    Viewer viewer;
    viewer.socket = socket;
    viewer.source =
        CAccessRules::SourceName(socket->PeerAddress(), socket->PeerPort(), QStringLiteral("web"));
    m_viewers.push_back(viewer);
    m_count = static_cast<int>(m_viewers.size());
    connect(socket, &CWebSocket::disconnected, this, [this, socket] { Remove(socket); });
    connect(socket, &CWebSocket::bytesWritten, this, [this, socket] {
        if (Viewer* v = Find(socket))
            CatchUp(*v);
    });
    if (m_onEvent)
        m_onEvent(m_viewers.back().source, QStringLiteral("connect"));
    if (m_onCountChanged)
        m_onCountChanged(Count());
    if (Viewer* v = Find(socket))
        CatchUp(*v);
}

void CViewerSet::Remove(CWebSocket* socket) {
    auto it = std::find_if(m_viewers.begin(), m_viewers.end(),
                           [socket](const Viewer& v) { return v.socket == socket; });
    if (it == m_viewers.end())
        return;
    const QString source = it->source;
    m_viewers.erase(it);
    m_count = static_cast<int>(m_viewers.size());
    socket->disconnect(this);
    socket->deleteLater();
    if (m_viewers.empty())
        m_whole = QByteArray(); // nobody to give it to
    if (m_onEvent)
        m_onEvent(source, QStringLiteral("close"));
    if (m_onCountChanged)
        m_onCountChanged(Count());
}

void CViewerSet::CatchUp(Viewer& viewer) {
    if (!viewer.needsWhole || viewer.socket->BytesToWrite() > 0)
        return;
    if (m_wholeVersion != m_version || m_whole.isEmpty()) {
        m_whole = m_wholeOf ? m_wholeOf() : QByteArray();
        m_wholeVersion = m_version;
    }
    if (m_whole.isEmpty())
        return; // no picture yet: the first brings it
    viewer.needsWhole = false;
    viewer.behindSince.invalidate();
    // One picture's whole message counts once, however many viewers get it;
    // counted before it goes, so whoever reads it sees the count too.
    if (!m_wholeCounted) {
        m_wholeCounted = true;
        ++m_framesSent;
    }
    viewer.socket->SendBinary(m_whole);
    viewer.socket->Flush();
}

void CViewerSet::CatchUpAll() {
    // Sockets rather than entries: a send may close a socket, which takes
    // its entry out of the list.
    std::vector<CWebSocket*> sockets;
    for (const Viewer& viewer : m_viewers)
        sockets.push_back(viewer.socket);
    for (CWebSocket* socket : sockets)
        if (Viewer* viewer = Find(socket))
            CatchUp(*viewer);
}

void CViewerSet::Changed(qint64 version, const QByteArray& update) {
    m_version = version;
    m_whole = QByteArray();
    m_wholeCounted = false;
    std::vector<CWebSocket*> sockets;
    for (const Viewer& viewer : m_viewers)
        sockets.push_back(viewer.socket);
    bool sent = false;
    for (CWebSocket* socket : sockets) {
        Viewer* viewer = Find(socket);
        if (!viewer || viewer->needsWhole)
            continue;
        if (update.isEmpty()) {
            // Joined since the frame was handed over: no update was made.
            viewer->needsWhole = true;
            continue;
        }
        if (socket->BytesToWrite() > kMaxUnsentBytes) {
            // Skips this and every update until it has drained.
            viewer->needsWhole = true;
            viewer->behindSince.start();
            if (!m_stuckTimer.isActive())
                m_stuckTimer.start();
            continue;
        }
        if (!sent) {
            sent = true;
            ++m_framesSent;
        }
        socket->SendBinary(update);
        // Now rather than when the event loop comes round again.
        socket->Flush();
    }
    CatchUpAll();
}

void CViewerSet::CloseStuck() {
    bool anyBehind = false;
    std::vector<CWebSocket*> stuck;
    for (const Viewer& viewer : m_viewers) {
        if (!viewer.behindSince.isValid())
            continue;
        if (viewer.behindSince.hasExpired(m_stuckTimeoutMs))
            stuck.push_back(viewer.socket);
        else
            anyBehind = true;
    }
    if (!anyBehind)
        m_stuckTimer.stop();
    for (CWebSocket* socket : stuck) {
        // abort rather than close: a closing handshake would queue behind
        // what the viewer does not read.
        socket->Abort();
        Remove(socket);
    }
}

void CViewerSet::Forget() {
    m_whole = QByteArray();
    m_wholeVersion = -1;
}

void CViewerSet::SetStuckTimeout(int ms) {
    m_stuckTimeoutMs = ms;
    // Often enough for a short timeout, rarely enough to cost nothing.
    m_stuckTimer.setInterval(std::clamp(ms / 4, 50, 1000));
}

void CViewerSet::SetOnEvent(std::function<void(const QString&, const QString&)> handler) {
    m_onEvent = std::move(handler);
}

void CViewerSet::SetOnCountChanged(std::function<void(int)> handler) {
    m_onCountChanged = std::move(handler);
}
