#pragma once

#include "Rect.h"

#include <QString>
#include <QStringList>

#include <vector>

// The monitors the main window may cover, and the choice among them: a
// secondary monitor of 800 x 600 or 800 x 480 if there is one, else the first
// secondary monitor in device-name order, else the primary monitor. Monitors
// whose name contains "DISPLAYV" are never used.
class CMonitorList {
public:
    // The monitors the window system reports now.
    static CMonitorList FromScreens();

    void Clear();
    void AddMonitor(const QString& deviceName, const Rect& rect, bool primary);
    // Numbers 2, 3, ... are the secondary monitors in order; any other number the primary.
    Rect GetMonitorRect(int number) const;
    QStringList GetNames() const;

private:
    struct Monitor {
        QString name;
        Rect rect;
    };
    Rect m_primary;
    std::vector<Monitor> m_monitors;
};

// Where the window goes on a monitor: offsets from its corner, and a width or
// height of -1 meaning the rest of the monitor. A placement that would reach
// past the monitor is pulled onto it: a width or height larger than the
// monitor's (or below 0) is cut to it (or to 0), then the window is moved just
// far enough to lie on the monitor. One that lies on it is kept as it is.
Rect PlaceOnMonitor(const Rect& monitor, int x, int y, int width, int height);
