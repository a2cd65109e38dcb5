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

// The live view's picture and its encoding, on a thread of their own: the
// thread that hands in pixels only copies them. Jobs run in the order given;
// each answer comes back on the receiver's thread, in the same order.
class CFrameWorker {
public:
    // done: the picture's version (counts changes), what changed in it
    // (device pixels) and, when asked for, the update message.
    using Applied =
        std::function<void(qint64 version, const QRegion& changed, const QByteArray& message)>;

    explicit CFrameWorker(QObject* receiver);
    ~CFrameWorker(); // drops what is still queued
    CFrameWorker(const CFrameWorker&) = delete;
    CFrameWorker& operator=(const CFrameWorker&) = delete;

    void Apply(const QSize& size, const QList<CFrameEncoder::Patch>& patches, bool encode,
               Applied done);
    // The whole picture as one message, encoded once per version; empty
    // while there is no picture.
    void Whole(std::function<void(qint64 version, const QByteArray& message)> done);
    // The picture as a PNG file, encoded once per version.
    void Png(std::function<void(const QByteArray& png)> done);
    void Picture(std::function<void(const QImage& picture)> done);
    // Forgets the picture and everything encoded from it and gives the
    // freed heap back to the system, of every thread.
    void Clear();

private:
    void Post(std::function<void()> job);
    template <typename F> void Answer(F answer);

    QObject* m_receiver;
    QThread m_thread;
    QObject* m_context; // lives on m_thread
    // Touched on m_thread only.
    CFrameEncoder m_encoder;
    qint64 m_version = 0;
    QByteArray m_png;
    qint64 m_pngVersion = -1;
};
