#include "CProgramStatus.h"

#include "CAccessRules.h"
#include "CInputs.h"
#include "CSerialInput.h"
#include "CServerSocket.h"
#include "CVirtualPort.h"
#include "CWebService.h"

CProgramStatus::CProgramStatus(const CInputs& inputs, const CWebService& web)
    : m_inputs(inputs), m_web(web) {}

QStringList CProgramStatus::Problems() const {
    QStringList problems;
    if (!m_inputs.ServerProblem().isEmpty())
        problems << m_inputs.ServerProblem();
    if (!m_inputs.VirtualPortProblem().isEmpty())
        problems << m_inputs.VirtualPortProblem();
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
        tcp = address == QHostAddress::Any
                  ? QStringLiteral("TCP %1").arg(server.GetServerPort())
                  : QStringLiteral("TCP %1").arg(
                        CAccessRules::SourceName(address, server.GetServerPort()).mid(4));
    }
    if (const CServerSocket* client = server.GetClient())
        tcp += QStringLiteral(", client ") + CAccessRules::Plain(client->peerAddress()).toString();
    if (server.GetRefusedCount() > 0)
        tcp += QStringLiteral(", %1 refused").arg(server.GetRefusedCount());
    QStringList lines{QStringLiteral("Tavero"), tcp};
    if (const CVirtualPort* port = m_inputs.VirtualPort())
        lines << QStringLiteral("virtual port ") + port->LinkPath();
    if (const CSerialInput* serial = m_inputs.Serial(); serial && serial->IsOpen())
        lines << QStringLiteral("serial ") + serial->Line().device;
    if (const QString web = m_web.TipLine(); !web.isEmpty())
        lines << web;
    // What is wrong, without the advice after it.
    for (const QString& problem : Problems())
        lines << problem.section(QLatin1Char(';'), 0, 0);
    return lines.join(QLatin1Char('\n'));
}
