// The main window with inputs beside the TCP server: what the operator is
// told when one cannot work, and that their bytes take the TCP bytes' road.

#include "../NullModem.h"
#include "CBrowserViewDlg.h"
#include "CConfiguration.h"
#include "CInputMonitor.h"
#include "CPD.h"
#include "CPDDlg.h"
#include "CPDProperties.h"
#include "CProgram.h"
#include "CServerSocket.h"
#include "CTrayNot.h"
#include "CVirtualPort.h"
#include "GuiWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sets up the settings only; each test starts the program itself through StartWindow(), after it
// has prepared the files, addresses or settings it needs.
class InputsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(m_dir.filePath("Setting.ini"));
        QTcpServer probe;
        // The system picks a free port. The probe closes when SetUp() returns, so the port is free
        // again by the time a test starts the window.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        CPDProperties props;
        props.SetPort(m_port);
        props.SetFooterMode(0);
        ASSERT_TRUE(props.Save());
    }
    void TearDown() override {
        // Does nothing if the test has already ended the program itself. Otherwise the program
        // ends while the settings path still names the test's folder.
        m_program.reset();
        m_window = nullptr;
        CConfiguration::SetPathOverride(m_previous);
    }

    void StartWindow(const CConnectionSettings& connections) {
        m_program = std::make_unique<CProgram>();
        m_window = &m_program->Window();
        // The connections have to be known before Start(), and the wait below keeps a test from
        // looking at a window that is not up yet.
        m_program->SetConnections(connections);
        m_program->Start();
        ASSERT_TRUE(WaitFor([&] { return m_window->isVisible(); }));
    }

    QString Tip() const { return m_window->GetTray()->GetIcon().toolTip(); }

    // A client of the window's TCP server, from address.
    static bool Connect(QTcpSocket& client, quint16 port,
                        const QHostAddress& address = QHostAddress::LocalHost) {
        if (address != QHostAddress(QHostAddress::LocalHost) && !client.bind(address))
            return false;
        client.connectToHost(QHostAddress::LocalHost, port);
        return client.waitForConnected(5000);
    }

    QTemporaryDir m_dir;
    QString m_previous;
    quint16 m_port = 0;
    std::unique_ptr<CProgram> m_program;
    CPDDlg* m_window = nullptr;
};

TEST_F(InputsWindow, InputsThatCannotWorkAreNamedInTheTipAndTheDisplayRunsOn) {
    // An ordinary file lies where the virtual port would go, with content that shows at the end
    // whether it was touched.
    const QString taken = m_dir.filePath("receipt.txt");
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    CConnectionSettings connections;
    connections.m_strVirtualPort = taken;
    // Only a name so far: nothing exists there until the cable is plugged in below.
    connections.m_serial.device = UniqueDevice(m_dir, "ttyUSB7");
    StartWindow(connections);

    EXPECT_EQ(m_program->GetVirtualPort(), nullptr);
    const QStringList problems = m_program->InputProblems();
    ASSERT_EQ(problems.size(), 2);
    EXPECT_EQ(problems[0], "the virtual serial port is off: " + taken +
                               " is a file, which is left untouched; remove it or choose another "
                               "path for the port");
    EXPECT_EQ(problems[1], "serial port " + connections.m_serial.device +
                               " not found; trying again every 2 seconds");
    // The tip names each problem without its advice, on a line of its own,
    // as far as a tip goes.
    const QString tip = QString("Tavero\nTCP %1\nthe virtual serial port is off: ").arg(m_port) +
                        taken + " is a file, which is left untouched\nserial port " +
                        connections.m_serial.device + " not found";
    // The paths come from a temporary folder and vary in length, so the expected text is cut at
    // the same bound as the tip.
    EXPECT_EQ(Tip(), tip.left(CTrayNot::kMaxTipLength));
    QFile file(taken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");

    // The device comes: the tip names it among what Tavero listens on.
    NullModem cable(connections.m_serial.device, UniqueDevice(m_dir, "ttyTill"));
    ASSERT_TRUE(cable.Plug());
    // Retries come every 2 seconds, so 6 seconds leave room for more than one.
    EXPECT_TRUE(WaitFor([&] { return m_program->InputProblems().size() == 1; }, 6000));
    // The device moves up to the lines on what is being listened on. The third line of the old
    // text, the virtual port's problem, is taken over and now comes after it; the serial problem
    // is gone.
    EXPECT_EQ(Tip(),
              (QString("Tavero\nTCP %1\nserial %2\n").arg(m_port).arg(connections.m_serial.device) +
               tip.section('\n', 2, 2))
                  .left(CTrayNot::kMaxTipLength));
}

// A listen address this machine does not have: the system's reason is in
// the tip, and the display runs on without the server.
TEST_F(InputsWindow, ListenAddressThatCannotBeUsedIsNamedWithItsReason) {
    CConnectionSettings connections;
    connections.m_strListenAddress = "10.123.45.67";
    StartWindow(connections);
    // The address is fixed but the port is the one found in SetUp(), so it is filled in.
    const QString problem = QString("the TCP server is off: cannot listen on 10.123.45.67 port "
                                    "%1 (the address is not available)")
                                .arg(m_port);
    EXPECT_EQ(m_program->InputProblems(), QStringList{problem});
    EXPECT_EQ(Tip(), ("Tavero\nTCP off\n" + problem).left(CTrayNot::kMaxTipLength));
}

TEST_F(InputsWindow, VirtualPortBytesReachTheDisplayAndTheLinkGoesWithTheWindow) {
    CConnectionSettings connections;
    connections.m_strVirtualPort = m_dir.filePath("pole");
    StartWindow(connections);
    ASSERT_NE(m_program->GetVirtualPort(), nullptr);
    EXPECT_EQ(
        Tip(),
        QString("Tavero\nTCP %1\nvirtual port %2").arg(m_port).arg(connections.m_strVirtualPort));

    {
        // The writer lives in a block of its own, so it has closed the port before the display is
        // looked at: the bytes must arrive even though their sender has gone.
        Writer writer(connections.m_strVirtualPort);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.Write("\x1F"
                                 "PAID"));
    }
    // 1F clears the display, so PAID starts at cell 0 and its last letter lands in cell 3. Once
    // that is there, the rest has come through as well.
    ASSERT_TRUE(WaitFor([&] { return m_window->GetPD()->GetCellText(3) == "D"; }));

    // Ended here and not left to TearDown(), because the link can be checked only after the
    // program has gone.
    m_program.reset();
    m_window = nullptr;
    // isSymLink() looks at the link itself, so it would also find one left behind that points to
    // nothing.
    EXPECT_FALSE(QFileInfo(connections.m_strVirtualPort).isSymLink());
}

TEST_F(InputsWindow, TipSaysWhatTaveroListensOnWhoIsConnectedAndHowManyWereRefused) {
    CConnectionSettings connections;
    connections.m_strAllowedClients = "127.0.0.1";
    StartWindow(connections);
    EXPECT_EQ(Tip(), QString("Tavero\nTCP %1").arg(m_port));
    QTcpSocket client;
    ASSERT_TRUE(Connect(client, m_port));
    ASSERT_TRUE(WaitFor([&] { return Tip().contains("client"); }));
    EXPECT_EQ(Tip(), QString("Tavero\nTCP %1, client 127.0.0.1").arg(m_port));

    QTcpSocket stranger;
    // The connection succeeds even for a client that is to be refused: the system completes it
    // before the program can look at the address. The refusal shows in the tip only.
    ASSERT_TRUE(Connect(stranger, m_port, QHostAddress("127.0.0.2")));
    ASSERT_TRUE(WaitFor([&] { return Tip().contains("refused"); }));
    EXPECT_EQ(Tip(), QString("Tavero\nTCP %1, client 127.0.0.1, 1 refused").arg(m_port));
    // The refused one changed nothing for the client being served.
    client.write("\x1FOK");
    EXPECT_TRUE(WaitFor([&] { return m_window->GetPD()->GetCellText(1) == "K"; }));

    client.disconnectFromHost();
    EXPECT_TRUE(WaitFor([&] { return !Tip().contains("client"); }));
}

TEST_F(InputsWindow, InputMonitorShowsTheTraceLiveAndSkipsLinesUnderAFlood) {
    StartWindow(CConnectionSettings());
    // Nothing is collected while no monitor is open; opening one turns the trace on, and closing
    // it turns the trace off again.
    EXPECT_FALSE(m_program->GetTrace().IsActive());
    m_window->OnMonitor();
    // The monitor is deleted when it is closed, and this pointer then turns null, which the end of
    // the test waits for.
    QPointer<CInputMonitor> monitor = m_program->OperatorWindows().GetMonitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(WaitFor([&] { return monitor->isVisible(); }));
    EXPECT_EQ(monitor->windowTitle(), "Input Monitor");
    EXPECT_TRUE(m_program->GetTrace().IsActive());

    QTcpSocket client;
    ASSERT_TRUE(Connect(client, m_port));
    client.write("\x1F"
                 "HELLO");
    // Compares only the end of each line, so what stands in front of the event does not matter.
    const auto shows = [&](const QString& end) {
        for (const QString& line : monitor->ShownLines())
            if (line.endsWith(end))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return shows(" 1F clear display"); }));
    ASSERT_TRUE(WaitFor([&] { return shows(" text \"HELLO\""); }));
    EXPECT_TRUE(shows(" connect"));
    EXPECT_TRUE(monitor->grab().toImage().save(QCoreApplication::applicationDirPath() +
                                               "/input-monitor.png"));

    // A flood of one-byte units: the monitor keeps up by skipping lines and
    // saying so, and the display misses nothing.
    QByteArray flood;
    // The 09 after each letter keeps the letters from joining into one run of text: 200,000 rounds
    // make 400,000 units.
    for (int i = 0; i < 200000; ++i)
        flood += "A\x09";
    // The literal is split because a hex escape takes in every hex digit that follows, and D is
    // one.
    client.write(flood + "\x1F"
                         "DONE");
    // The last letter of DONE shows that the display has worked through the whole flood, for which
    // it gets 30 seconds.
    ASSERT_TRUE(WaitFor([&] { return m_window->GetPD()->GetCellText(3) == "E"; }, 30000));
    EXPECT_GT(monitor->SkippedLines(), 0);
    ASSERT_TRUE(WaitFor([&] { return shows(" lines skipped ..."); }));
    // Once the flood is over and the monitor has caught up, every line is
    // shown again.
    ASSERT_TRUE(WaitFor([&] { return monitor->HasRoom(); }));
    client.write("\x1F"
                 "END");
    ASSERT_TRUE(WaitFor([&] { return shows(" text \"END\""); }));
    EXPECT_LE(monitor->ShownLines().size(), CInputMonitor::kKeptLines);

    // Closing it stops collecting.
    monitor->close();
    ASSERT_TRUE(WaitFor([&] { return monitor.isNull(); }));
    EXPECT_FALSE(m_program->GetTrace().IsActive());
}

// Units of a thousand bytes and floods of one-byte commands: every shown
// line is cut to its bound with a mark saying how much was cut, so the
// view's characters stay within kKeptLines lines of kLineChars each.
TEST_F(InputsWindow, InputMonitorKeepsItsCharactersBoundedUnderAFlood) {
    StartWindow(CConnectionSettings());
    m_window->OnMonitor();
    QPointer<CInputMonitor> monitor = m_program->OperatorWindows().GetMonitor();
    ASSERT_NE(monitor, nullptr);
    QTcpSocket client;
    ASSERT_TRUE(Connect(client, m_port));
    // Text runs of 1,024 bytes, each a unit of one line, between floods of
    // one-byte commands.
    QByteArray flood;
    // Each round adds 1,024 letters and 500 commands, so the flood comes to 304,800 bytes. The
    // letter changes from round to round, from A to Z and over again.
    for (int round = 0; round < 200; ++round) {
        flood += QByteArray(1024, static_cast<char>('A' + round % 26));
        for (int i = 0; i < 500; ++i)
            flood += "\x09";
    }
    client.write(flood + "\x1F"
                         "DONE");
    ASSERT_TRUE(WaitFor([&] { return m_window->GetPD()->GetCellText(3) == "E"; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return monitor->HasRoom(); }));
    // What is left of a cut line after its kept characters is the mark. A line of 100,000
    // characters is far longer than the units sent here, so its count has at least as many digits
    // as theirs and the mark serves as an upper bound.
    const QString mark =
        CInputMonitor::CutLine(QString(100000, 'x')).mid(CInputMonitor::kLineChars);
    qsizetype characters = 0;
    int cut = 0;
    const QStringList lines = monitor->ShownLines();
    for (const QString& line : lines) {
        characters += line.size();
        EXPECT_LE(line.size(), CInputMonitor::kLineChars + mark.size())
            << line.left(80).toStdString();
        cut += line.contains(" characters cut") ? 1 : 0;
    }
    // Without at least one cut line, the bounds would have been kept without the cutting being
    // tried.
    EXPECT_GT(cut, 0);
    EXPECT_LE(lines.size(), CInputMonitor::kKeptLines);
    EXPECT_LE(characters,
              qsizetype(CInputMonitor::kKeptLines) * (CInputMonitor::kLineChars + mark.size()));
    EXPECT_EQ(CInputMonitor::CutLine("short"), "short");
    // Seven characters over the bound: the first kLineChars stay, and the mark counts the seven.
    EXPECT_EQ(CInputMonitor::CutLine(QString(CInputMonitor::kLineChars + 7, 'y')),
              QString(CInputMonitor::kLineChars, 'y') + " ... 7 characters cut");
}

// The operator's windows keep the pointer shown until the last of them is
// closed; then it hides again as set.
TEST_F(InputsWindow, OperatorWindowsHoldThePointerUntilTheLastIsClosed) {
    CPDProperties props;
    // Loaded first, so that saving again keeps the port and footer mode written by SetUp().
    props.Load();
    props.SetHidePointer(true);
    props.SetHidePointerSeconds(0);
    ASSERT_TRUE(props.Save());
    StartWindow(CConnectionSettings());
    // The pointer has to be hidden before the windows open, or its showing later would prove
    // nothing.
    ASSERT_TRUE(WaitFor([&] { return !m_window->IsPointerVisible(); }));

    m_window->OnMonitor();
    m_window->OnBrowserView();
    QPointer<CInputMonitor> monitor = m_program->OperatorWindows().GetMonitor();
    QPointer<CBrowserViewDlg> view = m_program->OperatorWindows().GetBrowserView();
    ASSERT_TRUE(monitor && view);
    EXPECT_TRUE(m_window->IsPointerVisible());

    monitor->close();
    ASSERT_TRUE(WaitFor([&] { return monitor.isNull(); }));
    // A pause that gives a wrongly timed hiding the chance to happen before the check.
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(m_window->IsPointerVisible()) << "the browser view is still open";

    view->close();
    ASSERT_TRUE(WaitFor([&] { return view.isNull(); }));
    EXPECT_TRUE(WaitFor([&] { return !m_window->IsPointerVisible(); }));
}

// Answers the question for a file name with a preset path, so Save As runs through without a
// dialog that would wait for the operator.
class SavingMonitor : public CInputMonitor {
public:
    using CInputMonitor::CInputMonitor;
    QString m_path;

protected:
    QString AskSaveFile() override { return m_path; }
};

// Works on a trace and a monitor alone, without the program, so the only lines are those the test
// puts in.
TEST(InputMonitor, PauseClearAndSaveAs) {
    CTrace trace;
    // Never deleted here: closing the monitor deletes it, as the guard confirms at the end. The
    // trace is declared first and outlives it.
    auto* monitor = new SavingMonitor(trace);
    QPointer<SavingMonitor> guard(monitor);
    monitor->show();
    trace.Event("serial:/dev/ttyUSB0", "connect");
    ASSERT_TRUE(WaitFor([&] { return monitor->ShownLines().size() == 1; }));

    auto* pause = monitor->findChild<QPushButton*>("pause");
    ASSERT_NE(pause, nullptr);
    pause->click();
    trace.Event("serial:/dev/ttyUSB0", "close");
    QElapsedTimer waited;
    waited.start();
    // Three refresh periods are enough for the line to have appeared if the pause did not hold it
    // back.
    WaitFor([&] { return waited.elapsed() > 3 * CInputMonitor::kRefreshMs; });
    EXPECT_EQ(monitor->ShownLines().size(), 1) << "paused, nothing comes in";
    pause->click();
    trace.Event("virtual-port", "connect");
    ASSERT_TRUE(WaitFor([&] { return monitor->ShownLines().size() == 3; }));
    // The event that came during the pause is not shown later but counted, so the three lines are
    // the first connect, a note of one skipped line, and the new connect.
    EXPECT_EQ(monitor->ShownLines()[1], CInputMonitor::SkippedNote(1));
    EXPECT_TRUE(monitor->ShownLines()[2].endsWith(" virtual-port connect"));

    QTemporaryDir dir;
    monitor->m_path = dir.filePath("lines.txt");
    // The click runs the whole save before it returns, so the file can be read straight away.
    monitor->findChild<QPushButton*>("saveAs")->click();
    QFile saved(monitor->m_path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Empty parts are dropped because a newline at the end of the file would otherwise add an
    // empty line to the list.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()).split('\n', Qt::SkipEmptyParts),
              monitor->ShownLines());

    monitor->findChild<QPushButton*>("clear")->click();
    EXPECT_TRUE(monitor->ShownLines().isEmpty());
    monitor->close();
    ASSERT_TRUE(WaitFor([&] { return guard.isNull(); }));
    EXPECT_FALSE(trace.IsActive());
}

} // namespace
