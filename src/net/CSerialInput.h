#pragma once

#include "CConnectionSettings.h"

#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <functional>

class CInputPath;

// A real serial port (RS-232 or a USB adapter) that a point-of-sale terminal
// is cabled to. Everything it reads goes to the input path; nothing is ever
// written to it. A device that is missing, busy or unplugged is tried again
// every kRetryMs without blocking, and input resumes by itself when the
// device comes back. Everything runs on the thread that owns the object.
class CSerialInput {
public:
    static constexpr int kRetryMs = 2000;
    // What is taken from the device ahead of the display; beyond it the
    // system's buffer and the line's flow control hold the sender back.
    static constexpr qint64 kReadAhead = 256 * 1024;
    static constexpr int kTurnBudgetMs = 10;

    CSerialInput(CInputPath& path, SerialLine line);
    CSerialInput(const CSerialInput&) = delete;
    CSerialInput& operator=(const CSerialInput&) = delete;

    // Tries to open the device now, and again every kRetryMs until it opens.
    void Start();
    bool IsOpen() const { return m_port.isOpen(); }
    const SerialLine& Line() const { return m_line; }
    // Why the device is not being read; empty while it is.
    QString Problem() const { return m_strProblem; }
    // Called when Problem() changes: once when a device cannot be opened or
    // is lost, not on every retry, and with an empty text once it reads again.
    void SetOnProblemChanged(std::function<void(const QString&)> handler);

    // What to say when the device may not be opened: names the device and
    // the group that owns it, and what to do about it.
    static QString PermissionMessage(const QString& device);

private:
    void TryOpen();
    bool Configure();
    // Hands on what the port has read, for at most kTurnBudgetMs unless
    // untilEmpty.
    void Receive(bool untilEmpty);
    void OnError(QSerialPort::SerialPortError error);
    void SetProblem(const QString& problem);

    CInputPath& m_path;
    SerialLine m_line;
    // What the trace calls this input: serial:<device>.
    QString m_strSource;
    QSerialPort m_port;
    QTimer m_retry;
    int m_nWriter = 0;
    bool m_bReceiving = false;
    bool m_bResumeQueued = false;
    // The device was lost and has not opened since.
    bool m_bLost = false;
    QString m_strProblem;
    std::function<void(const QString&)> m_onProblemChanged;
};
