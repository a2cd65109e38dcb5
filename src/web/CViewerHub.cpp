#include "CViewerHub.h"

#include "CAccessRules.h"
#include "WebLimits.h"

#include "CWebSocket.h"

#include <algorithm>

CViewerHub::CViewerHub(QObject* parent) : QObject(parent) {
    SetStuckTimeout(kStuckTimeoutMs);
    connect(&m_stuckTimer, &QTimer::timeout, this, &CViewerHub::CloseStuck);
}

CViewerHub::~CViewerHub() {
    // Quietly: whoever is told about viewers may be going too.
    m_onEvent = nullptr;
    m_onCountChanged = nullptr;
    for (Viewer& viewer : m_viewers) {
        viewer.socket->disconnect(this);
        delete viewer.socket;
    }
}

int CViewerHub::Count() const {
    return static_cast<int>(m_viewers.size());
}

bool CViewerHub::IsFull() const {
    return Count() >= WebLimits::kMaxViewers;
}

CViewerHub::Viewer* CViewerHub::Find(CWebSocket* socket) {
    for (Viewer& viewer : m_viewers)
        if (viewer.socket == socket)
            return &viewer;
    return nullptr;
}

void CViewerHub::AddViewer(CWebSocket* socket) {
    if (!socket || Find(socket))
        return;
    if (IsFull() || !socket->IsOpen()) {
        socket->Abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    // A viewer has nothing to say; whatever it sends is read and dropped
    // within a small bound.
    socket->SetMaxMessageSize(kMaxIncoming);
    Viewer viewer;
    viewer.socket = socket;
    viewer.source =
        CAccessRules::SourceName(socket->PeerAddress(), socket->PeerPort(), QStringLiteral("web"));
    m_viewers.push_back(viewer);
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

void CViewerHub::Remove(CWebSocket* socket) {
    auto it = std::find_if(m_viewers.begin(), m_viewers.end(),
                           [socket](const Viewer& v) { return v.socket == socket; });
    if (it == m_viewers.end())
        return;
    const QString source = it->source;
    m_viewers.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (m_onEvent)
        m_onEvent(source, QStringLiteral("close"));
    if (m_onCountChanged)
        m_onCountChanged(Count());
}

void CViewerHub::CatchUp(Viewer& viewer) {
    if (!viewer.needsWhole || viewer.socket->BytesToWrite() > 0)
        return;
    if (m_whole.isEmpty() || m_wholeVersion != m_version) {
        AskWhole();
        return;
    }
    viewer.needsWhole = false;
    viewer.behindSince.invalidate();
    viewer.socket->SendBinary(m_whole);
    viewer.socket->Flush();
    // One picture's whole message counts once, however many viewers get it.
    if (!m_wholeCounted) {
        m_wholeCounted = true;
        ++m_framesSent;
    }
}

void CViewerHub::CatchUpAll() {
    // Sockets rather than entries: a send may close a socket, which takes
    // its entry out of the list.
    std::vector<CWebSocket*> sockets;
    for (const Viewer& viewer : m_viewers)
        sockets.push_back(viewer.socket);
    for (CWebSocket* socket : sockets)
        if (Viewer* viewer = Find(socket))
            CatchUp(*viewer);
}

void CViewerHub::AskWhole() {
    if (m_wholeAsked)
        return;
    m_wholeAsked = true;
    m_worker.Whole([this](qint64 version, const QByteArray& whole) {
        m_wholeAsked = false;
        if (whole.isEmpty() || m_viewers.empty())
            return; // no picture yet (the first brings it), or nobody to give it to
        m_whole = whole;
        m_wholeVersion = version;
        CatchUpAll();
    });
}

void CViewerHub::Present(const QSize& size, const QList<CFrameEncoder::Patch>& patches,
                         std::function<void(const QRegion&)> done) {
    ++m_inFlight;
    // Nobody takes the changes: the picture is kept, nothing encoded.
    m_worker.Apply(size, patches, !m_viewers.empty(),
                   [this, done = std::move(done)](qint64 version, const QRegion& changed,
                                                  const QByteArray& update) {
                       --m_inFlight;
                       Applied(version, changed, update);
                       if (done)
                           done(changed);
                       if (m_inFlight == 0 && !m_waiting.isNull()) {
                           const QImage frame = std::move(m_waiting);
                           m_waiting = QImage();
                           Present(frame, m_waitingWhole ? QRegion() : m_waitingHint);
                       }
                   });
}

void CViewerHub::Present(const QImage& frame, const QRegion& hint) {
    if (frame.isNull())
        return;
    if (IsBusy()) {
        m_waitingWhole = m_waiting.isNull() ? hint.isEmpty() : m_waitingWhole || hint.isEmpty();
        m_waitingHint = m_waiting.isNull() ? hint : m_waitingHint + hint;
        m_waiting = frame;
        return;
    }
    QList<CFrameEncoder::Patch> patches;
    const QRegion area = hint.isEmpty() ? QRegion(frame.rect()) : hint & frame.rect();
    for (const QRect& r : area)
        patches.append({r, frame.copy(r)});
    Present(frame.size(), patches);
}

void CViewerHub::Applied(qint64 version, const QRegion& changed, const QByteArray& update) {
    if (changed.isEmpty())
        return;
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
        socket->SendBinary(update);
        // Now rather than when the event loop comes round again.
        socket->Flush();
        sent = true;
    }
    if (sent)
        ++m_framesSent;
    CatchUpAll();
}

void CViewerHub::RequestPng(std::function<void(const QByteArray&)> done) {
    m_worker.Png(std::move(done));
}

void CViewerHub::RequestPicture(std::function<void(const QImage&)> done) {
    m_worker.Picture(std::move(done));
}

void CViewerHub::Drop() {
    m_whole = QByteArray();
    m_wholeVersion = -1;
    m_waiting = QImage();
    m_worker.Clear();
}

void CViewerHub::CloseStuck() {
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

void CViewerHub::SetStuckTimeout(int ms) {
    m_stuckTimeoutMs = ms;
    // Often enough for a short timeout, rarely enough to cost nothing.
    m_stuckTimer.setInterval(std::clamp(ms / 4, 50, 1000));
}

qint64 CViewerHub::FramesSent() const {
    return m_framesSent;
}

void CViewerHub::SetOnEvent(std::function<void(const QString&, const QString&)> handler) {
    m_onEvent = std::move(handler);
}

void CViewerHub::SetOnCountChanged(std::function<void(int)> handler) {
    m_onCountChanged = std::move(handler);
}
