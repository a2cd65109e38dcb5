#pragma once
// Placeholder until the live view lands.
#include "WebLimits.h"
#include <QImage>
#include <QObject>
#include <QRegion>
#include <functional>
class QWebSocket;
class CViewerHub : public QObject {
    Q_OBJECT
public:
    explicit CViewerHub(QObject* parent = nullptr);
    ~CViewerHub() override;
    int Count() const;
    bool IsFull() const;
    void AddViewer(QWebSocket* socket);
    void Present(const QImage& frame, const QRegion& hint = QRegion());
    const QImage& Latest() const { return m_latest; }
    qint64 FramesSent() const { return 0; }
    void SetOnEvent(std::function<void(const QString& source, const QString& what)> handler) {
        m_onEvent = std::move(handler);
    }
    void SetOnCountChanged(std::function<void(int count)> handler) {
        m_onCount = std::move(handler);
    }
private:
    QList<QWebSocket*> m_viewers;
    QImage m_latest;
    std::function<void(const QString&, const QString&)> m_onEvent;
    std::function<void(int)> m_onCount;
};
