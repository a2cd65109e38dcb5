#pragma once

#include "CBrowserViewDlg.h"
#include "CInputMonitor.h"
#include "COperatorWindowOpener.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>

class CCustomerWindow;
class CTrace;

// The operator's windows beside the customer's: the input monitor and the
// browser view, one of each, opened on a screen the customer does not see.
// While any is open the pointer stays shown.
class COperatorWindows : public QObject, public COperatorWindowOpener {
public:
    // trace and customer are not owned and outlive this.
    COperatorWindows(CTrace& trace, CCustomerWindow& customer);
    ~COperatorWindows() override;

    void OpenMonitor() override;
    void OpenBrowserView() override;
    CInputMonitor* GetMonitor() const { return m_monitor; }
    CBrowserViewDlg* GetBrowserView() const { return m_browserView; }
    // What the browser view's window tells: the web server's port (0: off),
    // whether it serves HTTPS and the one address it listens on (an
    // any-address: all). An open window shows the new values at once.
    void SetBrowserViewInfo(int port, bool https, const QHostAddress& listenAddress);

private:
    // Puts a window of the operator's on a screen the customer does not see.
    void PlaceForOperator(QWidget* window);
    // An operator's window is open, so the pointer stays shown.
    void HoldPointerFor(QWidget* window);
    void ShowBrowserViewInfo();

    CTrace& m_trace;
    CCustomerWindow& m_customer;
    QPointer<CInputMonitor> m_monitor;
    QPointer<CBrowserViewDlg> m_browserView;
    // The operator's windows that keep the pointer shown while open.
    QSet<QObject*> m_open;
    int m_nWebPort = 0;
    bool m_bWebHttps = false;
    QHostAddress m_webListen;
};
