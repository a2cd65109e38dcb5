#include "CViewerHub.h"

#include "CViewerSet.h"
#include "CWebSocket.h"
#include "WebLimits.h"

CViewerHub::CViewerHub(QObject* parent) : QObject(parent) {
    // The viewers live on the worker; what they report comes back here, and
    // is dropped with the hub if it has gone.
    m_worker.Run([this] {
        m_worker.Viewers().SetOnEvent([this](const QString& source, const QString& what) {
            QMetaObject::invokeMethod(
                this,
                [this, source, what] {
                    if (m_onEvent)
                        m_onEvent(source, what);
                },
                Qt::QueuedConnection);
        });
        m_worker.Viewers().SetOnCountChanged([this](int count) {
            if (count == 0)
                m_worker.ViewersGone();
            QMetaObject::invokeMethod(
                this,
                [this, count] {
                    m_count = count;
                    if (m_onCountChanged)
                        m_onCountChanged(count);
                },
                Qt::QueuedConnection);
        });
    });
}

CViewerHub::~CViewerHub() {
    // Quietly: whoever is told about viewers may be going too.
    m_onEvent = nullptr;
    m_onCountChanged = nullptr;
}

bool CViewerHub::IsFull() const {
    return m_worker.Viewers().Count() >= WebLimits::kMaxViewers;
}

void CViewerHub::AddViewer(CWebSocket* socket) {
    if (!socket)
        return;
    // The count moves only when the viewer set adds a socket, so several handed over in a row can
    // all pass here.
    if (IsFull() || !socket->IsOpen()) {
        socket->Abort();
        socket->deleteLater();
        return;
    }
    m_worker.AddViewer(socket);
}

void CViewerHub::Present(const QSize& size, const QList<CFrameEncoder::Patch>& patches,
                         std::function<void(const QRegion&)> done) {
    m_worker.Apply(size, patches, std::move(done));
}

void CViewerHub::Present(const QImage& frame, const QRegion& hint) {
    if (frame.isNull())
        return;
    if (IsBusy()) {
        m_waitingWhole = m_waiting.isNull() ? hint.isEmpty() : m_waitingWhole || hint.isEmpty();
        m_waitingHint = m_waiting.isNull() ? hint : m_waitingHint + hint;
        m_waiting = frame;
        CallWhenIdle([this] {
            if (m_waiting.isNull())
                return;
            const QImage waiting = std::move(m_waiting);
            m_waiting = QImage();
            Present(waiting, m_waitingWhole ? QRegion() : m_waitingHint);
        });
        return;
    }
    // Shared by the patches, so made opaque 32-bit once for all of them.
    const QImage rgb = frame.format() == QImage::Format_RGB32
                           ? frame
                           : frame.convertToFormat(QImage::Format_RGB32);
    QList<CFrameEncoder::Patch> patches;
    const QRegion area = hint.isEmpty() ? QRegion(frame.rect()) : hint & frame.rect();
    for (const QRect& r : area)
        patches.append({r, rgb, r.topLeft()});
    Present(frame.size(), patches);
}

bool CViewerHub::CallWhenIdle(std::function<void()> idle) {
    return m_worker.CallWhenIdle(std::move(idle));
}

void CViewerHub::RequestPng(std::function<void(const QByteArray&)> done) {
    m_worker.Png(std::move(done));
}

void CViewerHub::RequestPicture(std::function<void(const QImage&)> done) {
    m_worker.Picture(std::move(done));
}

void CViewerHub::Drop() {
    // Otherwise the parked frame would be presented later and bring the picture back.
    m_waiting = QImage();
    m_worker.Clear();
}

qint64 CViewerHub::FramesSent() const {
    return m_worker.Viewers().FramesSent();
}

void CViewerHub::SetOnEvent(std::function<void(const QString&, const QString&)> handler) {
    m_onEvent = std::move(handler);
}

void CViewerHub::SetOnCountChanged(std::function<void(int)> handler) {
    m_onCountChanged = std::move(handler);
}

void CViewerHub::SetStuckTimeout(int ms) {
    m_worker.Run([this, ms] { m_worker.Viewers().SetStuckTimeout(ms); });
}
