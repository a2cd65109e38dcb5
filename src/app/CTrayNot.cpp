/*
 * Builds the tray menu and turns its entries, and a double click on the icon, into the callbacks
 * the owner supplied. The constructor and PopupMenu both go through BuildMenu, so the entries are
 * the same with or without a tray icon. Chosen commands are queued to the event loop, while the
 * callbacks around the menu are connected without a queue.
 */
#include "CTrayNot.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>

namespace {

// An entry without a callback stays in the menu and does nothing when chosen. The lambda holds its
// own copy of the function, so the caller's Commands may go away before the menu does.
void ConnectCommand(QAction* action, QObject* context, const std::function<void()>& command) {
    if (!command)
        return;
    QObject::connect(
        action, &QAction::triggered, context, [command] { command(); }, Qt::QueuedConnection);
}

} // namespace

CTrayNot::CTrayNot(const QString& tip, const QIcon& icon, Commands commands, QObject* parent)
    : QObject(parent), m_commands(std::move(commands)) {
    // Reads m_commands, not the parameter, which the initializer list has already moved from.
    m_pMenu = BuildMenu(m_commands, this);
    m_tray.setIcon(icon.isNull() ? LoadIcon(QStringLiteral(":/tray.png")) : icon);
    SetTip(tip);
    m_tray.setContextMenu(m_pMenu.get());
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(reason); });
    m_tray.show();
}

CTrayNot::~CTrayNot() {
    // The tray icon does not own its context menu, so it is taken off the screen and detached
    // before either member is destroyed.
    m_tray.hide();
    m_tray.setContextMenu(nullptr);
}

void CTrayNot::SetTip(const QString& tip) {
    const QString text = tip.isEmpty() ? QCoreApplication::applicationName() : tip;
    // Longer text is cut, not refused: of 200 characters the first 127 remain.
    m_tray.setToolTip(text.left(kMaxTipLength));
}

std::unique_ptr<QMenu> CTrayNot::BuildMenu(const Commands& commands, QObject* context,
                                           QWidget* parent) {
    if (!context)
        context = QCoreApplication::instance();
    auto menu = std::make_unique<QMenu>(parent);
    QAction* setting = menu->addAction(QStringLiteral("&Setting"));
    QAction* about = menu->addAction(QStringLiteral("&About..."));
    QAction* monitor = menu->addAction(QStringLiteral("&Input Monitor..."));
    QAction* browserView = menu->addAction(QStringLiteral("&Browser View..."));
    menu->addSeparator();
    QAction* exit = menu->addAction(QStringLiteral("&Exit"));
    // Styles differ in how they mark the default item; make sure it is bold.
    menu->setDefaultAction(setting);
    QFont bold = setting->font();
    bold.setBold(true);
    setting->setFont(bold);

    ConnectCommand(setting, context, commands.onSetting);
    ConnectCommand(about, context, commands.onAbout);
    ConnectCommand(monitor, context, commands.onMonitor);
    ConnectCommand(browserView, context, commands.onBrowserView);
    ConnectCommand(exit, context, commands.onExit);
    // An empty std::function throws when called, hence the checks here and below.
    if (commands.beforeMenu)
        QObject::connect(menu.get(), &QMenu::aboutToShow, context, commands.beforeMenu);
    if (commands.afterMenu)
        QObject::connect(menu.get(), &QMenu::aboutToHide, context, commands.afterMenu);
    return menu;
}

void CTrayNot::PopupMenu(const Commands& commands, const QPoint& globalPos, QWidget* parent) {
    const std::unique_ptr<QMenu> menu = BuildMenu(commands, parent, parent);
    // exec returns once the menu has closed, and the menu is then deleted. A command still queued
    // at that point is posted to the context, not to the action, so it survives.
    menu->exec(globalPos);
}

QIcon CTrayNot::LoadIcon(const QString& path, QStyle::StandardPixmap standIn) {
    const QPixmap pixmap(path);
    // A path that cannot be loaded gives a null pixmap. The application's window icon is tried
    // next, and standIn only after that.
    if (!pixmap.isNull())
        return QIcon(pixmap);
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    return QApplication::style()->standardIcon(standIn);
}

// The setting command is queued here as it is from the menu, so it starts after the tray's signal
// handler has returned.
void CTrayNot::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
    // A single click does nothing; the menu comes with the tray's own context
    // menu handling, so only the double click is ours.
    if (reason == QSystemTrayIcon::DoubleClick && m_commands.onSetting)
        QMetaObject::invokeMethod(this, m_commands.onSetting, Qt::QueuedConnection);
}
