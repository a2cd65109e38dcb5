#include "CPDDlg.h"

#include "CAboutDlg.h"
#include "CBitmapPicture.h"
#include "CDataSource.h"
#include "CDlgSetting.h"
#include "CInputPath.h"
#include "COperatorWindowOpener.h"
#include "CPD.h"
#include "CPDProperties.h"
#include "CPDStatic.h"
#include "CTrace.h"
#include "CTrayNot.h"
#include "EmulationFactory.h"
#include "FooterClock.h"
#include "WindowLayout.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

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

CPDDlg::CPDDlg(CTrace& trace, CInputPath& input, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_trace(trace), m_input(input), m_lastInput(QDateTime::currentDateTime()),
      m_header(new CBitmapPicture(this)), m_display(new CPDStatic(this)),
      m_footer(new CBitmapPicture(this)), m_footerHost(new QWidget(this)) {
    m_footerHost->setGeometry(0, 0, 0, 0);
    setWindowTitle(QStringLiteral("Tavero"));
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setInterval(kBannerMs);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] { OnBannerTimer(); });
    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] { OnTick(); });
    m_pointerTimer.setSingleShot(true);
    connect(&m_pointerTimer, &QTimer::timeout, this, [this] { ShowPointer(false); });

    m_input.SetOnBytes(
        [this](const std::uint8_t* bytes, int count) { OnBytesReceived(bytes, count); });
    m_input.SetOnReset([this] { OnClientConnected(); });
    // The emulation is told of every unit only while someone reads the trace.
    m_trace.SetOnActiveChanged([this](bool active) {
        if (m_pPD)
            m_pPD->SetTrace(active ? &m_trace : nullptr);
    });
    // A command reaching the display ends the banner first.
    m_display->Surface().SetInputNotifier([this] { EndBanner(); });
    CreateEmulationFromSettings();
}

CPDDlg::~CPDDlg() {
    delete m_portInUseBox;
    m_pTray.reset();
    m_bannerTimer.stop();
    m_tickTimer.stop();
    m_pointerTimer.stop();
    ShowPointer(true);
    // The display area refers to the emulation; detach before it goes.
    m_display->SetPD(nullptr);
    m_pPD.reset();
}

void CPDDlg::Start() {
    CreateTray();
    FindMonitors();
    CreateEmulationFromSettings();
    PlaceWindow();
    Layout();
    SetupFooter();
    m_tickTimer.start();
    if (m_pPD)
        SetHeaderPicture(m_pPD->GetProperties().GetHeaderFile());
    RestartPointerTimer();
    StartBanner();
}

void CPDDlg::ShowPortInUse(int port) {
    const QString text = CDataSource::PortInUseMessage(port);
    std::fprintf(stderr, "tavero: %s\n", qPrintable(text));
    std::fflush(stderr);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tavero"), text,
                                QMessageBox::Ok, nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    m_portInUseBox = box;
    // The pointer is needed to answer it; it hides again as set afterwards.
    HoldPointer();
    connect(box, &QObject::destroyed, this, [this] {
        if (!m_bExiting)
            RestartPointerTimer();
    });
    box->show();
}

void CPDDlg::FindMonitors() {
    m_monitors = CMonitorList::FromScreens();
}

// ---- data path ----

void CPDDlg::OnBytesReceived(const std::uint8_t* bytes, int count) {
    m_lastInput = QDateTime::currentDateTime();
    ShowSaver(false);
    if (!m_pPD)
        return;
    const std::uint64_t units = m_pPD->GetUnitCount();
    const std::uint64_t dropped = m_pPD->GetDroppedCount();
    m_pPD->ProcessInput(bytes, count);
    m_input.AddUnits(m_pPD->GetUnitCount() - units);
    m_nDroppedBytes += m_pPD->GetDroppedCount() - dropped;
}

void CPDDlg::OnClientConnected() {
    if (m_pPD)
        m_nDroppedBytes += static_cast<std::uint64_t>(
            m_pPD->DropPendingInput(m_trace.IsActive() ? &m_trace : nullptr));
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
    if (!m_pPD)
        return;
    if (m_pPD->GetProperties().GetFooterMode() == 1)
        RefreshFooterClock();
    m_pPD->OnClockTick();
    CheckSaver();
}

void CPDDlg::OnBlink(bool on) {
    if (m_pPD)
        m_pPD->EnableBlink(on);
}

// ---- emulation ----

void CPDDlg::CreateEmulation(int commandSet) {
    // Numbers that give the same set keep the running emulation.
    commandSet = EffectiveCommandSet(commandSet);
    if (commandSet == m_nCurrentCommandSet)
        return;
    m_display->SetPD(nullptr);
    m_pPD.reset();
    m_nCurrentCommandSet = commandSet;
    m_pPD = ::CreateEmulation(commandSet);
    if (!m_pPD)
        return;
    m_display->SetPD(m_pPD.get());
    if (m_trace.IsActive())
        m_pPD->SetTrace(&m_trace);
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
    const QRect placed = ToQRect(PlaceOnMonitor(monitor, x, y, width, height));
    if (!OnWayland()) {
        setGeometry(placed);
        return;
    }
    // A Wayland client cannot place its windows, nor keep them above others;
    // it can ask to be full screen on an output. A smaller placement keeps
    // its size on that output, where the compositor puts it.
    const QRect whole = ToQRect(monitor);
    QScreen* target = ScreenShowing(whole);
    if (target && target != screen() && isFullScreen())
        setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (target)
        setScreen(target);
    if (placed == whole) {
        setWindowState(windowState() | Qt::WindowFullScreen);
    } else {
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        resize(placed.size());
    }
}

bool CPDDlg::OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QScreen* CPDDlg::ScreenShowing(const QRect& monitor) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (s->geometry() == monitor)
            return s;
    for (QScreen* s : screens)
        if (s->geometry().contains(monitor.center()))
            return s;
    return QGuiApplication::primaryScreen();
}

QScreen* CPDDlg::CustomerScreen() const {
    return ScreenShowing(ToQRect(m_monitors.GetMonitorRect(2)));
}

void CPDDlg::Layout() {
    if (!m_pPD)
        return;
    const CPDProperties& props = m_pPD->GetProperties();
    m_rcSaver = rect();
    if (IsSaverShowing())
        PositionBrowser(m_saverBrowser, true, m_rcSaver);
    const WindowLayout layout = ComputeLayout(FromQRect(rect()), props.IsHideHeader(),
                                              props.GetFooterMode(), props, m_pPD->GetVertGap());
    m_rcFooter = ToQRect(layout.footer);
    PositionBrowser(m_footerBrowser, false, QRect());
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
    SetupFooter();
    if (m_pPD)
        m_pPD->Redraw();
}

// ---- ending ----

void CPDDlg::OnExit() {
    // Quitting asks every window to close; this one agrees only now.
    m_bExiting = true;
    if (m_pSettingsDlg)
        m_pSettingsDlg->reject();
    QCoreApplication::quit();
}

void CPDDlg::closeEvent(QCloseEvent* event) {
    // Only the Exit command ends the window; the window manager's close does not.
    if (m_bExiting)
        event->accept();
    else
        event->ignore();
}

bool CPDDlg::eventFilter(QObject* watched, QEvent* event) {
    // Like this window, the saver's ends only with the saver or on Exit,
    // whose quit a refusal here would cancel.
    if (watched == m_saverHost && event->type() == QEvent::Close && !m_bExiting) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CPDDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

struct CPDDlg::MenuCommands : CTrayNot::Commands {};

CPDDlg::MenuCommands CPDDlg::Commands() {
    MenuCommands commands;
    commands.onSetting = [this] { OnSetting(); };
    commands.onAbout = [this] { OnAbout(); };
    commands.onExit = [this] { OnExit(); };
    commands.onMonitor = [this] { OnMonitor(); };
    commands.onBrowserView = [this] { OnBrowserView(); };
    // The pointer shows while the menu is open and is hidden again afterwards.
    auto wasVisible = std::make_shared<bool>(true);
    commands.beforeMenu = [this, wasVisible] {
        *wasVisible = m_bPointerVisible;
        ShowPointer(true);
    };
    commands.afterMenu = [this, wasVisible] { ShowPointer(*wasVisible); };
    return commands;
}

void CPDDlg::CreateTray() {
    m_pTray = std::make_unique<CTrayNot>(
        QStringLiteral("VNT TVR"), CTrayNot::LoadIcon(QStringLiteral(":/tray.png")), Commands());
}

bool CPDDlg::OffersMenu() const {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return true;
    // The always-on-top customer window may lie over the notification area,
    // the icon with it: then the window is the only way left to the menu.
    QRect area;
    if (m_pTray)
        area = m_pTray->GetIcon().geometry();
    if (!area.isValid()) {
        // Where the icon's place is not told, the area is taken to be on
        // the primary monitor, where desktops put it.
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            area = primary->geometry();
    }
    return area.isValid() && frameGeometry().contains(area.center());
}

void CPDDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Elsewhere the customer's side of the screen offers no menu.
    if (OffersMenu())
        CTrayNot::PopupMenu(Commands(), event->globalPos(), this);
}

void CPDDlg::OnMonitor() {
    if (m_pOperatorWindows)
        m_pOperatorWindows->OpenMonitor();
}

void CPDDlg::OnBrowserView() {
    if (m_pOperatorWindows)
        m_pOperatorWindows->OpenBrowserView();
}

void CPDDlg::OnAbout() {
    const bool wasVisible = m_bPointerVisible;
    ShowPointer(true);
    CAboutDlg about(this);
    about.exec();
    ShowPointer(wasVisible);
}

void CPDDlg::OnSetting() {
    if (m_pSettingsDlg)
        return;
    m_pointerTimer.stop();
    const bool wasVisible = m_bPointerVisible;
    ShowPointer(true);

    CDlgSetting dialog;
    m_pSettingsDlg = &dialog;
    dialog.SetShowPort(!m_bServerListening);
    dialog.SetMonitorSize(ToQRect(m_monitors.GetMonitorRect(2)).size());
    const int result = dialog.exec();
    m_pSettingsDlg = nullptr;
    if (m_bExiting)
        return;
    if (result != QDialog::Accepted) {
        ShowPointer(wasVisible);
        if (wasVisible)
            RestartPointerTimer();
        return;
    }
    CPDProperties props;
    props.Load();
    CreateEmulation(props.GetCommandSetNumber());
    ApplySettings(props);
    PlaceWindow();
    Layout();
    SetupFooter();
    if (props.IsHidePointer()) {
        ShowPointer(wasVisible);
        if (wasVisible)
            RestartPointerTimer();
    }
}

void CPDDlg::ApplySettings(const CPDProperties& props) {
    if (!m_pPD)
        return;
    CPDProperties& live = m_pPD->GetProperties();
    m_pPD->SetFontBackColor(props.GetFontBackColor());
    m_pPD->SetFontColor(props.GetShownFontColor());
    m_pPD->SetFontName(props.GetFontName());
    const bool gridChanged =
        props.GetRows() != m_pPD->GetRows() || props.GetColumns() != m_pPD->GetColumns();
    m_pPD->SetRows(props.GetRows());
    m_pPD->SetColumns(props.GetColumns());
    m_pPD->SetDisplayBackColor(props.GetDisplayBackColor());
    live.SetHeaderFile(props.GetHeaderFile());
    live.SetFooterSource(props.GetFooterSource());
    const bool footerChanged = props.GetFooterMode() != live.GetFooterMode();
    live.SetFooterMode(props.GetFooterMode());
    live.SetClockColor(props.GetClockColor());
    live.SetDialogSaved(props.GetDialogSaved());
    live.SetHidePointer(props.IsHidePointer());
    live.SetHidePointerSeconds(props.GetHidePointerSeconds());
    m_pointerTimer.stop();
    if (props.IsHidePointer())
        m_pointerTimer.start(PointerDelayMs(props.GetHidePointerSeconds()));
    else
        ShowPointer(true);
    if (props.IsSaverEnabled() != live.IsSaverEnabled()) {
        live.SetSaverEnabled(props.IsSaverEnabled());
        ShowSaver(false);
    }
    live.SetSaverSeconds(props.GetSaverSeconds());
    live.SetSaverFile(props.GetSaverFile());
    int x = 0, y = 0, width = 0, height = 0;
    props.GetPlacement(x, y, width, height);
    live.SetPlacement(x, y, width, height);
    live.SetHideHeader(props.IsHideHeader());
    if (gridChanged || footerChanged)
        Layout();
    m_pPD->LayoutCells(true, true);
    m_footer->SetBkColor(props.GetDisplayBackColor());
    m_footer->SetTextColor(props.GetClockColor());
    if (props.GetFooterMode() == 2) {
        m_footer->SetBitmap(props.GetFooterSource());
        m_footer->SetText(QString());
    } else if (props.GetFooterMode() != 3) {
        m_footer->SetBitmap(QString());
    }
    SetHeaderPicture(props.GetHeaderFile());
    m_footer->update();
    m_header->SetBkColor(props.GetDisplayBackColor());
    m_header->update();
}

// ---- header, footer, screen saver, pointer ----

void CPDDlg::SetupFooter() {
    if (!m_pPD)
        return;
    const CPDProperties& props = m_pPD->GetProperties();
    m_header->setVisible(!props.IsHideHeader());
    const bool saver = IsSaverShowing();
    switch (props.GetFooterMode()) {
    case 0:
        PositionBrowser(m_footerBrowser, false, QRect());
        m_footer->hide();
        m_footer->SetBitmap(QString());
        break;
    case 1:
    case 2:
        PositionBrowser(m_footerBrowser, false, QRect());
        if (!saver)
            m_footer->show();
        m_footer->SetBitmap(props.GetFooterMode() == 2 ? props.GetFooterSource() : QString());
        break;
    case 3:
        m_footer->hide();
        if (!saver)
            PositionBrowser(m_footerBrowser, true, m_rcFooter);
        // Loaded even behind the screen saver, so it is ready when the saver ends.
        if (m_footerBrowser.IsCreated() || m_footerBrowser.Create("footer", m_footerHost))
            m_footerBrowser.Navigate(props.GetFooterSource());
        break;
    default:
        break;
    }
    // A footer page that is no longer shown gives its renderer back.
    if (props.GetFooterMode() != 3)
        m_footerBrowser.Destroy();
    m_footer->SetText(QString());
    m_footer->SetBkColor(props.GetDisplayBackColor());
    m_footer->SetFont(QStringLiteral("Arial"), 37, props.GetClockColor(), CBitmapPicture::kRight);
    m_footer->update();
    m_header->SetBkColor(props.GetDisplayBackColor());
    m_header->update();
    if (props.GetFooterMode() == 1)
        RefreshFooterClock();
}

void CPDDlg::RefreshFooterClock() {
    const QString text = FormatClock(QDateTime::currentDateTime(), QLocale::system());
    // Repainted only when the text changes, once a second at most, and only
    // where the text is.
    m_footer->ChangeText(text);
}

void CPDDlg::PositionBrowser(CWebBrowser2& browser, bool show, const QRect& rect) {
    QWidget* host = &browser == &m_saverBrowser ? m_saverHost : m_footerHost;
    if (!host)
        return;
    if (show) {
        if (!host->isWindow()) {
            host->setGeometry(rect);
        } else if (!OnWayland()) {
            host->setGeometry(QRect(mapToGlobal(rect.topLeft()), rect.size()));
        } else {
            // Placed as the main window is: full screen on its output, or
            // its size where the compositor puts it. The output is set on the
            // host's own window; through the widget it went to the first one.
            host->winId();
            if (QWindow* own = windowHandle(); own && host->windowHandle())
                host->windowHandle()->setScreen(own->screen());
            if (windowState() & Qt::WindowFullScreen)
                host->setWindowState(host->windowState() | Qt::WindowFullScreen);
            else
                host->resize(rect.size());
        }
        host->raise();
        host->show();
        if (!browser.IsCreated())
            browser.Create(host == m_saverHost ? "saver" : "footer", host);
        // The host clips the view's border and outer pixels.
        browser.MoveWindow(QRect(-10, -10, rect.width() + 20, rect.height() + 20));
        return;
    }
    host->setGeometry(0, 0, 0, 0);
    if (browser.IsCreated()) {
        browser.Navigate(QStringLiteral("about:blank"));
        browser.MoveWindow(QRect(0, 0, 0, 0));
    }
}

bool CPDDlg::IsSaverShowing() const {
    // The host rather than the view: without a web engine the saver still
    // covers the screen and still ends on input.
    return m_saverHost != nullptr;
}

QWidget* CPDDlg::ShownCover() const {
    // The saver is a window of its own; while it shows, it is what the
    // customer sees.
    QWidget* view = m_saverBrowser.GetWindow();
    return IsSaverShowing() && view ? view->parentWidget() : nullptr;
}

QWidget* CPDDlg::ShownPage() const {
    QWidget* view = m_footerBrowser.GetWindow();
    return !IsSaverShowing() && view ? view->parentWidget() : nullptr;
}

void CPDDlg::ShowSaver(bool show, const QString& file) {
    if (show) {
        if (IsSaverShowing())
            return;
        m_footer->hide();
        PositionBrowser(m_footerBrowser, false, QRect());
        m_header->hide();
        m_display->hide();
        // Both clocks are covered and the saver is on: the tick has nothing
        // to do until the saver ends.
        m_tickTimer.stop();
        // A window of its own over this one: a web view inside this window
        // would have it composed through OpenGL for the rest of the run, a
        // dozen wake-ups a second for every clock tick after the saver.
        m_saverHost =
            new QWidget(this, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_saverHost->setWindowTitle(windowTitle());
        m_saverHost->setAttribute(Qt::WA_ShowWithoutActivating);
        m_saverHost->installEventFilter(this);
        PositionBrowser(m_saverBrowser, true, m_rcSaver);
        m_saverBrowser.Navigate(file);
        return;
    }
    if (!IsSaverShowing())
        return;
    // The view, its page and its renderer go now; the next saver makes them
    // again. The engine's own part stays loaded in this process.
    m_saverBrowser.Destroy();
    m_saverHost->hide();
    m_saverHost->deleteLater();
    m_saverHost = nullptr;
    SetupFooter();
    m_header->show();
    if (m_pPD && m_pPD->GetProperties().IsHideHeader())
        m_header->hide();
    m_display->show();
    // The emulation's clock shows the time at once, as the footer's does.
    if (m_pPD)
        m_pPD->OnClockTick();
    m_tickTimer.start();
    update();
}

void CPDDlg::CheckSaver() {
    if (!m_pPD || !m_pPD->GetProperties().IsSaverEnabled() || IsSaverShowing())
        return;
    const qint64 ms = m_lastInput.msecsTo(QDateTime::currentDateTime());
    const qint64 idle = (ms + (ms >= 0 ? 500 : -500)) / 1000;
    const int limit = m_pPD->GetProperties().GetSaverSeconds();
    if (limit > 0 && idle > limit)
        ShowSaver(true, m_pPD->GetProperties().GetSaverFile());
}

void CPDDlg::ShowPointer(bool show) {
    if (show && !m_bPointerVisible) {
        QGuiApplication::restoreOverrideCursor();
        m_bPointerVisible = true;
    } else if (!show && m_bPointerVisible) {
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
        m_bPointerVisible = false;
    }
}

void CPDDlg::HoldPointer() {
    m_pointerTimer.stop();
    ShowPointer(true);
}

void CPDDlg::RestartPointerTimer() {
    m_pointerTimer.stop();
    if (m_bPointerAlwaysHidden)
        ShowPointer(false);
    else if (m_pPD && m_pPD->GetProperties().IsHidePointer())
        m_pointerTimer.start(PointerDelayMs(m_pPD->GetProperties().GetHidePointerSeconds()));
}

int CPDDlg::PointerDelayMs(int seconds) {
    const std::int64_t ms = std::int64_t{std::max(0, seconds)} * 1000;
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}
