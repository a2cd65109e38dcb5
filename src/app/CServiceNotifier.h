#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWidget;

// Tells the service manager that started the program (systemd's notify
// protocol) that the display is up, and keeps telling it that the window's
// thread is alive, so that a frozen window is restarted like a crashed one.
// Without a notify socket in the environment it does nothing at all.
class CServiceNotifier : public QObject {
public:
    // shown is the widget whose first painted frame makes the program ready;
    // it outlives this object. Lives on the window's thread.
    explicit CServiceNotifier(QWidget& shown);
    ~CServiceNotifier() override;

    // Whether a service manager listens.
    bool IsActive() const { return m_bActive; }
    // Starts watching for the first frame, and the pings when the manager
    // asked for them.
    void Start();
    // The one-line status the manager shows beside the service.
    void SetStatus(const QString& status);
    // How often the window's thread says it is alive; 0 when not asked.
    int PingIntervalMs() const { return m_pingTimer.isActive() ? m_pingTimer.interval() : 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Send(const QByteArray& state);

    QWidget& m_shown;
    bool m_bActive;
    bool m_bReady = false;
    QString m_strStatus;
    QTimer m_pingTimer;
};
