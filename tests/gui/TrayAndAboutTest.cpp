/*
 * Drives the tray icon, its menu, the About box, the hyperlink and the colour swatch with Qt
 * events, then checks the callbacks that ran and the pixels that were drawn. Tray and menu tests
 * hand the callbacks of a Recorder to CTrayNot, send mouse or key events, let the event loop run
 * and compare the recorded names in order. The Tray fixture starts a trayer process if the X
 * server has no notification area, and skips its tests if none turns up. Pointer position, window
 * icon, configuration path and the handler for file URLs are process-wide, so tests that change
 * them reset them at their end.
 */
#include "CAboutDlg.h"
#include "CColorStaticST.h"
#include "CConfiguration.h"
#include "CHyperLink.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CProgram.h"
#include "CTrayNot.h"
#include "GuiWait.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the event loop at least once, however late this thread is scheduled.
void Settle(int ms = 200) {
    // processEvents returns early when nothing is pending, so the loop repeats until ms have
    // passed. The 20 limits one pass, so a stream of events cannot hold the loop much beyond ms.
    // Tests use this before checking that something did not happen.
    QElapsedTimer timer;
    timer.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (timer.elapsed() < ms);
}

// The icons as built into the program, or from the source tree when the
// program was built without them.
QString IconPath(const QString& name) {
    // A path that begins with ":/" names Qt's built-in resources, so this asks whether the icon
    // was compiled in.
    if (QFileInfo::exists(":/" + name))
        return ":/" + name;
    // __FILE__ is this source's path as given to the compiler. From its folder the icons are two
    // levels up, so "tray.png" becomes tests/gui/../../resources/tray.png.
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath("../../resources/" + name);
}

// Puts the pictures next to the test executable, whatever the working directory is.
QString ShotPath(const QString& name) {
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// The glowing characters all three icons draw.
bool IsGlow(const QColor& c) {
    // The three bounds are exclusive and must hold together: (0, 200, 200) counts, white fails on
    // its red of 255, and a dark grey such as (64, 64, 72) fails on green.
    return c.green() > 170 && c.blue() > 140 && c.red() < 120;
}

// Each match adds 1, as the bool converts to 0 or 1. A null image has no rows and gives 0, so a
// wait for more than a few pixels goes on until a grab delivers something.
int CountPixels(const QImage& image, const std::function<bool(const QColor&)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += match(image.pixelColor(x, y));
    return count;
}

// Window id 0 stands for the screen itself, so the picture includes what other processes have
// drawn there, such as the notification area.
QImage GrabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Uses sendEvent, so the widget has handled the event by the time this returns. The real pointer
// does not move; tests that need hovering use QCursor::setPos instead.
void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, const QPoint& local) {
    const QPointF global = widget->mapToGlobal(QPointF(local));
    // Qt reports the buttons held after the event, so a release carries none, while a press or
    // double click includes its own button.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(local), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Keeps the names of the callbacks in the order they ran. The lambdas hold this, so a Recorder
// must stay in place and outlive the menu or tray that uses them; the tests declare it first for
// that reason.
struct Recorder {
    std::vector<std::string> calls;

    CTrayNot::Commands Commands() {
        // The braces fill the struct by position, so this order must follow the members of
        // CTrayNot::Commands. It is not the menu's order: exit is third here but last in the menu.
        return {[this] { calls.push_back("setting"); },    [this] { calls.push_back("about"); },
                [this] { calls.push_back("exit"); },       [this] { calls.push_back("before"); },
                [this] { calls.push_back("after"); },      [this] { calls.push_back("monitor"); },
                [this] { calls.push_back("browserView"); }};
    }
};

using Calls = std::vector<std::string>;

// Shared by the tray's menu, the window's menu and the menu built directly. The size check ends
// this helper before an index could run past the list, but the calling test carries on.
void ExpectTrayMenu(const QMenu& menu) {
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), "&Setting");
    EXPECT_EQ(actions[1]->text(), "&About...");
    EXPECT_EQ(actions[2]->text(), "&Input Monitor...");
    EXPECT_EQ(actions[3]->text(), "&Browser View...");
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), "&Exit");
    // Every item has its own key.
    std::set<QChar> keys;
    // The key is the letter after the ampersand, so "&Input Monitor..." gives i. Lower case makes
    // S and s clash, and insert reports false in second when the letter is already taken.
    for (const QAction* action : actions) {
        if (action->isSeparator())
            continue;
        const qsizetype amp = action->text().indexOf(u'&');
        ASSERT_GE(amp, 0) << action->text().toStdString() << " has no accelerator";
        EXPECT_TRUE(keys.insert(action->text().at(amp + 1).toLower()).second)
            << action->text().toStdString() << " shares its accelerator";
    }
    // The default item is the command that a double click on the icon runs as well.
    EXPECT_EQ(menu.defaultAction(), actions[0]);
    EXPECT_TRUE(actions[0]->font().bold());
    EXPECT_FALSE(actions[1]->font().bold());
    EXPECT_FALSE(actions[5]->font().bold());
}

// A notification area in the test's X server, for as long as the suite runs.
class Tray : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. It leaves s_trayer null if a notification area
    // already exists or trayer is not installed; SetUp then decides for each test whether it can
    // run.
    static void SetUpTestSuite() {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            return;
        const QString trayer = QStandardPaths::findExecutable("trayer");
        if (trayer.isEmpty())
            return;
        s_trayer = new QProcess;
        s_trayer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The bottom edge matters: the window test waits until the icon lies in the lower half of
        // the screen.
        s_trayer->start(trayer, {"--edge", "bottom", "--align", "right", "--widthtype", "request",
                                 "--height", "32", "--transparent", "false", "--tint", "0x404048",
                                 "--SetDockType", "true"});
        s_trayer->waitForStarted();
        // A started process is not yet a notification area, so the wait is for Qt to see one. The
        // result is not needed here because SetUp asks again.
        WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
    }

    static void TearDownTestSuite() {
        // Null means this suite started no trayer, and an area that was already there is left
        // alone.
        if (!s_trayer)
            return;
        s_trayer->terminate();
        // trayer gets three seconds to end by itself before it is killed. The second wait lets the
        // process finish before its QProcess is deleted, since deleting one that still runs kills
        // it with a warning.
        if (!s_trayer->waitForFinished(3000))
            s_trayer->kill();
        s_trayer->waitForFinished(3000);
        delete s_trayer;
        s_trayer = nullptr;
    }

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without a
        // notification area reports skipped tests, not failed ones.
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            GTEST_SKIP() << "no notification area in this X server (is trayer installed?)";
    }

    // The X11 tray's own window for the icon: the place a person clicks.
    static QWidget* IconWindow() {
        // The class is private to Qt and has no public header, so it is recognised by its
        // meta-object name. The result is null until the icon's window is visible, which is why
        // the caller polls.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 &&
                widget->isVisible())
                return widget;
        return nullptr;
    }

    // Owned by the suite, not by a single test: set in SetUpTestSuite, deleted and cleared in
    // TearDownTestSuite.
    static QProcess* s_trayer;
};

QProcess* Tray::s_trayer = nullptr;

TEST_F(Tray, IconAppearsWithItsTipAndGoesAwayAtTheEnd) {
    Recorder recorder;
    // Held by pointer so that the icon can be ended in mid-test while recorder and where live on.
    auto tray =
        std::make_unique<CTrayNot>("VNT TVR", QIcon(IconPath("tray.png")), recorder.Commands());
    EXPECT_TRUE(tray->GetIcon().isVisible());
    EXPECT_EQ(tray->GetIcon().toolTip(), "VNT TVR");

    QRect where;
    ASSERT_TRUE(WaitFor([&] {
        where = tray->GetIcon().geometry();
        // A size alone does not show that the icon was drawn, so more than ten glowing pixels must
        // be on the screen too. where keeps the last geometry and is used again after the icon has
        // gone.
        return where.width() > 4 && CountPixels(GrabScreen(where), IsGlow) > 10;
    })) << "the icon never showed in the notification area";
    // Takes the full screen width with 8 pixels above and below the icon: for an icon at 736 with
    // height 32 the strip starts at 728 and is 48 high.
    const QRect strip(0, where.top() - 8, QGuiApplication::primaryScreen()->size().width(),
                      where.height() + 16);
    GrabScreen(strip).save(ShotPath("tray-icon.png"));

    // Resting the pointer on the icon shows the tip.
    QCursor::setPos(where.center());
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible() && QToolTip::text() == "VNT TVR"; }))
        << "tip shown: " << QToolTip::text().toStdString();
    // The pointer leaves and the tip is hidden, because a tip still open could cover the place
    // that is grabbed next.
    QCursor::setPos(5, 5);
    QToolTip::hideText();

    // Destroying the owner has to take the icon off the screen, so its old place must hold no
    // glowing pixel at all. Hovering and ending must not have run a command either.
    tray.reset();
    EXPECT_TRUE(WaitFor([&] { return CountPixels(GrabScreen(where), IsGlow) == 0; }))
        << "the icon stayed after its owner ended";
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Tray, SingleClickDoesNothingDoubleClickOpensSettingsRightClickShowsTheMenu) {
    Recorder recorder;
    CTrayNot tray("VNT TVR", QIcon(IconPath("tray.png")), recorder.Commands());
    QWidget* icon = nullptr;
    // The assignment inside the condition is intended: the window that ends the wait is the one
    // left in icon.
    ASSERT_TRUE(WaitFor([&] { return (icon = IconWindow()) != nullptr; }));
    const QPoint centre = icon->rect().center();

    SendMouse(icon, QEvent::MouseButtonPress, Qt::LeftButton, centre);
    SendMouse(icon, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
    // Gives a command that was only queued time to run, so the empty list means that a single
    // click has no command.
    Settle();
    EXPECT_EQ(recorder.calls, Calls{});
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // This is the order in which Qt delivers a double click: the second press arrives as
    // MouseButtonDblClick, and a release follows it.
    SendMouse(icon, QEvent::MouseButtonPress, Qt::LeftButton, centre);
    SendMouse(icon, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
    SendMouse(icon, QEvent::MouseButtonDblClick, Qt::LeftButton, centre);
    SendMouse(icon, QEvent::MouseButtonRelease, Qt::LeftButton, centre);
    EXPECT_TRUE(WaitFor([&] { return !recorder.calls.empty(); }));
    // The wait ends with the first call; the extra time would bring out a second one, and exactly
    // one is expected.
    Settle();
    EXPECT_EQ(recorder.calls, Calls{"setting"});
    recorder.calls.clear();

    // The right button brings up the menu; Escape closes it with no command.
    SendMouse(icon, QEvent::MouseButtonPress, Qt::RightButton, centre);
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_EQ(QApplication::activePopupWidget(), tray.GetMenu());
    ExpectTrayMenu(*tray.GetMenu());
    // While the menu is open only "before" has run. "after" must not come until the menu has
    // closed, which the last check confirms.
    EXPECT_EQ(recorder.calls, Calls{"before"});
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the menu, so it does not depend on which window has the keyboard focus.
    QApplication::sendEvent(tray.GetMenu(), &escape);
    EXPECT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    Settle();
    EXPECT_EQ(recorder.calls, (Calls{"before", "after"}));
}

// On one monitor the customer window lies over the notification area and its
// icon; the window itself then offers the menu on a right click. Moved off
// the icon, it offers none, so the customer's side stays without a menu.
TEST_F(Tray, WindowOffersTheMenuWhereItCoversTheNotificationArea) {
    // The settings go to a temporary Setting.ini, and the earlier path override is put back at the
    // end.
    QTemporaryDir dir;
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(dir.filePath("Setting.ini"));
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe is closed again before the program
    // starts, so the number is no longer taken when the program gets it from the saved settings.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    CPDProperties props;
    props.SetPort(probe.serverPort());
    probe.close();
    props.SetFooterMode(0);
    ASSERT_TRUE(props.Save());
    {
        // The inner block ends the program before the configuration path is put back.
        CProgram program;
        CPDDlg& window = program.Window();
        program.Start();
        // Docked in the notification area at the bottom edge, not only made.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The tray may not exist yet, hence the null check. Width and position together tell a
        // docked icon from one that has been made but not placed.
        ASSERT_TRUE(WaitFor([&] {
            const QRect icon = window.GetTray() ? window.GetTray()->GetIcon().geometry() : QRect();
            return window.isVisible() && icon.width() > 4 && icon.top() > screen.height() / 2;
        }));
        const QRect icon = window.GetTray()->GetIcon().geometry();
        // The rest of the test depends on this: the window must cover the centre of the icon.
        ASSERT_TRUE(window.frameGeometry().contains(icon.center()));

        // A right click in the window, as a person gives it: the menu opens
        // there; it is looked at and closed with Escape.
        auto rightClick = [&](const QPoint& local) {
            bool shown = false;
            // Started before the click, because an open menu may run its own event loop inside
            // sendEvent, and the timer then fires in it. The timer refers to locals, so
            // Settle(500) must outlast its 300 ms, also when no menu opens.
            QTimer::singleShot(300, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // Without a menu shown stays false, which is the answer the second click expects.
                if (!menu)
                    return;
                shown = true;
                ExpectTrayMenu(*menu);
                GrabScreen(QGuiApplication::primaryScreen()->geometry())
                    .save(ShotPath("menu-over-tray.png"));
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(menu, &escape);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, local, window.mapToGlobal(local));
            QApplication::sendEvent(&window, &event);
            Settle(500);
            return shown;
        };
        EXPECT_TRUE(window.OffersMenu());
        EXPECT_TRUE(rightClick(QPoint(100, 100)))
            << "no menu on a right click over the notification area";

        // Shrinks the window to the upper left quarter: on a 1024 by 768 screen it then covers 512
        // by 384, away from the icon's remembered place in the lower half.
        window.setGeometry(screen.x(), screen.y(), screen.width() / 2, screen.height() / 2);
        ASSERT_TRUE(WaitFor([&] { return !window.frameGeometry().contains(icon.center()); }));
        EXPECT_FALSE(window.OffersMenu());
        EXPECT_FALSE(rightClick(QPoint(100, 100)));
    }
    CConfiguration::SetPathOverride(previous);
}

// Where no notification area exists the main window shows the same menu on a
// right click; this runs with or without one.
TEST(TrayMenu, PopupRunsTheChosenCommandAfterTheMenuHasClosed) {
    QWidget owner;
    Recorder recorder;
    std::unique_ptr<QMenu> built = CTrayNot::BuildMenu(recorder.Commands(), &owner);
    ExpectTrayMenu(*built);

    QImage shot;
    bool sawMenu = false;
    // Both timers must be running before PopupMenu, which comes back only after the menu has
    // closed; they fire while it is open.
    QTimer::singleShot(300, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        sawMenu = true;
        ExpectTrayMenu(*menu);
        EXPECT_EQ(recorder.calls, Calls{"before"});
        // The picture is taken now because the key below closes the menu. It is saved after the
        // checks.
        shot = menu->grab().toImage();
        // The menu's mnemonic, as a person would press it.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier, "e");
        QApplication::sendEvent(menu, &key);
    });
    // If the key does not close the menu, this does after five seconds, so the test fails on its
    // checks and does not hang.
    QTimer::singleShot(5000, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    CTrayNot::PopupMenu(recorder.Commands(), QPoint(200, 200), &owner);
    ASSERT_TRUE(sawMenu);
    // The command waits for the event loop: the menu is gone when it runs.
    EXPECT_EQ(recorder.calls, (Calls{"before", "after"}));
    Settle();
    EXPECT_EQ(recorder.calls, (Calls{"before", "after", "exit"}));
    shot.save(ShotPath("tray-menu.png"));

    // The other four commands, from the built menu.
    recorder.calls.clear();
    // Index 4 is the separator and 5 is Exit, which ran above. Triggered commands wait for the
    // event loop too, so the list stays empty until Settle. There is no "before" or "after", since
    // no menu is shown.
    built->actions()[0]->trigger();
    built->actions()[1]->trigger();
    built->actions()[2]->trigger();
    built->actions()[3]->trigger();
    EXPECT_EQ(recorder.calls, Calls{});
    Settle(50);
    EXPECT_EQ(recorder.calls, (Calls{"setting", "about", "monitor", "browserView"}));
}

class About : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands in for the program's icon until it is built in.
        QApplication::setWindowIcon(QIcon(IconPath("tavero.png")));
    }
    void TearDown() override {
        // The empty icon undoes SetUp. The pointer goes to a corner away from the test windows at
        // (100, 100), so the next link does not start out hovered.
        QApplication::setWindowIcon(QIcon());
        QCursor::setPos(5, 5);
    }
};

TEST_F(About, CaptionTextsLinkAndPlaceOnTheScreen) {
    CAboutDlg dialog;
    dialog.show();
    // show() returns before the window system has put the window up, and windowHandle() is null
    // until a native window exists. Grabbing the screen needs an exposed window.
    ASSERT_TRUE(
        WaitFor([&] { return dialog.windowHandle() && dialog.windowHandle()->isExposed(); }));
    Settle();

    EXPECT_EQ(dialog.windowTitle(), "About Tavero");
    QStringList texts;
    // Hidden labels, labels without text and the link itself are left out, so exactly the two
    // plain text lines remain.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty() && label != dialog.GetLink())
            texts << label->text();
    EXPECT_TRUE(texts.contains("Vantrel Tavero Utility")) << texts.join('|').toStdString();
    EXPECT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.filter("Vantrel").size() == 2) << texts.join('|').toStdString();

    const CHyperLink* link = dialog.GetLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Tavero documentation");
    // The project's own README: beside the program, or above the build folder.
    const QFileInfo target(link->GetTarget());
    EXPECT_EQ(target.fileName(), "README.md");
    EXPECT_TRUE(target.exists()) << link->GetTarget().toStdString();
    EXPECT_EQ(link->toolTip(), link->GetTarget());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->TextColor(), QColor(0, 0, 238));
    EXPECT_TRUE(dialog.rect().contains(link->geometry())) << "the link is cut off";

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = dialog.frameGeometry();
    // QRect::right() is the last column inside, so 1 is added to get the edge past it. On a 1024
    // by 768 screen the frame must end at 1019 and 668, which puts a 300 by 200 frame at (719,
    // 468).
    EXPECT_EQ(frame.topLeft(), CAboutDlg::PlaceAt({screen.left(), screen.top(), screen.right() + 1,
                                                   screen.bottom() + 1},
                                                  frame.width(), frame.height()));
    EXPECT_EQ(frame.right() + 1, screen.right() + 1 - 5);
    EXPECT_EQ(frame.bottom() + 1, screen.bottom() + 1 - 100);

    const QImage shot = GrabScreen(frame);
    shot.save(ShotPath("about-box.png"));
    EXPECT_GT(CountPixels(shot, IsGlow), 20) << "the program's icon is missing";
    // Only pixels of exactly the link colour count. The blended edges of smoothed letters do not,
    // so the limit is low.
    EXPECT_GT(CountPixels(shot, [](const QColor& c) { return c == QColor(0, 0, 238); }), 10)
        << "the link is not drawn in the link colour";

    // OK closes the box.
    auto* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    // click() runs the connected slots before it returns, so the result can be read at once.
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Compares for equality with no tolerance, so blended edge pixels count for neither colour.
int CountColor(const QImage& image, const QColor& color) {
    return CountPixels(image, [&](const QColor& c) { return c == color; });
}

// The lowest row holding any pixel of the colour.
int LowestRow(const QImage& image, const QColor& color) {
    // Searches from the bottom and stops at the first hit. Rows count from the top, so a larger
    // number is lower; -1 means the colour is absent.
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                return y;
    return -1;
}

TEST_F(About, LinkTurnsRedAndUnderlinedUnderThePointer) {
    QWidget window;
    window.setGeometry(100, 100, 300, 80);
    auto* link = new CHyperLink("Tavero documentation", "/no/such/README.md", &window);
    // The first size is too small for the text on purpose. FitToText has to widen the link, and
    // the underline is later measured against that width.
    link->setGeometry(20, 20, 10, 10);
    link->FitToText();
    window.show();
    ASSERT_TRUE(
        WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    Settle();

    const QColor blue(0, 0, 238);
    const QColor red(255, 0, 0);
    // grab() renders the widget by itself, so the pointer and other windows are not in the
    // picture.
    const QImage before = link->grab().toImage();
    EXPECT_GT(CountColor(before, blue), 10);
    EXPECT_EQ(CountColor(before, red), 0);
    const int textBottom = LowestRow(before, blue);

    // Moves the real pointer. The enter event comes back through the window system, so the hover
    // state has to be waited for.
    QCursor::setPos(link->mapToGlobal(link->rect().center()));
    ASSERT_TRUE(WaitFor([&] { return link->IsMouseOver(); })) << "no hover under the pointer";
    const QImage hovered = link->grab().toImage();
    EXPECT_GT(CountColor(hovered, red), 10);
    EXPECT_EQ(CountColor(hovered, blue), 0);
    EXPECT_TRUE(link->font().underline());
    // The underline runs below the letters, across the whole text.
    const int underline = LowestRow(hovered, red);
    // The same as at least textBottom: the line may share the lowest row of the letters but not
    // lie above it.
    EXPECT_GT(underline, textBottom - 1);
    // Counts the red pixels in that one row. The feet of letters would fill only part of it, so
    // more than half the width, 66 or more of 130, shows a continuous line.
    int run = 0;
    for (int x = 0; x < hovered.width(); ++x)
        run += hovered.pixelColor(x, underline) == red;
    EXPECT_GT(run, hovered.width() / 2);

    QCursor::setPos(window.mapToGlobal(QPoint(280, 70)));
    ASSERT_TRUE(WaitFor([&] { return !link->IsMouseOver(); }));
    const QImage after = link->grab().toImage();
    EXPECT_EQ(CountColor(after, red), 0);
    EXPECT_GT(CountColor(after, blue), 10);
    EXPECT_FALSE(link->font().underline());
    // The lowest blue row is back where it was, so the underline has gone from the drawing and not
    // only from the font.
    EXPECT_EQ(LowestRow(after, blue), textBottom);
}

TEST_F(About, ClickOpensTheTargetOrOnlyBeeps) {
    QWidget window;
    window.setGeometry(100, 100, 300, 80);
    // The desktop's handler for files, here a text browser that shows them.
    QTextBrowser viewer;
    // Qt now calls setSource on viewer in this process and starts no desktop program, so the
    // opened address can be read back from it. The handler applies to the whole process and is
    // removed right after the click.
    QDesktopServices::setUrlHandler("file", &viewer, "setSource");
    const QString readme = CAboutDlg::DocumentationPath(QCoreApplication::applicationDirPath());
    auto* good = new CHyperLink("Tavero documentation", readme, &window);
    auto* bad = new CHyperLink("Gone", "/no/such/README.md", &window);
    good->setGeometry(10, 10, 200, 20);
    bad->setGeometry(10, 40, 200, 20);
    window.show();
    ASSERT_TRUE(
        WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

    // Both links append to the same list, so it shows the order of the clicks as well as their
    // outcome.
    std::vector<bool> results;
    QObject::connect(good, &CHyperLink::Clicked, [&](bool opened) { results.push_back(opened); });
    QObject::connect(bad, &CHyperLink::Clicked, [&](bool opened) { results.push_back(opened); });
    const QPoint inside(5, 5);

    SendMouse(bad, QEvent::MouseButtonPress, Qt::LeftButton, inside);
    SendMouse(bad, QEvent::MouseButtonRelease, Qt::LeftButton, inside);
    // No event loop has run since the click, so Clicked is emitted while the release is being
    // handled.
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_FALSE(bad->IsOpened());
    // A failed click leaves the link in its unvisited colour.
    EXPECT_EQ(bad->TextColor(), QColor(0, 0, 238));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a failed link must only beep";

    ASSERT_TRUE(QFileInfo::exists(readme));
    SendMouse(good, QEvent::MouseButtonPress, Qt::LeftButton, inside);
    SendMouse(good, QEvent::MouseButtonRelease, Qt::LeftButton, inside);
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(viewer.source(), QUrl::fromLocalFile(readme));
    EXPECT_TRUE(good->IsOpened());
    // After a successful opening the link keeps a visited colour; the grab below checks that it is
    // also drawn.
    EXPECT_EQ(good->TextColor(), QColor(85, 26, 139));
    Settle(50);
    EXPECT_GT(CountColor(good->grab().toImage(), QColor(85, 26, 139)), 10);

    // A press that ends outside the link is no click.
    SendMouse(bad, QEvent::MouseButtonPress, Qt::LeftButton, inside);
    // x = -20 lies left of the link's own edge. The release still goes to the link, as it does
    // when the pointer is dragged out with the button held, and the count must stay at 2.
    SendMouse(bad, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(-20, 5));
    EXPECT_EQ(results.size(), 2u);
}

TEST(AboutColorStatic, SwatchShowsItsColourAndButtonFaceForMinusOne) {
    CColorStaticST swatch;
    swatch.resize(40, 20);
    swatch.SetBackground(0x00FF8000); // red 0, green 128, blue 255
    // The lowest byte is red, the next green and the third blue, the reverse of the usual RRGGBB
    // notation.
    EXPECT_EQ(swatch.GetBackground(), 0x00FF8000u);
    EXPECT_EQ(swatch.grab().toImage().pixelColor(20, 10), QColor(0, 128, 255));

    // kButtonFace is a request, not a colour: the swatch takes the palette's button colour, and
    // GetBackground returns that colour packed. A face of (239, 239, 239) reads back as
    // 0x00EFEFEF.
    swatch.SetBackground(CColorStaticST::kButtonFace);
    const QColor face = swatch.palette().color(QPalette::Button);
    const QImage shown = swatch.grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 10), face);
    EXPECT_NE(swatch.GetBackground(), CColorStaticST::kButtonFace);
    EXPECT_EQ(swatch.GetBackground(), static_cast<std::uint32_t>(face.red()) |
                                          (static_cast<std::uint32_t>(face.green()) << 8) |
                                          (static_cast<std::uint32_t>(face.blue()) << 16));
}

} // namespace
