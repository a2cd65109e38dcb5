#include "COperatorWindows.h"

#include "CCustomerWindow.h"

#include <QGuiApplication>
#include <QScreen>

COperatorWindows::COperatorWindows(CTrace& trace, CCustomerWindow& customer)
    : m_trace(trace), m_customer(customer) {}

COperatorWindows::~COperatorWindows() {
    delete m_monitor;
    delete m_browserView;
}

void COperatorWindows::PlaceForOperator(QWidget* window) {
    // On the operator's screen: any but the customer's, the primary one
    // first. With one screen only it must stay above the display.
    const QRect customer = m_customer.ShownArea();
    QScreen* place = nullptr;
    QList<QScreen*> screens = QGuiApplication::screens();
    screens.prepend(QGuiApplication::primaryScreen());
    for (QScreen* screen : screens)
        if (screen && !screen->geometry().contains(customer.center())) {
            place = screen;
            break;
        }
    if (!place) {
        place = QGuiApplication::primaryScreen();
        window->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    if (place) {
        const QRect area = place->availableGeometry();
        QRect frame(QPoint(), window->size());
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
    }
}

void COperatorWindows::HoldPointerFor(QWidget* window) {
    // The operator needs the pointer while such a window is open; it hides
    // again as set once the last of them is closed.
    m_customer.HoldPointer();
    // Kept as plain objects: while one is destroyed it is no longer of its
    // own class, so it must not be looked at through a typed pointer.
    m_open.insert(window);
    connect(window, &QObject::destroyed, this, [this](QObject* gone) {
        m_open.remove(gone);
        if (m_open.isEmpty())
            m_customer.ReleasePointer();
    });
}

void COperatorWindows::OpenMonitor() {
    if (!m_monitor) {
        m_monitor = new CInputMonitor(m_trace);
        PlaceForOperator(m_monitor);
        HoldPointerFor(m_monitor);
    }
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
}

void COperatorWindows::SetBrowserViewInfo(int port, bool https, const QHostAddress& listenAddress) {
    m_nWebPort = port;
    m_bWebHttps = https;
    m_webListen = listenAddress;
    if (m_browserView)
        ShowBrowserViewInfo();
}

void COperatorWindows::ShowBrowserViewInfo() {
    m_browserView->SetInfo(m_nWebPort, m_bWebHttps, m_webListen,
                           CBrowserViewDlg::MachineAddresses());
}

void COperatorWindows::OpenBrowserView() {
    const bool fresh = !m_browserView;
    if (fresh)
        m_browserView = new CBrowserViewDlg;
    // The machine's addresses may have changed since it was opened.
    ShowBrowserViewInfo();
    if (fresh) {
        PlaceForOperator(m_browserView);
        HoldPointerFor(m_browserView);
    }
    m_browserView->show();
    m_browserView->raise();
    m_browserView->activateWindow();
}
