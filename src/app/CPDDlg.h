#pragma once

#include "CCustomerWindow.h"
#include "CMonitorList.h"
#include "CServedDisplay.h"
#include "CWebBrowser2.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class CBitmapPicture;
class CDlgSetting;
class CInputPath;
class COperatorWindowOpener;
class CPD;
class CPDProperties;
class CPDStatic;
class CTrace;
class QScreen;
class CTrayNot;

// The one window of the program: frameless and topmost over the customer
// monitor, with the header picture, the emulated display and the footer. It
// owns the emulation, runs the display's timers and offers the operator's
// menu. The bytes of every input reach it through the input path.
class CPDDlg : public QWidget, public CServedDisplay, public CCustomerWindow {
public:
    // trace and input are not owned and outlive the window.
    CPDDlg(CTrace& trace, CInputPath& input, QWidget* parent = nullptr);
    ~CPDDlg() override;

    // Whether the TCP server listens: if not, the settings dialog offers
    // its port. Set before Start.
    void SetServerListening(bool listening) { m_bServerListening = listening; }
    // Who opens the operator's windows the menu offers (not owned; none:
    // the menu items do nothing). Set before Start.
    void SetOperatorWindows(COperatorWindowOpener* opener) { m_pOperatorWindows = opener; }
    // Start-up: tray icon, monitors, emulation, placement, layout, timers, banner.
    void Start();
    // Says on standard error and in a box that does not stop the display
    // that the TCP port is taken.
    void ShowPortInUse(int port);

    void OnBytesReceived(const std::uint8_t* bytes, int count);
    void OnClientConnected();
    bool EndBanner();
    void CreateEmulation(int commandSet);
    void CreateEmulationFromSettings();
    void PlaceWindow();
    void Layout();
    void Refit();
    bool StartBanner();
    void SetHeaderPicture(const QString& path);
    void OnBlink(bool on);
    void OnExit();
    void OnSetting();
    void OnAbout();
    // Opens the input monitor, or brings it to the front.
    void OnMonitor();
    // Opens the window with the browser view's addresses, or brings it to the front.
    void OnBrowserView();
    // Whether a right click in the window opens the menu: where there is no
    // notification area, or where this window covers it.
    bool OffersMenu() const;
    // The box saying the TCP port is taken while it waits for an answer.
    QMessageBox* GetPortInUseBox() const { return m_portInUseBox; }
    void ApplySettings(const CPDProperties& props);
    CDlgSetting* GetSettingsDialog() const { return m_pSettingsDlg; }
    CTrayNot* GetTray() const { return m_pTray.get(); }

    // Header, footer, screen saver and pointer.
    void SetupFooter();
    void RefreshFooterClock();
    void PositionBrowser(CWebBrowser2& browser, bool show, const QRect& rect);
    bool IsSaverShowing() const override;
    void ShowSaver(bool show, const QString& file = QString());
    void CheckSaver();
    void ShowPointer(bool show);
    // Hides the pointer from the start, whatever the settings say: a box with
    // no desktop has nobody at its mouse. Set before Start.
    void SetPointerAlwaysHidden(bool hidden) { m_bPointerAlwaysHidden = hidden; }
    void RestartPointerTimer();
    // The pointer timer's interval for a number of seconds: none below 0, and
    // never past the longest interval a timer takes.
    static int PointerDelayMs(int seconds);
    // Whether windows are shown through a Wayland compositor, which places them.
    static bool OnWayland();
    // The screen whose area is the monitor's, or that holds its centre.
    static QScreen* ScreenShowing(const QRect& monitor);
    // The screen of the customer monitor the window is placed on.
    QScreen* CustomerScreen() const;
    bool IsPointerVisible() const { return m_bPointerVisible; }
    // The operator's windows open beside it and hold its pointer shown.
    QRect ShownArea() const override { return geometry(); }
    void HoldPointer() override;
    void ReleasePointer() override { RestartPointerTimer(); }
    CBitmapPicture* GetHeader() const { return m_header; }
    CBitmapPicture* GetFooter() const { return m_footer; }
    CWebBrowser2& GetSaverBrowser() { return m_saverBrowser; }
    CWebBrowser2& GetFooterBrowser() { return m_footerBrowser; }

    CPD* GetPD() const override { return m_pPD.get(); }
    int CurrentCommandSet() const override { return m_nCurrentCommandSet.value_or(-1); }
    std::uint64_t DroppedBytes() const override { return m_nDroppedBytes; }
    CPDStatic* GetDisplay() const override { return m_display; }
    QWidget& ShownWindow() override { return *this; }
    QWidget* ShownCover() const override;
    QWidget* ShownPage() const override;
    bool IsBannerShown() const { return m_bBannerShown; }
    const CMonitorList& GetMonitors() const { return m_monitors; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FindMonitors();
    void CreateTray();
    // The operator's menu commands, shared by the tray icon and the window.
    struct MenuCommands;
    MenuCommands Commands();
    void OnBannerTimer();
    void OnTick();

    std::unique_ptr<CPD> m_pPD;
    CTrace& m_trace;
    CInputPath& m_input;
    std::uint64_t m_nDroppedBytes = 0;
    bool m_bServerListening = false;
    COperatorWindowOpener* m_pOperatorWindows = nullptr;
    QPointer<QMessageBox> m_portInUseBox;
    CMonitorList m_monitors;
    bool m_bBannerShown = false;
    bool m_bExiting = false;
    // The command set the emulation runs; none before the first is made.
    std::optional<int> m_nCurrentCommandSet;
    QDateTime m_lastInput;
    CBitmapPicture* m_header;
    CPDStatic* m_display;
    CBitmapPicture* m_footer;
    // The screen saver's window while the saver shows, else none.
    QWidget* m_saverHost = nullptr;
    QWidget* m_footerHost;
    CWebBrowser2 m_saverBrowser;
    CWebBrowser2 m_footerBrowser;
    QRect m_rcSaver;
    QRect m_rcFooter;
    bool m_bPointerVisible = true;
    bool m_bPointerAlwaysHidden = false;
    CDlgSetting* m_pSettingsDlg = nullptr;
    std::unique_ptr<CTrayNot> m_pTray;
    QTimer m_bannerTimer;
    QTimer m_tickTimer;
    QTimer m_pointerTimer;
};
