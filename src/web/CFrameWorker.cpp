#include "CFrameWorker.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

CFrameWorker::CFrameWorker(QObject* receiver) : m_receiver(receiver), m_context(new QObject) {
    m_thread.setObjectName(QStringLiteral("live view"));
    m_context->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
}

CFrameWorker::~CFrameWorker() {
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

void CFrameWorker::Post(std::function<void()> job) {
    QMetaObject::invokeMethod(m_context, std::move(job), Qt::QueuedConnection);
}

template <typename F> void CFrameWorker::Answer(F answer) {
    QMetaObject::invokeMethod(m_receiver, std::move(answer), Qt::QueuedConnection);
}

void CFrameWorker::Apply(const QSize& size, const QList<CFrameEncoder::Patch>& patches, bool encode,
                         Applied done) {
    Post([this, size, patches, encode, done = std::move(done)] {
        QByteArray message;
        const QList<QRect> rects = m_encoder.Apply(size, patches, encode ? &message : nullptr);
        QRegion changed;
        for (const QRect& r : rects)
            changed += r;
        if (!rects.isEmpty())
            ++m_version;
        Answer([done, version = m_version, changed, message] { done(version, changed, message); });
    });
}

void CFrameWorker::Whole(std::function<void(qint64, const QByteArray&)> done) {
    Post([this, done = std::move(done)] {
        Answer([done, version = m_version, whole = m_encoder.Whole()] { done(version, whole); });
    });
}

void CFrameWorker::Png(std::function<void(const QByteArray&)> done) {
    Post([this, done = std::move(done)] {
        if (m_pngVersion != m_version || m_png.isEmpty()) {
            m_png = CFrameEncoder::Png(m_encoder.Current());
            m_pngVersion = m_version;
        }
        Answer([done, png = m_png] { done(png); });
    });
}

void CFrameWorker::Picture(std::function<void(const QImage&)> done) {
    Post([this, done = std::move(done)] {
        Answer([done, picture = m_encoder.Current().copy()] { done(picture); });
    });
}

void CFrameWorker::Clear() {
    Post([this] {
        m_encoder.Clear();
        m_png = QByteArray();
        m_pngVersion = -1;
#if defined(__GLIBC__)
        // Pictures are megabytes each; without this the heap keeps them.
        // It trims every thread's arena, the viewers' messages' too.
        malloc_trim(0);
#endif
    });
}
