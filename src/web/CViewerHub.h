#pragma once

#include "CFrameEncoder.h"
#include "CFrameWorker.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class CWebSocket;

// The viewers of the live view: each gets the window's picture whole when it
// joins, then only what changed. A viewer that does not keep up skips
// updates and gets the latest picture whole once it has caught up, so what
// waits for a viewer never grows past one bound. The picture is kept,
// compared and encoded on a worker thread, once for all viewers; this
// thread only writes the messages to the sockets.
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
    void AddViewer(CWebSocket* socket);
    // What changed in the window's pixels: a frame of size device pixels, of
    // which the patches are the parts that may have changed (all of it on a
    // new size). done, if given, is told what did change, once the worker
    // has compared it.
    void Present(const QSize& size, const QList<CFrameEncoder::Patch>& patches,
                 std::function<void(const QRegion& changed)> done = nullptr);
    // The window's pixels now. hint: where they may have changed (empty =
    // anywhere). While the worker is busy only the latest is kept.
    void Present(const QImage& frame, const QRegion& hint = QRegion());
    // Whether a frame is still being compared: who reads pixels waits.
    bool IsBusy() const { return m_inFlight > 0; }
    // The latest picture, as a PNG file, and as it is (for tests); answered
    // on this thread once the frames given before are in.
    void RequestPng(std::function<void(const QByteArray& png)> done);
    void RequestPicture(std::function<void(const QImage& picture)> done);
    // Forgets the picture and all encoded from it, and gives the memory back.
    void Drop();
    qint64 FramesSent() const; // messages sent, each once however many viewers got it
    // "connect" / "close" for a viewer; source is web:<address>:<port>.
    void SetOnEvent(std::function<void(const QString& source, const QString& what)> handler);
    // Told whenever the number of viewers changes.
    void SetOnCountChanged(std::function<void(int count)> handler);
    // How long a viewer may stay behind before it is closed.
    void SetStuckTimeout(int ms);

private:
    struct Viewer {
        CWebSocket* socket = nullptr;
        QString source;
        // Owes the viewer the whole picture: it has just joined, or skipped.
        bool needsWhole = true;
        QElapsedTimer behindSince; // valid while it has skipped updates
    };
    Viewer* Find(CWebSocket* socket);
    void Remove(CWebSocket* socket);
    // Sends the whole picture to a viewer that is owed it and has drained.
    void CatchUp(Viewer& viewer);
    void CatchUpAll();
    void CloseStuck();
    void Applied(qint64 version, const QRegion& changed, const QByteArray& update);
    void AskWhole();

    std::vector<Viewer> m_viewers;
    CFrameWorker m_worker{this};
    int m_inFlight = 0;
    // A frame given while the worker was busy, sent when it is done.
    QImage m_waiting;
    QRegion m_waitingHint;
    bool m_waitingWhole = false;
    qint64 m_version = 0; // of the latest picture the worker told of
    QByteArray m_whole;   // that picture as one message, once asked for
    qint64 m_wholeVersion = -1;
    bool m_wholeAsked = false;
    qint64 m_framesSent = 0;
    bool m_wholeCounted = false; // the current picture's whole message has gone out
    QTimer m_stuckTimer;
    int m_stuckTimeoutMs = kStuckTimeoutMs;
    std::function<void(const QString&, const QString&)> m_onEvent;
    std::function<void(int)> m_onCountChanged;
};
