#include "CMonitorList.h"

#include <QStringList>

#include <algorithm>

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

Rect PlaceOnMonitor(const Rect& monitor, int x, int y, int width, int height) {
    const int w = width == -1 ? monitor.Width() - x : width;
    const int h = height == -1 ? monitor.Height() - y : height;
    return {monitor.left + x, monitor.top + y, monitor.left + x + w, monitor.top + y + h};
}
