/*
 * Turns the current state of the inputs and the web service into text for the operator: a list of
 * problems, a multi-line tray tip and a one-line start message. The texts are built anew at each
 * call, so a caller has to ask again after a change, as CProgram::UpdateTrayTip does on input and
 * viewer events. Input problems are read from the inputs at that moment, while the web problem is
 * the text last handed over through SetWebProblem.
 */
#include "CProgramStatus.h"

#include "CAccessRules.h"
#include "CInputs.h"
#include "CSerialInput.h"
#include "CServerSocket.h"
#include "CVirtualPort.h"
#include "CWebServer.h"
#include "CWebService.h"

#include <QScreen>

#include <cmath>

namespace {

QString Where(const QHostAddress& address) {
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv6)
        return QStringLiteral("every address");
    if (address == QHostAddress::AnyIPv4)
        return QStringLiteral("every IPv4 address");
    return address.toString();
}

} // namespace

CProgramStatus::CProgramStatus(const CInputs& inputs, const CWebService& web)
    : m_inputs(inputs), m_web(web) {}

// The order here is also the order of the problem lines in the tray tip. Texts are passed on
// whole; only TrayTip shortens them.
QStringList CProgramStatus::Problems() const {
    QStringList problems;
    if (!m_inputs.ServerProblem().isEmpty())
        problems << m_inputs.ServerProblem();
    if (!m_inputs.VirtualPortProblem().isEmpty())
        problems << m_inputs.VirtualPortProblem();
    // CProgram::StartWeb sets this after trying to start the web server, and an empty text means
    // the start succeeded.
    if (!m_strWebProblem.isEmpty())
        problems << m_strWebProblem;
    if (!m_inputs.SerialProblem().isEmpty())
        problems << m_inputs.SerialProblem();
    return problems;
}

QString CProgramStatus::TrayTip() const {
    // A short first line, then one line per detail, so that a long path or
    // problem is not cut at the edge of the screen with the rest behind it.
    const CDataSource& server = m_inputs.Server();
    QString tcp = QStringLiteral("TCP off");
    if (server.IsListening()) {
        const QHostAddress address = server.GetListenAddress();
        // The port alone is enough when listening on Any. For another address, mid(4) drops the
        // first four characters of the source name, and the literal "TCP " takes their place.
        tcp = address == QHostAddress::Any
                  ? QStringLiteral("TCP %1").arg(server.GetServerPort())
                  : QStringLiteral("TCP %1").arg(
                        CAccessRules::SourceName(address, server.GetServerPort()).mid(4));
    }
    if (const CServerSocket* client = server.GetClient())
        tcp += QStringLiteral(", client ") + CAccessRules::Plain(client->peerAddress()).toString();
    if (server.GetRefusedCount() > 0)
        tcp += QStringLiteral(", %1 refused").arg(server.GetRefusedCount());
    // The title must stay a line of its own at the front: CProgram::UpdateTrayTip removes the
    // first line and joins the rest with "; " for the service manager.
    QStringList lines{QStringLiteral("Tavero"), tcp};
    if (const CVirtualPort* port = m_inputs.VirtualPort())
        lines << QStringLiteral("virtual port ") + port->LinkPath();
    // A serial port that is not open gets no line here, whereas StartLine names it with "(not
    // open)".
    if (const CSerialInput* serial = m_inputs.Serial(); serial && serial->IsOpen())
        lines << QStringLiteral("serial ") + serial->Line().device;
    if (const QString web = m_web.TipLine(); !web.isEmpty())
        lines << web;
    // What is wrong, without the advice after it.
    for (const QString& problem : Problems())
        lines << problem.section(QLatin1Char(';'), 0, 0);
    return lines.join(QLatin1Char('\n'));
}

QString CProgramStatus::StartLine(const QScreen* screen) const {
    QStringList parts;
    if (screen) {
        // Device pixels, as the monitor's own menu counts them.
        const qreal ratio = screen->devicePixelRatio();
        // The geometry is in logical pixels, so 1280 x 720 at a ratio of 1.5 is reported as 1920 x
        // 1080. Rounding absorbs the fractions such ratios can leave.
        const QSize size = screen->geometry().size();
        parts << QStringLiteral("showing on %1, %2 x %3 pixels")
                     .arg(screen->name().isEmpty() ? QStringLiteral("the screen") : screen->name())
                     .arg(std::lround(size.width() * ratio))
                     .arg(std::lround(size.height() * ratio));
    } else {
        parts << QStringLiteral("showing on no screen");
    }
    const CDataSource& server = m_inputs.Server();
    parts << (server.IsListening() ? QStringLiteral("TCP port %1 on %2")
                                         .arg(server.GetServerPort())
                                         .arg(Where(server.GetListenAddress()))
                                   : QStringLiteral("TCP off"));
    if (const CVirtualPort* port = m_inputs.VirtualPort())
        parts << QStringLiteral("virtual port ") + port->LinkPath();
    if (const CSerialInput* serial = m_inputs.Serial())
        parts << QStringLiteral("serial ") + serial->Line().Describe() +
                     (serial->IsOpen() ? QString() : QStringLiteral(" (not open)"));
    // The web server has no address of its own to report: StartWeb starts it on the TCP server's
    // listen address.
    if (m_web.IsListening())
        parts << QStringLiteral("web %1 port %2 on %3")
                     .arg(m_web.Server()->UsesTls() ? QStringLiteral("https")
                                                    : QStringLiteral("http"))
                     .arg(m_web.Server()->Port())
                     .arg(Where(server.GetListenAddress()));
    return parts.join(QStringLiteral("; "));
}
