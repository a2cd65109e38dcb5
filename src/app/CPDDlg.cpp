#include "CPDDlg.h"

#include "CBitmapPicture.h"
#include "CPD.h"
#include "CPDProperties.h"
#include "CPDStatic.h"
#include "EmulationFactory.h"
#include "WindowLayout.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>

namespace {
constexpr int kBannerMs = 3000;
constexpr int kTickMs = 1000;

QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
Rect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
} // namespace

CPDDlg::CPDDlg(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_lastInput(QDateTime::currentDateTime()), m_header(new CBitmapPicture(this)),
      m_display(new CPDStatic(this)), m_footer(new CBitmapPicture(this)) {
    setWindowTitle(QStringLiteral("Tavero"));
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(kBannerMs);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] { OnBannerTimer(); });
    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] { OnTick(); });

    m_dataSource.SetOnBytesReceived(
        [this](const std::uint8_t* bytes, int count) { OnBytesReceived(bytes, count); });
    m_dataSource.SetOnClientConnected([this] { OnClientConnected(); });
    // A command reaching the display ends the banner first.
    m_display->Surface().SetInputNotifier([this] { EndBanner(); });
    CreateEmulationFromSettings();
}

CPDDlg::~CPDDlg() {
    m_bannerTimer.stop();
    m_tickTimer.stop();
    m_dataSource.CloseAllClients();
    // The display area refers to the emulation; detach before it goes.
    m_display->SetPD(nullptr);
    m_pPD.reset();
}

void CPDDlg::Start() {
    if (!m_dataSource.Start() && m_dataSource.IsPortInUse()) {
        QMessageBox::warning(nullptr, QStringLiteral("Tavero"),
                             CDataSource::PortInUseMessage(CDataSource::ReadPort()));
    }
    FindMonitors();
    CreateEmulationFromSettings();
    PlaceWindow();
    Layout();
    m_tickTimer.start();
    if (m_pPD)
        SetHeaderPicture(m_pPD->GetProperties().GetHeaderFile());
    StartBanner();
}

void CPDDlg::FindMonitors() {
    m_monitors.Clear();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        m_monitors.AddMonitor(screen->name(), FromQRect(screen->geometry()), screen == primary);
}

// ---- data path ----

void CPDDlg::OnBytesReceived(const std::uint8_t* bytes, int count) {
    m_lastInput = QDateTime::currentDateTime();
    if (m_pPD)
        m_pPD->ProcessInput(bytes, count);
}

void CPDDlg::OnClientConnected() {
    if (m_pPD)
        m_pPD->ResetInput();
}

bool CPDDlg::EndBanner() {
    if (!m_bBannerShown)
        return false;
    m_bannerTimer.stop();
    m_bBannerShown = false;
    return m_pPD && m_pPD->ClearDisplay() != 0;
}

void CPDDlg::OnBannerTimer() {
    m_bBannerShown = false;
    if (m_pPD)
        m_pPD->ClearDisplay();
}

void CPDDlg::OnTick() {
    if (m_pPD)
        m_pPD->OnClockTick();
}

void CPDDlg::OnBlink(bool on) {
    if (m_pPD)
        m_pPD->EnableBlink(on);
}

// ---- emulation ----

void CPDDlg::CreateEmulation(int commandSet) {
    if (commandSet == m_nCurrentCommandSet)
        return;
    m_display->SetPD(nullptr);
    m_pPD.reset();
    m_nCurrentCommandSet = commandSet;
    m_pPD = ::CreateEmulation(commandSet);
    if (!m_pPD)
        return;
    m_display->SetPD(m_pPD.get());
    m_pPD->Redraw();
}

void CPDDlg::CreateEmulationFromSettings() {
    CPDProperties props;
    props.Load();
    CreateEmulation(props.GetCommandSetNumber());
}

// ---- placement and layout ----

void CPDDlg::PlaceWindow() {
    if (!m_pPD)
        return;
    int x = 0;
    int y = 0;
    int width = -1;
    int height = -1;
    m_pPD->GetProperties().GetPlacement(x, y, width, height);
    const Rect monitor = m_monitors.GetMonitorRect(2);
    setGeometry(ToQRect(PlaceOnMonitor(monitor, x, y, width, height)));
}

void CPDDlg::Layout() {
    if (!m_pPD)
        return;
    const CPDProperties& props = m_pPD->GetProperties();
    const WindowLayout layout = ComputeLayout(FromQRect(rect()), props.IsHideHeader(),
                                              props.GetFooterMode(), props, m_pPD->GetVertGap());
    m_footer->setGeometry(ToQRect(layout.footer));
    m_header->setGeometry(ToQRect(layout.header));
    m_display->setGeometry(ToQRect(layout.display));
    m_display->update();
}

void CPDDlg::Refit() {
    PlaceWindow();
    if (m_pPD)
        m_pPD->LayoutCells(true, true);
}

bool CPDDlg::StartBanner() {
    Refit();
    if (m_pPD)
        m_pPD->ShowBanner();
    show();
    m_bBannerShown = true;
    m_bannerTimer.start();
    update();
    return true;
}

void CPDDlg::SetHeaderPicture(const QString& path) {
    if (path.isEmpty())
        m_header->LoadFromResource(QStringLiteral(":/header.jpg"));
    else
        m_header->SetBitmap(path);
    m_header->update();
}

void CPDDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
    if (m_pPD)
        m_pPD->Redraw();
}

// ---- ending ----

void CPDDlg::OnExit() {
    // Quitting asks every window to close; this one agrees only now.
    m_bExiting = true;
    QCoreApplication::quit();
}

void CPDDlg::closeEvent(QCloseEvent* event) {
    // Only the Exit command ends the window; the window manager's close does not.
    if (m_bExiting)
        event->accept();
    else
        event->ignore();
}

void CPDDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CPDDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Exit"), this, [this] { OnExit(); });
    menu.exec(event->globalPos());
}
