#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

class CWebSocket;

// The live view's viewers, on the thread that keeps and encodes the picture,
// so that a change reaches them in one turn of that thread alone. Each gets
// the picture whole when it joins, then only what changed. A viewer that
// does not keep up skips updates and gets the latest picture whole once it
// has caught up, so what waits for a viewer never grows past one bound.
class CViewerSet : public QObject {
    Q_OBJECT
public:
    // Unsent bytes past which a viewer gets no more updates until it drains.
    static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
    // A viewer that has not drained for this long is closed.
    static constexpr int kStuckTimeoutMs = 60000;
    // What a viewer may send (nothing is expected): one small message.
    static constexpr qint64 kMaxIncoming = 1024;

    // whole: the current picture as one message, empty while there is none.
    explicit CViewerSet(std::function<QByteArray()> whole);
    ~CViewerSet() override; // closes every viewer, quietly

    // Takes the socket, which already lives on this object's thread.
    void Add(CWebSocket* socket);
    // The picture changed to version; update carries the change (empty when
    // none was encoded).
    void Changed(qint64 version, const QByteArray& update);
    // Lets go of the whole message kept for the picture.
    void Forget();
    void SetStuckTimeout(int ms);
    // Told on this thread: "connect" / "close" and the viewer's source, and
    // the count after each change.
    void SetOnEvent(std::function<void(const QString& source, const QString& what)> handler);
    void SetOnCountChanged(std::function<void(int count)> handler);

    // Any thread.
    int Count() const { return m_count.load(); }
    qint64 FramesSent() const { return m_framesSent.load(); }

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

    std::function<QByteArray()> m_wholeOf;
    std::vector<Viewer> m_viewers;
    qint64 m_version = 0;
    QByteArray m_whole; // the current version as one message, once asked for
    qint64 m_wholeVersion = -1;
    bool m_wholeCounted = false; // the current version's whole message has gone out
    QTimer m_stuckTimer{this};
    int m_stuckTimeoutMs = kStuckTimeoutMs;
    std::atomic<int> m_count{0};
    std::atomic<qint64> m_framesSent{0};
    std::function<void(const QString&, const QString&)> m_onEvent;
    std::function<void(int)> m_onCountChanged;
};
