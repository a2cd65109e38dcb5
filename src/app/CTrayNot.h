#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStyle>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

// The operator's way into the program: an icon in the notification area whose
// menu opens the settings, the About box, the input monitor or the browser
// view's addresses and ends the program. The icon is shown for as long as the
// object lives.
class CTrayNot : public QObject {
public:
    // What the menu and the icon ask the main window to do. Commands run from
    // the event loop once the menu has closed, never inside the menu's own
    // handling, so a command may open a modal dialog or end the program.
    struct Commands {
        std::function<void()> onSetting;
        std::function<void()> onAbout;
        std::function<void()> onExit;
        // Around the menu: called as it opens and as soon as it has closed,
        // before the chosen command runs (the main window shows a hidden
        // pointer for the menu and hides it again).
        std::function<void()> beforeMenu;
        std::function<void()> afterMenu;
        std::function<void()> onMonitor;
        std::function<void()> onBrowserView;
    };

    static constexpr int kMaxTipLength = 127;

    // An empty tip shows the application's name; a null icon shows a stand-in.
    CTrayNot(const QString& tip, const QIcon& icon, Commands commands, QObject* parent = nullptr);
    ~CTrayNot() override;

    const QSystemTrayIcon& GetIcon() const { return m_tray; }
    // An empty tip shows the application's name.
    void SetTip(const QString& tip);
    QMenu* GetMenu() const { return m_pMenu.get(); }

    // The icon's menu on its own, for a desktop without a notification area.
    // Commands are delivered while context (the application when null) lives.
    static std::unique_ptr<QMenu> BuildMenu(const Commands& commands, QObject* context,
                                            QWidget* parent = nullptr);
    // Shows that menu at a global position and returns when it has closed.
    static void PopupMenu(const Commands& commands, const QPoint& globalPos, QWidget* parent);

    // An icon of the program's resources (":/tray.png"), or the style's
    // standIn when the program was built without it.
    static QIcon LoadIcon(const QString& path,
                          QStyle::StandardPixmap standIn = QStyle::SP_ComputerIcon);

private:
    void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);

    Commands m_commands;
    std::unique_ptr<QMenu> m_pMenu;
    // Declared after the menu so that it lets go of the menu first.
    QSystemTrayIcon m_tray;
};
