#pragma once

#include "CFrameEncoder.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRegion>
#include <QSize>
#include <QThread>

#include <functional>
#include <mutex>

class QTimer;
class CViewerSet;
class CWebSocket;

// The live view's picture, its encoding and its viewers, on a thread of
// their own: the thread that hands in pixels only copies them, and a change
// reaches the viewers without coming back to it. Jobs run in the order
// given; each answer comes back on the receiver's thread, in the same order.
class CFrameWorker {
public:
    explicit CFrameWorker(QObject* receiver);
    ~CFrameWorker(); // closes the viewers and drops what is still queued
    CFrameWorker(const CFrameWorker&) = delete;
    CFrameWorker& operator=(const CFrameWorker&) = delete;

    // Keeps the patches in the picture and sends what changed to the
    // viewers; done, if given, is told what did change.
    void Apply(const QSize& size, const QList<CFrameEncoder::Patch>& patches,
               std::function<void(const QRegion& changed)> done);
    // Whether a picture is still being taken in.
    bool IsBusy() const;
    // While busy: idle is called on the receiver's thread once it is not,
    // replacing any asked before, and true is returned; false when idle now.
    bool CallWhenIdle(std::function<void()> idle);
    // Takes the socket (no parent) over to the thread as a viewer.
    void AddViewer(CWebSocket* socket);
    // Lives on the thread: read its counts anywhere; anything else through Run.
    CViewerSet& Viewers() { return *m_viewers; }
    const CViewerSet& Viewers() const { return *m_viewers; }
    // Runs job (a callable) on the thread.
    template <typename F> void Run(F job) {
        QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
    }
    // The picture as a PNG file, encoded once per version.
    void Png(std::function<void(const QByteArray& png)> done);
    void Picture(std::function<void(const QImage& picture)> done);
    // Forgets the picture and everything encoded from it and gives the
    // freed heap back to the system, of every thread.
    void Clear();
    // Called on the thread when the last viewer has gone: a while later, if
    // none came back, what only viewers needed is freed and the heap trimmed,
    // as the picture may be kept for /display.png for long after.
    void ViewersGone();

private:
    template <typename F> void Answer(F answer);

    QObject* m_receiver;
    QThread m_thread;
    QObject* m_context;    // lives on m_thread
    CViewerSet* m_viewers; // lives on m_thread
    QTimer* m_lighten;     // lives on m_thread
    mutable std::mutex m_lock;
    int m_inFlight = 0;               // guarded by m_lock
    std::function<void()> m_whenIdle; // guarded by m_lock
    // Touched on m_thread only.
    CFrameEncoder m_encoder;
    qint64 m_version = 0;
    QByteArray m_png;
    qint64 m_pngVersion = -1;
};
