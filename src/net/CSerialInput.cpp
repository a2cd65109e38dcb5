#include "CSerialInput.h"

#include "CInputPath.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString GroupOf(const QString& device) {
    struct stat info {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0)
        return QString();
    std::array<char, 4096> buffer;
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString::number(info.st_gid);
    return QString::fromLocal8Bit(found->gr_name);
}

QSerialPort::Parity ParityOf(char parity) {
    switch (parity) {
    case 'E':
        return QSerialPort::EvenParity;
    case 'O':
        return QSerialPort::OddParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::FlowControl FlowOf(SerialLine::Flow flow) {
    switch (flow) {
    case SerialLine::Flow::RtsCts:
        return QSerialPort::HardwareControl;
    case SerialLine::Flow::XonXoff:
        return QSerialPort::SoftwareControl;
    case SerialLine::Flow::None:
        break;
    }
    return QSerialPort::NoFlowControl;
}

} // namespace

CSerialInput::CSerialInput(CInputPath& path, SerialLine line)
    : m_path(path), m_line(std::move(line)),
      m_strSource(QStringLiteral("serial:") + m_line.device) {
    m_port.setReadBufferSize(kReadAhead);
    m_retry.setInterval(kRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, &m_port, [this] { TryOpen(); });
    QObject::connect(&m_port, &QSerialPort::readyRead, [this] { Receive(false); });
    QObject::connect(&m_port, &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { OnError(error); });
}

void CSerialInput::SetOnProblemChanged(std::function<void(const QString&)> handler) {
    m_onProblemChanged = std::move(handler);
}

void CSerialInput::Start() {
    TryOpen();
}

QString CSerialInput::PermissionMessage(const QString& device) {
    const QString group = GroupOf(device);
    if (group.isEmpty())
        return QStringLiteral("serial port %1: permission denied").arg(device);
    return QStringLiteral("serial port %1: permission denied; it belongs to the group %2: add "
                          "your user to it (sudo usermod -aG %2 $USER) and log in again")
        .arg(device, group);
}

void CSerialInput::TryOpen() {
    if (m_port.isOpen())
        return;
    m_port.setPortName(m_line.device);
    // A bare name such as ttyUSB0 is a device in /dev, for the port and for
    // what is said about it.
    const QString device = m_line.device.contains(QLatin1Char('/'))
                               ? m_line.device
                               : QStringLiteral("/dev/") + m_line.device;
    const QString retry = QStringLiteral("; trying again every %1 seconds").arg(kRetryMs / 1000);
    if (!m_port.open(QIODevice::ReadOnly)) {
        const QString reason = m_port.errorString();
        const QSerialPort::SerialPortError error = m_port.error();
        m_port.clearError();
        m_retry.start();
        if (!QFileInfo::exists(device)) {
            // A device that went away is still the one that was lost.
            if (!m_bLost)
                SetProblem(QStringLiteral("serial port %1 not found").arg(device) + retry);
        } else if (::access(QFile::encodeName(device).constData(), R_OK) != 0 && errno == EACCES)
            SetProblem(PermissionMessage(device));
        else if (error == QSerialPort::PermissionError)
            SetProblem(QStringLiteral("serial port %1 is busy (%2)").arg(device, reason) + retry);
        else
            SetProblem(QStringLiteral("serial port %1 cannot be opened (%2)").arg(device, reason) +
                       retry);
        return;
    }
    if (!Configure()) {
        const QString reason = m_port.errorString();
        m_port.close();
        m_port.clearError();
        m_retry.start();
        SetProblem(QStringLiteral("serial port %1 cannot be set to %2 %3 (%4)")
                       .arg(device)
                       .arg(m_line.speed)
                       .arg(m_line.Framing(), reason) +
                   retry);
        return;
    }
    m_retry.stop();
    m_bLost = false;
    // A cable plugged in again is a new writer: what the old one left half
    // finished is not completed by the new one's bytes.
    m_nWriter = m_path.NewWriter();
    m_path.Event(m_strSource, QStringLiteral("connect"));
    SetProblem(QString());
    if (m_port.bytesAvailable() > 0)
        Receive(false);
}

bool CSerialInput::Configure() {
    if (!m_port.setBaudRate(m_line.speed) ||
        !m_port.setDataBits(m_line.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8) ||
        !m_port.setParity(ParityOf(m_line.parity)) ||
        !m_port.setStopBits(m_line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) ||
        !m_port.setFlowControl(FlowOf(m_line.flow)))
        return false;
    if (m_line.flow == SerialLine::Flow::XonXoff) {
        // The display only paces the sender (it sends XOFF when it falls
        // behind). Bytes 0x11 and 0x13 from the sender are commands of some
        // command sets, so they must reach the display rather than be taken
        // as flow control.
        termios mode{};
        if (::tcgetattr(static_cast<int>(m_port.handle()), &mode) == 0) {
            mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY);
            mode.c_iflag |= IXOFF;
            ::tcsetattr(static_cast<int>(m_port.handle()), TCSANOW, &mode);
        }
    }
    // A point-of-sale program that waits for the display's DSR and CTS
    // through a null-modem cable finds them present. Lines a device does not
    // have (a pseudo-terminal has none) are no reason to refuse it.
    m_port.setDataTerminalReady(true);
    if (m_line.flow != SerialLine::Flow::RtsCts)
        m_port.setRequestToSend(true);
    m_port.clearError();
    return true;
}

void CSerialInput::Receive(bool untilEmpty) {
    if (m_bReceiving || !m_port.isOpen())
        return;
    m_bReceiving = true;
    std::array<char, CInputPath::kChunkSize> buffer;
    QElapsedTimer turn;
    turn.start();
    bool more = false;
    while (m_port.isOpen()) {
        // A fast sender must not starve the clock and the painting.
        if (!untilEmpty && turn.elapsed() >= kTurnBudgetMs) {
            more = m_port.bytesAvailable() > 0;
            break;
        }
        const qint64 count = m_port.read(buffer.data(), buffer.size());
        if (count <= 0)
            break;
        m_path.Deliver(m_nWriter, m_strSource, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                       static_cast<int>(count));
    }
    m_bReceiving = false;
    // Buffered bytes raise no new notification, so come back for them.
    if (more && !m_bResumeQueued) {
        m_bResumeQueued = true;
        QMetaObject::invokeMethod(
            &m_port,
            [this] {
                m_bResumeQueued = false;
                Receive(false);
            },
            Qt::QueuedConnection);
    }
}

void CSerialInput::OnError(QSerialPort::SerialPortError error) {
    // Only losing the device ends reading; what failed while opening or
    // setting the modem lines is dealt with there.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!m_port.isOpen())
        return;
    const QString reason = m_port.errorString();
    // Closed from the event loop, not inside the port's own notification.
    QMetaObject::invokeMethod(
        &m_port,
        [this, reason] {
            if (!m_port.isOpen())
                return;
            // All it had delivered is handed on before the port goes.
            Receive(true);
            m_path.Event(m_strSource, QStringLiteral("close"));
            m_port.close();
            m_port.clearError();
            m_retry.start();
            m_bLost = true;
            SetProblem(QStringLiteral("serial port %1 was lost (%2); trying again every %3 seconds")
                           .arg(m_line.device, reason)
                           .arg(kRetryMs / 1000));
        },
        Qt::QueuedConnection);
}

void CSerialInput::SetProblem(const QString& problem) {
    if (problem == m_strProblem)
        return;
    m_strProblem = problem;
    if (m_onProblemChanged)
        m_onProblemChanged(problem);
}
