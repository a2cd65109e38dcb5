#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

// Runs the event loop until the condition holds or a generous time has passed;
// returns whether it holds.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}
