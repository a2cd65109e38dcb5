#include "CServiceNotifier.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <systemd/sd-daemon.h>

CServiceNotifier::CServiceNotifier(QWidget& shown)
    : m_shown(shown), m_bActive(std::getenv("NOTIFY_SOCKET") != nullptr) {
    connect(&m_pingTimer, &QTimer::timeout, this, [this] { Send("WATCHDOG=1"); });
}

CServiceNotifier::~CServiceNotifier() {
    if (m_bActive && m_bReady)
        Send("STOPPING=1");
}

void CServiceNotifier::Start() {
    if (!m_bActive)
        return;
    m_shown.installEventFilter(this);
    std::uint64_t usec = 0;
    // Only when the watchdog is meant for this process: under the kiosk
    // compositor, the service's main process is the compositor.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Twice per interval, so that one late turn of the event loop is no hang.
        const std::uint64_t ms = std::clamp<std::uint64_t>(usec / 2000, 1, 3600 * 1000);
        m_pingTimer.start(static_cast<int>(ms));
        Send("WATCHDOG=1");
    }
}

void CServiceNotifier::SetStatus(const QString& status) {
    QString line = status.simplified();
    if (line == m_strStatus)
        return;
    m_strStatus = line;
    if (m_bActive)
        Send("STATUS=" + line.toUtf8());
}

bool CServiceNotifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_shown && event->type() == QEvent::Paint && !m_bReady) {
        m_bReady = true;
        m_shown.removeEventFilter(this);
        // Queued: the painted frame is handed to the window system once the
        // paint returns, before the event loop takes this up.
        QMetaObject::invokeMethod(
            this,
            [this] {
                QByteArray state = "READY=1";
                if (!m_strStatus.isEmpty())
                    state += "\nSTATUS=" + m_strStatus.toUtf8();
                Send(state);
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void CServiceNotifier::Send(const QByteArray& state) {
    // Failing to reach the manager changes nothing for the display.
    sd_notify(0, state.constData());
}
