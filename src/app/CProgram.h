#pragma once

#include "CConnectionSettings.h"
#include "CInputPath.h"
#include "CInputs.h"
#include "COperatorWindows.h"
#include "CPDDlg.h"
#include "CPDStatic.h"
#include "CProgramStatus.h"
#include "CServiceNotifier.h"
#include "CTrace.h"
#include "CWebService.h"
#include "CWebSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

// The program put together: the inputs and the one path they feed, the
// trace, the window that shows the display, the operator's windows beside
// it, the web service, the status they all report to and the service
// manager that may have started it. Made once by main(); another way of
// running the display puts the same parts together the same way.
class CProgram {
public:
    CProgram();
    ~CProgram();

    // The inputs beside the TCP server and who the server serves; set
    // before Start.
    void SetConnections(const CConnectionSettings& connections) { m_connections = connections; }
    // The web server's settings; set before Start.
    void SetWebSettings(const CWebSettings& settings) { m_web.SetSettings(settings); }
    // Writes the protocol trace to path ("-": standard error); a path that
    // cannot be written is said once and changes nothing else.
    void SetTraceFile(const QString& path);
    // Listens on port instead of the settings' port, for this run only.
    void SetPortOverride(int port) { m_portOverride = port; }
    // Start-up: inputs, web server, then the window.
    void Start();

    CPDDlg& Window() { return m_window; }
    COperatorWindows& OperatorWindows() { return m_operatorWindows; }
    CTrace& GetTrace() { return m_trace; }
    CInputs& Inputs() { return m_inputs; }
    CDataSource& GetDataSource() { return m_inputs.Server(); }
    CVirtualPort* GetVirtualPort() const { return m_inputs.VirtualPort(); }
    const CProgramStatus& Status() const { return m_status; }
    const CServiceNotifier& ServiceNotifier() const { return m_service; }
    // What keeps an input from working, one line each; empty when all work.
    QStringList InputProblems() const { return m_status.Problems(); }

private:
    void StartWeb();
    void OnInputEvent(const QString& source, const QString& what);
    // A browser of the live view came or went.
    void OnViewerEvent(const QString& source, const QString& what);
    // Says once, on standard error and in the tray icon's tip, what keeps an
    // input from working; an empty problem says it works again.
    void ReportInput(const QString& problem);
    void UpdateTrayTip();

    // Declared before the inputs, which hand it their bytes until they go.
    CTrace m_trace;
    CInputPath m_input;
    CConnectionSettings m_connections;
    std::optional<int> m_portOverride;
    CPDDlg m_window{m_trace, m_input};
    // Declared after the window, whose pointer they release as they go.
    COperatorWindows m_operatorWindows{m_trace, m_window};
    CInputs m_inputs{m_input};
    CWebService m_web{m_window, m_input};
    CProgramStatus m_status{m_inputs, m_web};
    // Ready once the display's first frame is painted; pinged from this thread.
    CServiceNotifier m_service{*m_window.GetDisplay()};
};
