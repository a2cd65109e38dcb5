/*
 * Work is queued as jobs to one low-priority thread, where the encoder, the viewer set and the
 * kept PNG need no lock because jobs run one after another. Results go back as queued calls on the
 * receiver's thread. The count of pictures in flight and the idle callback are touched from both
 * sides, so the mutex guards them.
 */
#include "CFrameWorker.h"

#include "CViewerSet.h"
#include "CWebSocket.h"
#include "HeapTrim.h"

#include <QTimer>

#include <utility>

namespace {
// Long enough that a page reloading or a tablet waking does not pay for a
// new copy of the picture and a walk of the heap each time.
constexpr int kLightenMs = 2000;
} // namespace

CFrameWorker::CFrameWorker(QObject* receiver)
    : m_receiver(receiver), m_context(new QObject),
      m_viewers(new CViewerSet([this] { return m_encoder.Whole(); })),
      m_lighten(new QTimer(m_context)) {
    m_thread.setObjectName(QStringLiteral("live view"));
    m_lighten->setSingleShot(true);
    m_lighten->setInterval(kLightenMs);
    QObject::connect(m_lighten, &QTimer::timeout, m_context, [this] {
        if (m_viewers->Count() > 0)
            return;
        m_encoder.ForgetViewers();
        CFrameEncoder::ReleaseScratch();
        ReturnFreeHeap();
    });
    // Takes m_lighten along as its child; a timer can only be started or stopped on the thread it
    // lives on.
    m_context->moveToThread(&m_thread);
    m_viewers->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
}

CFrameWorker::~CFrameWorker() {
    // The viewers' sockets go on their own thread.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_lighten->stop();
            delete m_viewers;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Deleted only after the thread has ended, so no job can still be running on it.
    delete m_context;
}

template <typename F> void CFrameWorker::Answer(F answer) {
    QMetaObject::invokeMethod(m_receiver, std::move(answer), Qt::QueuedConnection);
}

void CFrameWorker::Apply(const QSize& size, const QList<CFrameEncoder::Patch>& patches,
                         std::function<void(const QRegion&)> done) {
    {
        const std::lock_guard lock(m_lock);
        // Counted before the job is queued, so IsBusy is true as soon as Apply returns. After two
        // calls the count is 2, and only the second job to finish brings it to 0 and releases the
        // idle callback.
        ++m_inFlight;
    }
    Run([this, size, patches, done = std::move(done)]() mutable {
        QByteArray message;
        // Nobody takes the changes: the picture is kept, nothing encoded.
        const bool encode = m_viewers->Count() > 0;
        const QList<QRect> rects =
            m_encoder.Apply(size, std::move(patches), encode ? &message : nullptr);
        if (!rects.isEmpty()) {
            ++m_version;
            m_viewers->Changed(m_version, message);
        }
        if (done) {
            QRegion changed;
            for (const QRect& r : rects)
                changed += r;
            Answer([done, changed] { done(changed); });
        }
        std::function<void()> idle;
        {
            const std::lock_guard lock(m_lock);
            if (--m_inFlight == 0)
                idle = std::exchange(m_whenIdle, nullptr);
        }
        if (idle)
            Answer(std::move(idle));
    });
}

bool CFrameWorker::IsBusy() const {
    const std::lock_guard lock(m_lock);
    return m_inFlight > 0;
}

// Test and store share one lock, so the last job cannot finish in between and leave idle uncalled.
bool CFrameWorker::CallWhenIdle(std::function<void()> idle) {
    const std::lock_guard lock(m_lock);
    if (m_inFlight == 0)
        return false;
    m_whenIdle = std::move(idle);
    return true;
}

void CFrameWorker::AddViewer(CWebSocket* socket) {
    // Qt refuses to move an object that has a parent to another thread.
    socket->setParent(nullptr);
    socket->moveToThread(&m_thread);
    Run([this, socket] { m_viewers->Add(socket); });
}

void CFrameWorker::Png(std::function<void(const QByteArray&)> done) {
    Run([this, done = std::move(done)] {
        // The version rises only when pixels changed, so repeated requests at version 7 share one
        // PNG and version 8 encodes anew.
        if (m_pngVersion != m_version || m_png.isEmpty()) {
            m_png = CFrameEncoder::Png(m_encoder.Current());
            m_pngVersion = m_version;
        }
        Answer([done, png = m_png] { done(png); });
    });
}

void CFrameWorker::Picture(std::function<void(const QImage&)> done) {
    Run([this, done = std::move(done)] {
        // A deep copy, so the receiver's picture shares no pixels with the encoder's.
        Answer([done, picture = m_encoder.Current().copy()] { done(picture); });
    });
}

void CFrameWorker::ViewersGone() {
    // Starting again restarts the full wait: departures at 0 and 1500 ms fire once, at 3500.
    m_lighten->start();
}

void CFrameWorker::Clear() {
    Run([this] {
        m_viewers->Forget();
        m_encoder.Clear();
        m_png = QByteArray();
        m_pngVersion = -1;
        CFrameEncoder::ReleaseScratch();
        // Pictures are megabytes each; this trims every thread's arena, the
        // viewers' messages' too.
        ReturnFreeHeap();
    });
}
