#include "CMonitorList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <utility>

CMonitorList CMonitorList::FromScreens() {
    CMonitorList monitors;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        monitors.AddMonitor(screen->name(),
                            {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()},
                            screen == primary);
    }
    return monitors;
}

void CMonitorList::Clear() {
    m_primary = {};
    m_monitors.clear();
}

void CMonitorList::AddMonitor(const QString& deviceName, const Rect& rect, bool primary) {
    const QString name = primary ? QString() : deviceName;
    if (name.contains(QLatin1String("DISPLAYV")))
        return;
    if (primary) {
        m_primary = rect;
        return;
    }
    m_monitors.push_back({name, rect});
    // Stable, so monitors that share a name keep the order they came in.
    std::stable_sort(m_monitors.begin(), m_monitors.end(), [](const Monitor& a, const Monitor& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

Rect CMonitorList::GetMonitorRect(int number) const {
    const auto fixedSize = std::find_if(m_monitors.begin(), m_monitors.end(), [](const Monitor& m) {
        return m.rect.Width() == 800 && (m.rect.Height() == 600 || m.rect.Height() == 480);
    });
    if (fixedSize != m_monitors.end())
        return fixedSize->rect;
    const int index = number - 2;
    if (index >= 0 && index < static_cast<int>(m_monitors.size()))
        return m_monitors[static_cast<std::size_t>(index)].rect;
    return m_primary;
}

QStringList CMonitorList::GetNames() const {
    QStringList names;
    for (const auto& m : m_monitors)
        names << m.name;
    return names;
}

namespace {

// One axis of the placement. The window never outgrows the monitor and never
// leaves it: that is all it could ever show, and a larger one only costs a
// back buffer of that size. Worked in 64 bits, since any int may be stored.
std::pair<int, int> PlaceOnAxis(int monitorStart, int monitorEnd, int offset, int size) {
    const std::int64_t extent = std::max<std::int64_t>(0, std::int64_t{monitorEnd} - monitorStart);
    const std::int64_t wanted = size == -1 ? extent - offset : size;
    const std::int64_t length = std::clamp<std::int64_t>(wanted, 0, extent);
    const std::int64_t start = std::clamp<std::int64_t>(offset, 0, extent - length);
    return {static_cast<int>(monitorStart + start),
            static_cast<int>(monitorStart + start + length)};
}

} // namespace

Rect PlaceOnMonitor(const Rect& monitor, int x, int y, int width, int height) {
    const auto [left, right] = PlaceOnAxis(monitor.left, monitor.right, x, width);
    const auto [top, bottom] = PlaceOnAxis(monitor.top, monitor.bottom, y, height);
    return {left, top, right, bottom};
}
