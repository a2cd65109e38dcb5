#pragma once

#include "CFrameEncoder.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWebSocket;

// The viewers of the live view: each gets the window's picture whole when it
// joins, then only what changed. A viewer that does not keep up skips
// updates and gets the latest picture whole once it has caught up, so what
// waits for a viewer never grows past one bound.
class CViewerHub : public QObject {
    Q_OBJECT
public:
    // Unsent bytes past which a viewer gets no more updates until it drains.
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    // A viewer that has not drained for this long is closed.
    static constexpr int kStuckTimeoutMs = 60000;
    // What a viewer may send (nothing is expected): one small message.
    static constexpr qint64 kMaxIncoming = 1024;

    explicit CViewerHub(QObject* parent = nullptr);
    ~CViewerHub() override;

    int Count() const;
    bool IsFull() const; // Count() >= WebLimits::kMaxViewers
    // Takes the socket (handshake done; the hub owns it from now and deletes
    // it once closed). The viewer gets the latest frame whole as soon as
    // there is one.
    void AddViewer(QWebSocket* socket);
    // The window's pixels now. hint: where they may have changed (empty = anywhere).
    void Present(const QImage& frame, const QRegion& hint = QRegion());
    const QImage& Latest() const; // the last presented frame
    qint64 FramesSent() const;    // messages sent, each once however many viewers got it
    // "connect" / "close" for a viewer; source is web:<address>:<port>.
    void SetOnEvent(std::function<void(const QString& source, const QString& what)> handler);
    // Told whenever the number of viewers changes.
    void SetOnCountChanged(std::function<void(int count)> handler);
    // How long a viewer may stay behind before it is closed.
    void SetStuckTimeout(int ms);

private:
    struct Viewer {
        QWebSocket* socket = nullptr;
        QString source;
        // Owes the viewer the whole picture: it has just joined, or skipped.
        bool needsWhole = true;
        QElapsedTimer behindSince; // valid while it has skipped updates
    };
    Viewer* Find(QWebSocket* socket);
    void Remove(QWebSocket* socket);
    // Sends the whole picture to a viewer that is owed it and has drained.
    void CatchUp(Viewer& viewer);
    void CloseStuck();

    std::vector<Viewer> m_viewers;
    CFrameEncoder m_encoder;
    qint64 m_framesSent = 0;
    bool m_wholeCounted = false; // the current picture's whole message has gone out
    QTimer m_stuckTimer;
    int m_stuckTimeoutMs = kStuckTimeoutMs;
    std::function<void(const QString&, const QString&)> m_onEvent;
    std::function<void(int)> m_onCountChanged;
};
