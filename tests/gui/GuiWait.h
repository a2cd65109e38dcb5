#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

// Runs the event loop until the condition holds or a generous time has passed;
// returns whether it held. A condition read off the screen is not asked twice:
// a second screenshot may catch a frame half repainted.
inline bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        if (timer.elapsed() >= ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
