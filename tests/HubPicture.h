#pragma once

#include "CViewerHub.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

// The hub's picture once the frames handed over so far are in: its worker
// answers through the event loop.
inline QImage HubPicture(CViewerHub& hub) {
    QImage picture;
    bool done = false;
    hub.RequestPicture([&](const QImage& p) {
        picture = p;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return picture;
}
