#include "CProgram.h"

#include "CSerialInput.h"
#include "CTrayNot.h"
#include "CWebServer.h"

#include <cstdio>

CProgram::CProgram() {
    m_window.SetOperatorWindows(&m_operatorWindows);
    m_input.SetOnEvent(
        [this](const QString& source, const QString& what) { OnInputEvent(source, what); });
    m_inputs.SetOnProblem([this](const QString& problem, bool) { ReportInput(problem); });
    m_web.SetOnViewerEvent(
        [this](const QString& source, const QString& what) { OnViewerEvent(source, what); });
    m_trace.SetOnProblem(
        [](const QString& problem) { std::fprintf(stderr, "tavero: %s\n", qPrintable(problem)); });
}

CProgram::~CProgram() {
    // Its browsers and writers are told while the window can still hear them.
    m_web.Stop();
    m_inputs.Stop();
}

void CProgram::SetTraceFile(const QString& path) {
    if (!m_trace.Open(path))
        std::fprintf(stderr, "tavero: %s\n", qPrintable(m_trace.Problem()));
}

void CProgram::Start() {
    const int port = m_portOverride.value_or(CDataSource::ReadPort());
    m_inputs.Start(m_connections, port);
    StartWeb();
    const bool listening = m_inputs.Server().IsListening();
    m_window.SetServerListening(listening);
    m_service.Start();
    m_window.Start();
    UpdateTrayTip();
    std::fprintf(stderr, "tavero: %s\n", qPrintable(m_status.StartLine(m_window.CustomerScreen())));
    std::fflush(stderr);
    // After the display shows: an unattended display must not stay dark until
    // someone answers the box, and its other inputs run while it waits.
    if (!listening && m_inputs.Server().IsPortInUse())
        m_window.ShowPortInUse(port);
}

void CProgram::StartWeb() {
    // Who may reach the display is one rule: a mistake in it keeps the web
    // server off as it keeps the TCP server off.
    if (!m_web.Settings().IsOn())
        return;
    const CDataSource& server = m_inputs.Server();
    const QString problem = m_inputs.ServerProblem().isEmpty()
                                ? m_web.Start(server.GetListenAddress(), server.GetAllowedClients())
                                : QStringLiteral("the web server is off: the TCP server's "
                                                 "address or allowed clients cannot be used");
    m_status.SetWebProblem(problem);
    if (!problem.isEmpty())
        ReportInput(problem);
    else
        m_operatorWindows.SetBrowserViewInfo(m_web.Server()->Port(), m_web.Server()->UsesTls(),
                                             server.GetListenAddress());
}

void CProgram::OnInputEvent(const QString& source, const QString& what) {
    m_trace.Event(source, what);
    if (what == QLatin1String("switch"))
        m_trace.SetSource(source);
    // A switch changes the writer the tip names when it is a web page.
    UpdateTrayTip();
}

void CProgram::OnViewerEvent(const QString& source, const QString& what) {
    m_trace.Event(source, what);
    UpdateTrayTip();
}

void CProgram::ReportInput(const QString& problem) {
    // Problems are reported when they change, so none means one has passed.
    if (!problem.isEmpty())
        std::fprintf(stderr, "tavero: %s\n", qPrintable(problem));
    else if (const CSerialInput* serial = m_inputs.Serial())
        std::fprintf(stderr, "tavero: serial port %s is open again\n",
                     qPrintable(serial->Line().device));
    std::fflush(stderr);
    UpdateTrayTip();
}

void CProgram::UpdateTrayTip() {
    const QString tip = m_status.TrayTip();
    if (CTrayNot* tray = m_window.GetTray())
        tray->SetTip(tip);
    // The service manager shows one line: the tip without its title.
    QStringList lines = tip.split(QLatin1Char('\n'));
    lines.removeFirst();
    m_service.SetStatus(lines.join(QStringLiteral("; ")));
}
