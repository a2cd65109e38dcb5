#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

// A device name in dir that no other test uses at the same time: serial
// ports are locked by their base name, machine-wide.
inline QString UniqueDevice(const QTemporaryDir& dir, const QString& base) {
    return dir.filePath(base + "-" + QFileInfo(dir.path()).fileName());
}

// Two linked pseudo-terminals standing in for a null-modem cable: what is
// written at the till's end comes out at the display's end. Unplugging it
// removes both ends, as unplugging a USB adapter removes its device.
class NullModem {
public:
    NullModem(const QString& display, const QString& till) : m_display(display), m_till(till) {}
    ~NullModem() { Unplug(); }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    bool Plug() {
        m_socat.start("socat",
                      {"pty,raw,echo=0,link=" + m_display, "pty,raw,echo=0,link=" + m_till});
        if (!m_socat.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            if (QFileInfo::exists(m_display) && QFileInfo::exists(m_till))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    void Unplug() {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.terminate();
        m_socat.waitForFinished(5000);
        QFile::remove(m_display);
        QFile::remove(m_till);
    }

private:
    QString m_display;
    QString m_till;
    QProcess m_socat;
};

// The far end of a port, as a point-of-sale program opens it.
class Writer {
public:
    explicit Writer(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOCTTY)) {}
    ~Writer() { Close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const std::string& bytes) {
        return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Line settings as a serial library sets them: raw, with this speed,
    // framing (CS7 | PARENB, ...) and flow control.
    bool SetLine(speed_t speed, tcflag_t framing, tcflag_t flow = 0, tcflag_t softFlow = 0) {
        termios mode{};
        if (::tcgetattr(m_fd, &mode) != 0)
            return false;
        ::cfmakeraw(&mode);
        ::cfsetspeed(&mode, speed);
        mode.c_cflag = (mode.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | framing |
                       flow | CLOCAL | CREAD;
        mode.c_iflag |= softFlow;
        return ::tcsetattr(m_fd, TCSANOW, &mode) == 0;
    }
    // Output processing of the writer's own side (OPOST | ONLCR, ...).
    bool SetOutput(tcflag_t flags) {
        termios mode{};
        if (::tcgetattr(m_fd, &mode) != 0)
            return false;
        mode.c_oflag = flags;
        return ::tcsetattr(m_fd, TCSANOW, &mode) == 0;
    }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};
