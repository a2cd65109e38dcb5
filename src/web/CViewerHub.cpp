#include "CViewerHub.h"
#include <QWebSocket>
CViewerHub::CViewerHub(QObject* parent) : QObject(parent) {}
CViewerHub::~CViewerHub() { qDeleteAll(m_viewers); }
int CViewerHub::Count() const { return int(m_viewers.size()); }
bool CViewerHub::IsFull() const { return Count() >= WebLimits::kMaxViewers; }
void CViewerHub::AddViewer(QWebSocket* socket) {
    m_viewers << socket;
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_viewers.removeOne(socket);
        socket->deleteLater();
    });
}
void CViewerHub::Present(const QImage& frame, const QRegion&) { m_latest = frame; }
