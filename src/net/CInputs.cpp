/*
 * Turns the connection settings into running inputs that share one path. The constructor joins the
 * server to the path; Start then sets up and opens the server before the ports, whose opening does
 * not depend on the server's success. Problems go to the handler as they arise, so it has to be
 * set before Start.
 */
#include "CInputs.h"

#include "CAccessRules.h"
#include "CConnectionSettings.h"
#include "CSerialInput.h"
#include "CVirtualPort.h"

CInputs::CInputs(CInputPath& path) : m_path(path) {
    m_server.FeedInto(path);
}

// The ports go while m_onProblem still exists; the serial callback reports through it.
CInputs::~CInputs() {
    Stop();
}

void CInputs::Start(const CConnectionSettings& connections, std::optional<int> port) {
    // The order matters: address and clients are set before listening begins. A port outside 1 to
    // 65535 leaves ListenProblem empty, so nothing is reported for it.
    if (port && ConfigureServer(connections) && !m_server.Start(*port) && !m_server.IsPortInUse() &&
        !m_server.ListenProblem().isEmpty()) {
        m_strServerProblem = QStringLiteral("the TCP server is off: ") + m_server.ListenProblem();
        Report(m_strServerProblem, true);
    }
    StartPorts(connections);
}

void CInputs::Stop() {
    m_pSerial.reset();
    m_pVirtualPort.reset();
    // Only the clients are closed here; the listening socket stays until m_server is destroyed.
    m_server.CloseAllClients();
}

QString CInputs::SerialProblem() const {
    return m_pSerial ? m_pSerial->Problem() : QString();
}

bool CInputs::ConfigureServer(const CConnectionSettings& connections) {
    QHostAddress address;
    if (auto error = CAccessRules::ParseListenAddress(connections.m_strListenAddress, address)) {
        // A mistake in who may reach the display does not open it wider.
        m_strServerProblem = QStringLiteral("the TCP server is off: listen address %1").arg(*error);
        Report(m_strServerProblem, true);
        return false;
    }
    m_server.SetListenAddress(address);
    std::vector<CAccessRules::Network> allowed;
    if (auto error = CAccessRules::ParseAllowed(connections.m_strAllowedClients, allowed)) {
        m_strServerProblem =
            QStringLiteral("the TCP server is off: allowed clients %1").arg(*error);
        Report(m_strServerProblem, true);
        // Returning here matters because an empty client list admits anyone.
        return false;
    }
    m_server.SetAllowedClients(std::move(allowed));
    return true;
}

void CInputs::StartPorts(const CConnectionSettings& connections) {
    if (!connections.m_strVirtualPort.isEmpty()) {
        m_pVirtualPort = std::make_unique<CVirtualPort>(m_path);
        if (!m_pVirtualPort->Open(connections.m_strVirtualPort)) {
            // Copied before the reset destroys the object that holds it.
            m_strVirtualPortProblem = m_pVirtualPort->Problem();
            m_pVirtualPort.reset();
            Report(m_strVirtualPortProblem, true);
        } else if (!m_pVirtualPort->Problem().isEmpty()) {
            // It works, but less safely than it should: said once.
            m_strVirtualPortProblem = m_pVirtualPort->Problem();
            Report(m_strVirtualPortProblem, false);
        }
    }
    if (!connections.m_serial.device.isEmpty()) {
        m_pSerial = std::make_unique<CSerialInput>(m_path, connections.m_serial);
        // Connected before Start, so problems met while starting can be reported too.
        m_pSerial->SetOnProblemChanged([this](const QString& problem) { Report(problem, false); });
        m_pSerial->Start();
    }
}

void CInputs::Report(const QString& problem, bool off) {
    if (m_onProblem)
        m_onProblem(problem, off);
}
