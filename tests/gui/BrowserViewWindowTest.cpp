// The operator's window with the browser view's addresses: opened from the
// menu, its code scanned off a screenshot as a tablet's camera would, and what
// it says while the web server is off.

#include "CBrowserViewDlg.h"
#include "CConfiguration.h"
#include "CHyperLink.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CProgram.h"
#include "CTrayNot.h"
#include "GuiWait.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// On a scaled screen the shots get names of their own.
QString ShotPath(QString name) {
    // For example, at a ratio of 1.5 browser-view.png becomes browser-view-x1.5.png, so runs at
    // different scales do not overwrite each other's pictures.
    const qreal ratio = qApp->devicePixelRatio();
    if (ratio > 1)
        name.replace(".png", QStringLiteral("-x%1.png").arg(ratio));
    return QCoreApplication::applicationDirPath() + "/" + name;
}

// Takes the pixels from the screen itself, not from a widget's own rendering, so anything lying
// over the window is in the picture too. The area is given in device-independent units; on a
// scaled screen the image has more pixels than the area has units.
QImage GrabScreen(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// What a scanner reads off the picture: the code's text, or nothing.
QString Scan(const QString& picture) {
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (zbarimg.isEmpty()) {
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and an empty text returned. Without the record, a test that expects no code would pass
        // on a machine that has no scanner.
        ADD_FAILURE() << "zbarimg is missing (Debian's zbar-tools, in scripts/install-deps)";
        return {};
    }
    QProcess scan;
    scan.start(zbarimg, {"--quiet", "--raw", picture});
    if (!scan.waitForFinished(30000))
        return {};
    // The scanner ends its output with a newline, which has to go before the text is compared with
    // an address.
    return QString::fromUtf8(scan.readAllStandardOutput()).trimmed();
}

// Gives each test a running program of its own, with its settings in a temporary folder, so that
// neither the user's settings nor another test's show through.
class BrowserViewWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The override holds for the whole process, so the one found here is kept and put back in
        // TearDown().
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe is closed again below, before the
        // program starts, so that the program can listen there.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        CPDProperties props;
        props.SetPort(probe.serverPort());
        probe.close();
        props.SetFooterMode(0);
        // Saved after the path is overridden, so it lands in the temporary folder, and before the
        // program is made, so the program can find it.
        ASSERT_TRUE(props.Save());
        m_program = std::make_unique<CProgram>();
        m_window = &m_program->Window();
        m_program->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
    }
    void TearDown() override {
        // The program goes first, while the settings path still names the test's folder; the
        // window pointer would dangle after that.
        m_program.reset();
        m_window = nullptr;
        CConfiguration::SetPathOverride(m_previous);
    }

    // The item as the operator picks it from the menu, and the window it opens.
    CBrowserViewDlg* OpenFromMenu() {
        QAction* item = nullptr;
        const QList<QAction*> actions = m_window->GetTray()->GetMenu()->actions();
        // Starts at 1 because each item is checked together with the one before it: the item
        // counts only when it stands directly after Input Monitor.
        for (qsizetype i = 1; i < actions.size(); ++i)
            if (actions[i]->text() == "&Browser View..." &&
                actions[i - 1]->text() == "&Input Monitor...")
                item = actions[i];
        if (!item) {
            ADD_FAILURE() << "no Browser View... right after Input Monitor... in the menu";
            return nullptr;
        }
        item->trigger();
        CBrowserViewDlg* dialog = nullptr;
        // Visible alone is not enough for a screenshot: the window system must have exposed the
        // window as well. The result of the wait is not used here; the return below decides.
        WaitFor([&] {
            dialog = m_program->OperatorWindows().GetBrowserView();
            return dialog && dialog->isVisible() && dialog->windowHandle() &&
                   dialog->windowHandle()->isExposed();
        });
        // A condition that never holds turns WaitFor() into a plain pause of 300 ms in which
        // events still run, so painting can settle before the screen is grabbed.
        WaitFor([] { return false; }, 300);
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    QTemporaryDir m_dir;
    QString m_previous;
    std::unique_ptr<CProgram> m_program;
    // Points into m_program and is good only while that lives.
    CPDDlg* m_window = nullptr;
};

// Each way the server may listen: the window lists the addresses in order as
// links, and its code, drawn crisp on the screen, scans to the first.
TEST_F(BrowserViewWindow, MenuItemListsTheAddressesAndTheCodeScansToTheFirst) {
    struct Case {
        const char* shot;
        int port;
        bool https;
        QHostAddress listen;
    };
    const QList<Case> cases = {
        {"browser-view.png", 8080, false, QHostAddress(QHostAddress::Any)},
        {"browser-view-https.png", 443, true, QHostAddress("127.0.0.1")},
        {"browser-view-ipv6.png", 8443, false, QHostAddress("::1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        // Set before the window is opened, so that OpenFromMenu() shows it with this case's
        // addresses from the start.
        m_program->OperatorWindows().SetBrowserViewInfo(c.port, c.https, c.listen);
        CBrowserViewDlg* dialog = OpenFromMenu();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Browser View");
        EXPECT_TRUE(m_window->IsPointerVisible());

        // Worked out from this machine's own addresses, so the test holds whichever ones the host
        // has.
        const QStringList expected = CBrowserViewDlg::ViewAddresses(
            c.port, c.https, c.listen, CBrowserViewDlg::MachineAddresses());
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(dialog->Addresses(), expected);
        QStringList shown;
        for (const CHyperLink* link : dialog->Links()) {
            EXPECT_TRUE(link->isVisible());
            EXPECT_EQ(link->GetTarget(), link->text());
            shown << link->text();
        }
        EXPECT_EQ(shown, expected);
        EXPECT_FALSE(dialog->OffNote()->isVisible());
        EXPECT_EQ(dialog->findChild<QLabel*>("trustNote")->isVisible(), c.https);
        // Loopback alone is no address for a tablet, and the window says so.
        const bool onlyHere = std::all_of(expected.begin(), expected.end(), [](const QString& a) {
            // An IPv6 address stands in brackets in a link, hence [::1]. The first case listens
            // everywhere, so its outcome depends on whether the machine has an address besides
            // loopback.
            return a.contains("127.0.0.1") || a.contains("[::1]");
        });
        EXPECT_EQ(dialog->findChild<QLabel*>("intro")->text().startsWith("Only a browser on this"),
                  onlyHere);

        // Nothing covers anything else, and nothing is cut off.
        QList<QWidget*> parts;
        // Direct children only: a nested widget lies inside its parent and would count as covering
        // it.
        for (QWidget* part : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisible())
                parts << part;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(dialog->rect().contains(parts[i]->geometry()))
                << parts[i]->objectName().toStdString() << " is cut off";
            // Starting after i compares each pair once and no part with itself.
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry()))
                    << parts[i]->objectName().toStdString() << " covers "
                    << parts[j]->objectName().toStdString();
        }

        // On the screen, inside the available area, over the customer window.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The frame geometry includes the title bar and borders, which must fit on the screen too.
        EXPECT_TRUE(area.contains(dialog->frameGeometry())) << "the window is cut off";
        EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        const QRect frame = dialog->frameGeometry();
        const QImage shot = GrabScreen(frame);
        ASSERT_TRUE(shot.save(ShotPath(c.shot)));
        // Scans the whole window as it was on the screen, so the code must be readable among
        // everything around it.
        EXPECT_EQ(Scan(ShotPath(c.shot)), expected.first());

        // Crisp: only black and white where the code is, each module whole.
        QLabel* code = dialog->Code();
        ASSERT_TRUE(code->isVisible());
        // In layout units, as the label's own size is: at a ratio of 2, a pixmap 200 pixels wide
        // takes up 100.
        const QSize drawn = code->pixmap().deviceIndependentSize().toSize();
        // expandedTo() takes the larger width and the larger height, so the result equals the
        // label's size only if the code fits both ways. In a label of 120x120, a code of 130x100
        // gives 130x120, and the check fails.
        EXPECT_TRUE(code->contentsRect().size().expandedTo(drawn) == code->contentsRect().size())
            << "the code is cut: " << drawn.width() << "x" << drawn.height() << " in "
            << code->contentsRect().width() << "x" << code->contentsRect().height();
        // Works out where a centred pixmap lies in the label, so that only the code's own pixels
        // are grabbed and no background around it.
        const QRect inLabel =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, drawn, code->contentsRect());
        const QImage pixels =
            GrabScreen(QRect(code->mapToGlobal(inLabel.topLeft()), inLabel.size()));
        int other = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                // The mask drops the alpha byte, so opaque black compares as 0 and opaque white as
                // 0xFFFFFF.
                const QRgb p = pixels.pixel(x, y) & 0xFFFFFF;
                other += p != 0 && p != 0xFFFFFF;
            }
        EXPECT_EQ(other, 0) << "the code is blurred or covered";
        // Drawn at a scale of 1, the code's width is its number of modules. With 33 modules a
        // width of 132 is 4 pixels each, while 130 would leave a remainder of 31.
        const int modules = CBrowserViewDlg::QrCode(expected.first(), 1).width();
        EXPECT_EQ(code->pixmap().width() % modules, 0) << "modules of part pixels";
        EXPECT_GE(code->pixmap().width() / modules, 2);

        // The item again raises the same window; Close ends it.
        m_window->GetTray()->GetMenu()->actions()[3]->trigger();
        WaitFor([] { return false; }, 200);
        EXPECT_EQ(m_program->OperatorWindows().GetBrowserView(), dialog);
        // The guard turns null when the dialog is deleted, so the wait below sees it gone and not
        // merely hidden. The plain pointer must not be used after that.
        QPointer<CBrowserViewDlg> guard(dialog);
        dialog->findChild<QPushButton*>("close")->click();
        EXPECT_TRUE(WaitFor([&] { return guard.isNull(); })) << "Close left the window";
    }
}

// Off, the window says how to turn the server on; once the server listens,
// the open window shows its address at once.
TEST_F(BrowserViewWindow, OffSaysHowToTurnItOnAndFollowsTheServer) {
    CBrowserViewDlg* dialog = OpenFromMenu();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->Addresses().isEmpty());
    EXPECT_TRUE(dialog->Links().isEmpty());
    EXPECT_FALSE(dialog->Code()->isVisible());
    ASSERT_TRUE(dialog->OffNote()->isVisible());
    const QString text = dialog->OffNote()->text();
    EXPECT_TRUE(text.contains("web server is off")) << text.toStdString();
    EXPECT_TRUE(text.contains("web port in the Connections dialog")) << text.toStdString();
    EXPECT_TRUE(text.contains("--web-port PORT")) << text.toStdString();
    EXPECT_TRUE(dialog->rect().contains(dialog->OffNote()->geometry())) << "the note is cut off";
    ASSERT_TRUE(GrabScreen(dialog->frameGeometry()).save(ShotPath("browser-view-off.png")));
    // The scanner has been shown to work only if it is installed; Scan() fails the test otherwise,
    // so an empty text here means that no code was found.
    EXPECT_EQ(Scan(ShotPath("browser-view-off.png")), "");

    m_program->OperatorWindows().SetBrowserViewInfo(8080, false, QHostAddress("127.0.0.1"));
    // The same dialog must still be there: the news changes the open window and does not replace
    // it.
    ASSERT_EQ(m_program->OperatorWindows().GetBrowserView(), dialog);
    EXPECT_EQ(dialog->Addresses(), QStringList{"http://127.0.0.1:8080/"});
    EXPECT_FALSE(dialog->OffNote()->isVisible());
    EXPECT_TRUE(dialog->Code()->isVisible());

    // Port 0 stands for a server that is off, so the open window goes back to the note.
    m_program->OperatorWindows().SetBrowserViewInfo(0, false, QHostAddress());
    EXPECT_TRUE(dialog->Addresses().isEmpty());
    EXPECT_TRUE(dialog->OffNote()->isVisible());
    EXPECT_FALSE(dialog->Code()->isVisible());
}

} // namespace
