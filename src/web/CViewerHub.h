#pragma once

#include "CFrameEncoder.h"
#include "CFrameWorker.h"
#include "CViewerSet.h"

#include <QImage>
#include <QObject>
#include <QRegion>
#include <QString>

#include <functional>

class CWebSocket;

// The live view as the program's thread sees it: viewers are handed over to
// the worker thread that keeps, compares and encodes the window's picture
// once for all of them and sends it (see CViewerSet); this thread only
// gives it pixels and hears about viewers coming and going.
class CViewerHub : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxUnsentBytes = CViewerSet::kMaxUnsentBytes;
    static constexpr int kStuckTimeoutMs = CViewerSet::kStuckTimeoutMs;
    static constexpr qint64 kMaxIncoming = CViewerSet::kMaxIncoming;

    explicit CViewerHub(QObject* parent = nullptr);
    ~CViewerHub() override;

    // The viewers as this thread has been told of them, events and all.
    int Count() const { return m_count; }
    // Whether the viewers are all taken (as the worker knows it, at once).
    bool IsFull() const;
    // Takes the socket (handshake done); it is closed and deleted with the
    // hub at the latest. The viewer gets the latest frame whole as soon as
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
    bool IsBusy() const { return m_worker.IsBusy(); }
    // While busy, idle is called on this thread once the worker is not
    // (replacing any asked before) and true is returned; false when idle.
    bool CallWhenIdle(std::function<void()> idle);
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
    CFrameWorker m_worker{this};
    // A frame given while the worker was busy, sent when it is done.
    QImage m_waiting;
    QRegion m_waitingHint;
    bool m_waitingWhole = false;
    std::function<void(const QString&, const QString&)> m_onEvent;
    std::function<void(int)> m_onCountChanged;
    int m_count = 0;
};
