/*
 * Runs the real main window inside the test process and checks its banner, settings dialog,
 * pointer and behaviour on a taken port. Each test stores its settings in a temporary Setting.ini
 * before CProgram::Start(), so the program begins from known values. Bytes go straight to the
 * window instead of through a socket, and results are read from the emulation's cells or from
 * grabbed pixels. The settings path is shared by the whole process, so a test that runs through
 * puts the earlier one back.
 */
#include "CConfiguration.h"
#include "CDlgSetting.h"
#include "CPD.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CPDStatic.h"
#include "CProgram.h"
#include "GuiWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Samples every second pixel of every second row, a quarter of the image, and wants an exact
// match. Use the result to tell some from none, not as an area.
int CountColor(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            count += image.pixelColor(x, y) == color;
    return count;
}

// The running window with its settings in a file of the test's own.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = CConfiguration::GetPathOverride();
        // Has to come before Save() and before CProgram exists, or the test would write to and run
        // on the settings in use outside it.
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe is closed again so that the program
        // can bind the same number.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        CPDProperties props;
        props.SetPort(m_port);
        // Stored colours keep red in the lowest byte: 0x0000FFFF is red FF, green FF, blue 00.
        props.SetFontColor(0x0000FFFF); // yellow
        props.SetFooterMode(0);
        ASSERT_TRUE(props.Save());
        m_program = std::make_unique<CProgram>();
        m_window = &m_program->Window();
        m_program->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
    }
    void TearDown() override {
        // The program owns the window, so m_window would dangle after this; the test's settings
        // path stays in force until the program is gone.
        m_program.reset();
        m_window = nullptr;
        CConfiguration::SetPathOverride(m_previous);
    }

    void Send(const char* text) {
        m_window->OnBytesReceived(reinterpret_cast<const std::uint8_t*>(text),
                                  static_cast<int>(std::strlen(text)));
    }

    // Stores new settings as the dialog would show them, then confirms the dialog.
    void ConfirmSettings(const std::function<void(CPDProperties&)>& change) {
        CPDProperties props;
        props.Load();
        change(props);
        ASSERT_TRUE(props.Save());
        bool seen = false;
        // Armed first because OnSetting() is expected to return only when the dialog has closed:
        // the timer fires while it waits and sets the local read right after the call.
        QTimer::singleShot(200, [&] {
            if (CDlgSetting* dialog = m_window->GetSettingsDialog()) {
                seen = dialog->isVisible();
                dialog->accept();
            }
        });
        m_window->OnSetting();
        EXPECT_TRUE(seen) << "the settings dialog never showed";
    }

    QTemporaryDir m_dir;
    QString m_previous;
    quint16 m_port = 0;
    std::unique_ptr<CProgram> m_program;
    CPDDlg* m_window = nullptr;
};

// Cell 5 tells the states apart: the banner has its V there, while AB fills only cells 0 and 1, so
// a space means the banner was wiped, not just overwritten.
TEST_F(MainWindow, BannerThenFirstCommandClearsIt) {
    EXPECT_TRUE(m_window->IsBannerShown());
    EXPECT_EQ(m_window->GetPD()->GetCellText(5), "V");
    Send("AB");
    EXPECT_FALSE(m_window->IsBannerShown());
    EXPECT_EQ(m_window->GetPD()->GetCellText(0), "A");
    EXPECT_EQ(m_window->GetPD()->GetCellText(5), " ");
}

TEST_F(MainWindow, ConfirmedSettingsApplyToTheRunningDisplayAtOnce) {
    Send("HELLO");
    CPD* before = m_window->GetPD();
    const QColor yellow(255, 255, 0);
    const QColor red(255, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return CountColor(m_window->grab().toImage(), yellow) > 0; }));
    m_window->grab().save(QCoreApplication::applicationDirPath() + "/settings-before.png");

    ConfirmSettings([](CPDProperties& p) {
        p.SetRows(4);
        p.SetColumns(10);
        p.SetFontColor(0x000000FF); // red
    });
    // Same command set: the same emulation, its text kept, the new grid and colour shown.
    EXPECT_EQ(m_window->GetPD(), before);
    EXPECT_EQ(before->GetRows(), 4);
    EXPECT_EQ(before->GetColumns(), 10);
    // 4 rows of 10 columns are 40 cells, numbered 0 to 39.
    EXPECT_EQ(before->GetLastCellIndex(), 39);
    EXPECT_EQ(before->GetCellText(0), "H");
    EXPECT_TRUE(WaitFor([&] {
        const QImage shot = m_window->grab().toImage();
        return CountColor(shot, red) > 0 && CountColor(shot, yellow) == 0;
    }));
    m_window->grab().save(QCoreApplication::applicationDirPath() + "/settings-after.png");

    // Another command set: a new, blank emulation.
    ConfirmSettings([](CPDProperties& p) { p.SetCommandSetNumber(2); });
    EXPECT_NE(m_window->GetPD(), nullptr);
    // Cell 0 held H until now; a new emulation gives empty text, not the space that wiping the
    // banner leaves.
    EXPECT_EQ(m_window->GetPD()->GetCellText(0), "");
}

TEST_F(MainWindow, CancelledSettingsChangeNothing) {
    CPD* before = m_window->GetPD();
    QTimer::singleShot(200, [&] {
        if (CDlgSetting* dialog = m_window->GetSettingsDialog())
            dialog->reject();
    });
    m_window->OnSetting();
    EXPECT_EQ(m_window->GetPD(), before);
    EXPECT_EQ(before->GetColumns(), 20);
}

// Qt stacks override cursors and returns null only when the stack is empty, so the last check
// fails if a hide is left without its restore.
TEST_F(MainWindow, PointerHidingStaysBalanced) {
    EXPECT_TRUE(m_window->IsPointerVisible());
    m_window->ShowPointer(false);
    m_window->ShowPointer(false);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    m_window->ShowPointer(true);
    m_window->ShowPointer(true);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A box with no desktop has nobody at its mouse: the pointer is hidden from
// the start whatever the settings say, shown only while a box waits for an
// answer.
TEST(MainWindowKiosk, PointerHiddenFromTheStartWhateverTheSettings) {
    // Does not use the fixture, whose SetUp() has already started the program:
    // SetPointerAlwaysHidden() has to come before Start() here.
    QTemporaryDir dir;
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(dir.filePath("Setting.ini"));
    CPDProperties props;
    props.SetHidePointer(false);
    props.SetFooterMode(0);
    ASSERT_TRUE(props.Save());
    // As outside any service, whatever runs the tests.
    const QByteArray notifySocket = qgetenv("NOTIFY_SOCKET");
    qunsetenv("NOTIFY_SOCKET");
    {
        CProgram program;
        program.Window().SetPointerAlwaysHidden(true);
        program.Start();
        ASSERT_TRUE(WaitFor([&] { return program.Window().isVisible(); }));
        EXPECT_FALSE(program.Window().IsPointerVisible());
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
        program.Window().HoldPointer();
        EXPECT_TRUE(program.Window().IsPointerVisible());
        program.Window().ReleasePointer();
        EXPECT_FALSE(program.Window().IsPointerVisible());
        // Not started by a service manager: nothing is sent and no timer runs.
        EXPECT_FALSE(program.ServiceNotifier().IsActive());
        EXPECT_EQ(program.ServiceNotifier().PingIntervalMs(), 0);
    }
    // The program has been destroyed with its block and must have taken its blank cursor with it.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // qgetenv() gave a null array if the variable was unset; then there is nothing to put back.
    if (!notifySocket.isNull())
        qputenv("NOTIFY_SOCKET", notifySocket);
    CConfiguration::SetPathOverride(previous);
}

// A taken port must not keep an unattended display dark: the display shows
// and takes input while the box saying so waits, and --port listens on
// another port without changing the settings.
TEST(MainWindowPort, TakenPortShowsTheDisplayFirstAndAnotherPortServesThisRun) {
    QTemporaryDir dir;
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(dir.filePath("Setting.ini"));
    QTcpServer holder;
    // Kept open to the end of the test, so the stored port stays taken in both runs.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    CPDProperties props;
    props.SetPort(holder.serverPort());
    props.SetFooterMode(0);
    ASSERT_TRUE(props.Save());

    auto program = std::make_unique<CProgram>();
    CPDDlg* window = &program->Window();
    program->Start();
    // The box exists as soon as Start() returns, so it does not block the start; showing it takes
    // the event loop.
    ASSERT_NE(window->GetPortInUseBox(), nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return window->isVisible() && window->GetPortInUseBox()->isVisible(); }));
    EXPECT_EQ(window->GetPortInUseBox()->text(),
              QString("IP Port=%1 is used by others application, please change ip port and "
                      "restart.")
                  .arg(holder.serverPort()));
    EXPECT_TRUE(window->IsBannerShown());
    const char text[] = "OPEN";
    window->OnBytesReceived(reinterpret_cast<const std::uint8_t*>(text), 4);
    EXPECT_EQ(window->GetPD()->GetCellText(0), "O");
    EXPECT_TRUE(window->GetPortInUseBox()->isVisible());
    window->GetPortInUseBox()->grab().save(QCoreApplication::applicationDirPath() +
                                           "/port-in-use-box.png");
    window->GetPortInUseBox()->close();
    // The window drops its pointer some time after close(). Closing is no retry: the program still
    // does not listen.
    ASSERT_TRUE(WaitFor([&] { return window->GetPortInUseBox() == nullptr; }));
    EXPECT_FALSE(program->GetDataSource().IsListening());
    program.reset();

    // The same settings with another port for this run.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    program = std::make_unique<CProgram>();
    window = &program->Window();
    program->SetPortOverride(free);
    program->Start();
    EXPECT_EQ(window->GetPortInUseBox(), nullptr);
    EXPECT_EQ(program->GetDataSource().GetServerPort(), free);
    program.reset();
    // Read afresh from the file: it still names the taken port, so the override was not saved.
    CPDProperties stored;
    stored.Load();
    EXPECT_EQ(stored.GetPort(), holder.serverPort());
    CConfiguration::SetPathOverride(previous);
}

} // namespace
