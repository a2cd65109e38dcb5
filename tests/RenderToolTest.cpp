/*
 * Runs the program named by TAVERO_RENDER as a child process and checks its output, exit status
 * and the files and links it leaves. Tests with fixed input go through Render, which waits for the
 * end. Those about ports and signals drive QProcess themselves, because they must act while the
 * tool is running. The expected text is one line per row between bars, then the cursor as a cell
 * index counted across the rows. Status 0 is a completed run and 2 a refused one.
 */
#include "NullModem.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

// The output and error streams are kept apart, as many tests demand that one of them be empty or
// exactly one line.
struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

// Starts the tool, feeds it the whole input and collects the result once it has ended.
ToolRun Render(const QStringList& args, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(TAVERO_RENDER, args);
    tool.write(input);
    // Marks the end of the input once the queued bytes are written. Without it a tool reading
    // standard input would go on waiting for more.
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

TEST(RenderTool, PrintsRowsAndCursor) {
    // The cursor comes out as 12 because W and the next character fill the first two cells of the
    // second row: 1 * 10 + 2.
    const ToolRun run = Render({"--columns", "10"}, "HELLO\r\nW\xC3");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 0xC3 is a box-drawing character in the display's code page.
    EXPECT_EQ(run.out, QString::fromUtf8("|HELLO     |\n|W\u251C        |\ncursor 12 shown\n"));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

// The input literal is split because a hex escape takes in every hex digit that follows: \x41 next
// to A, or \x0F next to B, would be read as one longer number.
TEST(RenderTool, JsonIsOneLineThatNamesTheBlinkingCells) {
    // UTC1100 enhanced: the upper row "AB", with B blinking.
    const ToolRun run =
        Render({"--command-set", "3", "--columns", "4", "--json"}, QByteArray("\x1B\x75\x41"
                                                                              "A\x0F"
                                                                              "B\x0E\r"));
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
    const QJsonObject state = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(state["rows"].toArray(), QJsonArray({"|AB  |", "|    |"}));
    // The default of -1 tells a missing key from a cursor at 0, where the final carriage return
    // puts it.
    EXPECT_EQ(state["cursor"].toInt(-1), 0);
    // Compared as a JSON value, since a missing key is not equal to false, while toBool() would
    // turn it into false.
    EXPECT_EQ(state["cursorShown"], QJsonValue(false));
    EXPECT_EQ(state["brightness"].toInt(), 100);
    EXPECT_EQ(state["reverse"], QJsonValue(false));
    // Which phase it is in depends on when the tool printed; that it blinks does not.
    const QJsonArray cells = state["cells"].toArray();
    // Only B is listed, at index 1; the steady A is not. The fatal check also guards the accesses
    // to the first element below.
    ASSERT_EQ(cells.size(), 1) << run.out.toStdString();
    EXPECT_EQ(cells[0]["cell"].toInt(), 1);
    EXPECT_EQ(cells[0]["blinking"], QJsonValue(true));
    EXPECT_TRUE(cells[0]["shown"].isBool());
}

// The input writes AB, moves to cell 1, puts Z over B and hides the cursor, which then stands at
// 2. If the two-byte move were broken up by the chunks, Z would not land there.
TEST(RenderTool, ChunksAndCommandSetsAreHonoured) {
    // A command split by a one-byte chunk size still frames as one command.
    const ToolRun run =
        Render({"--chunk", "1", "--rows", "1", "--columns", "4"}, "AB\x10\x01Z\x14");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "|AZ  |\ncursor 2 hidden\n");
}

TEST(RenderTool, SingleCellDisplayShowsItsCell) {
    // Written in overwrite mode the last letter stays; in the default vertical
    // scroll mode filling the only cell scrolls it away, as on any last cell.
    QTemporaryDir dir;
    const QString png = dir.filePath("cell.png");
    const ToolRun run = Render({"--rows", "1", "--columns", "1", "--png", png}, "\x11HELLO\x14");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, "|O|\ncursor 0 hidden\n");
    EXPECT_EQ(Render({"--rows", "1", "--columns", "1"}, "A").out, "| |\ncursor 0 shown\n");
    // The cell is painted: the letter in the default white (the cursor is off).
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    // How many pixels the letter covers depends on its drawing, so one or more pure white pixels
    // are enough.
    int letter = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            letter += image.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(letter, 0);
}

TEST(RenderTool, WritesThePaintedDisplay) {
    QTemporaryDir dir;
    const QString png = dir.filePath("display.png");
    const ToolRun run = Render({"--size", "400x100", "--png", png}, "X");
    ASSERT_EQ(run.exitCode, 0);
    const QImage image(png);
    // An image that could not be read has size 0x0, so this also fails when the file is missing.
    EXPECT_EQ(image.size(), QSize(400, 100));
}

TEST(RenderTool, BadInputIsOneLineAndStatusTwo) {
    // Each entry is a complete argument list that has to be refused with status 2, one line on
    // standard error and nothing on standard output.
    const QStringList cases[] = {
        {"--command-set", "9"},
        {"--chunk", "2000"},
        {"--size", "axb"},
        {"/no/such/file"},
        {"--json", "/no/such/file"},
        {"--settings", "/no/such/Setting.ini"},
        {"--bogus"},
        {"--serial", "/dev/ttyS0:9601"},
        {"--serial", "x:9600:9Q1"},
        {"--serial", "/dev/ttyS0", "--serial-flow", "sometimes"},
        {"--serial", "/dev/ttyS0", "--idle", "0"},
        {"--virtual-port", "/tmp/pole", "--listen", "5000"},
        {"--virtual-port", "/tmp/pole", "/dev/null"},
        {"--rows", "0"},
        // Values that would name nobody, or somebody by a shorthand.
        {"--listen", "5000", "--allow", ""},
        {"--listen", "5000", "--allow", ","},
        {"--listen", "5000", "--allow", "/0"},
        {"--listen", "5000", "--allow", "127.1"},
        {"--listen", "5000", "--allow", "192.168.1"},
        {"--listen", "5000", "--listen-address", "127.1"},
    };
    // Its temporary folders go where TMPDIR says; none may be left behind
    // (the toolkit's own runtime folder there is not the tool's).
    QTemporaryDir tmp;
    const QByteArray previous = qgetenv("TMPDIR");
    // A child inherits the environment this process has when it starts, so the change reaches
    // every run below until it is put back at the end.
    qputenv("TMPDIR", tmp.path().toUtf8());
    for (const auto& args : cases) {
        const ToolRun run = Render(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // Checked after each case, so a folder left behind is blamed on the arguments that caused
        // it.
        EXPECT_EQ(QDir(tmp.path()).entryList({"tavero-render-*"}, QDir::AllEntries), QStringList())
            << args.join(' ').toStdString();
    }
    // An address this machine does not have: the system's reason is said.
    const ToolRun elsewhere = Render({"--listen", "5000", "--listen-address", "10.123.45.67"});
    EXPECT_EQ(elsewhere.exitCode, 2);
    EXPECT_TRUE(elsewhere.err.startsWith(
        "tavero-render: cannot listen on 10.123.45.67 port 5000 (the address is not available)"))
        << elsewhere.err.toStdString();
    qputenv("TMPDIR", previous);
}

TEST(RenderTool, VersionIsOneLine) {
    const ToolRun run = Render({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    // The literals are joined by the compiler, so TAVERO_VERSION_STRING has to be a string literal
    // too.
    EXPECT_EQ(run.out, QStringLiteral("tavero-render " TAVERO_VERSION_STRING "\n"));
}

// A command left open when the input ends never runs, and the trace says so
// as it does when a new writer takes over.
TEST(RenderTool, TraceNamesACommandLeftOpenAtTheEnd) {
    // The bytes from 1B on wait for a carriage return that does not come. HEL is therefore not
    // shown and the cursor stays at 2, after AB.
    const ToolRun open = Render({"--trace", "-", "--columns", "10"}, "AB\x1B\x15HEL");
    EXPECT_EQ(open.exitCode, 0);
    EXPECT_EQ(open.out, "|AB        |\n|          |\ncursor 2 shown\n");
    EXPECT_TRUE(open.err.trimmed().endsWith("stdin 1B 15 48 45 4C unfinished, discarded"))
        << open.err.toStdString();
    // The same bytes with the closing carriage return make a complete command, so the trace has
    // nothing unfinished to report.
    const ToolRun closed = Render({"--trace", "-", "--columns", "10"}, "AB\x1B\x15HEL\r");
    EXPECT_FALSE(closed.err.contains("unfinished")) << closed.err.toStdString();
}

TEST(RenderTool, ServesAPortUntilTheClientCloses) {
    QProcess tool;
    tool.start(TAVERO_RENDER, {"--listen", "0"});
    tool.waitForFinished(10000);
    EXPECT_EQ(tool.exitCode(), 2); // port 0 is not a port to serve

    quint16 port = 0;
    {
        // Port 0 lets the system choose a free port. The block then closes the probe, so that the
        // tool can listen on the same number.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    tool.start(TAVERO_RENDER, {"--listen", QString::number(port), "--columns", "5"});
    QTcpSocket client;
    // The tool takes a while to start listening, so early attempts may be refused. Each round
    // lasts up to about 100 ms, which gives it some 20 seconds; abort() resets the socket before
    // the next attempt.
    for (int i = 0; i < 200 && client.state() != QAbstractSocket::ConnectedState; ++i) {
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(50))
            QThread::msleep(50);
    }
    ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState);
    // The command moves to cell 6, which with 5 columns is the second row's second cell: 6 = 1 * 5
    // + 1. Q goes there and leaves the cursor at 7.
    client.write("ABC\x10\x06Q");
    client.waitForBytesWritten(2000);
    // Closing the connection is what ends the run, so it comes after the bytes have been written.
    client.disconnectFromHost();
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|ABC  |\n| Q   |\ncursor 7 shown\n");
}

// The message has to quote the rejected part alone, not the whole argument, and give a value that
// would be accepted.
TEST(RenderTool, BadSerialValuesAreNamedWithWhatIsAccepted) {
    const ToolRun speed = Render({"--serial", "/dev/ttyS0:9601"});
    EXPECT_TRUE(speed.err.contains("\"9601\"") && speed.err.contains("115200"))
        << speed.err.toStdString();
    const ToolRun framing = Render({"--serial", "x:9600:9Q1"});
    EXPECT_TRUE(framing.err.contains("\"9Q1\"") && framing.err.contains("8N1"))
        << framing.err.toStdString();
}

// Asks at least once, then every 10 ms. Only its own sleeps count towards ms, so a condition that
// blocks stretches the limit: with a 50 ms wait inside, the default 10 seconds can become about a
// minute.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

TEST(RenderTool, ServesAVirtualPortUntilTheFirstWriterClosesIt) {
    QTemporaryDir dir;
    const QString link = dir.filePath("pole");
    QProcess tool;
    tool.start(TAVERO_RENDER, {"--virtual-port", link, "--columns", "10"});
    // The writer opens the port through this link, so it has to exist first.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink(); }));
    {
        // The writer lives only in this block. Leaving it closes the port, and the wait below
        // relies on that to end the run.
        Writer writer(link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.SetLine(B9600, CS8));
        ASSERT_TRUE(writer.Write("HELLO\r\nW"));
    }
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|HELLO     |\n|W         |\ncursor 11 shown\n");
    // The link is removed with the port, so the name is free for the next run.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// Ctrl+C, SIGTERM and a closed terminal (SIGHUP) end serving alike: the
// display is printed and the link goes. The port says when it is ready, and
// its link is there by then.
TEST(RenderTool, SignalEndsServingTheVirtualPortAndRemovesItsLink) {
    // The loop variable hides the function of the same name, which is why the calls below are
    // written with a leading ::.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        const QString link = dir.filePath("pole");
        // An ignored signal stays ignored across exec, so the child would inherit that from the
        // test run. The modifier runs in the child before the tool is loaded and restores the
        // default.
        QProcess tool;
        // As from a terminal, even when the tests run under nohup.
        tool.setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
        tool.start(TAVERO_RENDER, {"--virtual-port", link, "--rows", "1", "--columns", "3"});
        // Collected over several reads, because the message may arrive in pieces. Waiting for the
        // newline means that a whole line is compared.
        QByteArray said;
        ASSERT_TRUE(WaitUntil([&] {
            tool.waitForReadyRead(50);
            said += tool.readAllStandardError();
            return said.contains('\n');
        }));
        EXPECT_EQ(said, "tavero-render: virtual port ready at " + link.toUtf8() + "\n");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        ::kill(static_cast<pid_t>(tool.processId()), signal);
        ASSERT_TRUE(tool.waitForFinished(10000));
        // The tool has to catch the signal and leave by itself; death by the signal would be
        // reported as CrashExit.
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0);
        // Nothing was written, so the display is three blanks with the cursor at 0.
        EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()), "|   |\ncursor 0 shown\n");
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

// Started under nohup, it was asked to outlive its terminal: a hang-up
// leaves it serving, and SIGTERM still ends it cleanly.
TEST(RenderTool, HangUpIgnoredUnderNohupLeavesItServing) {
    QTemporaryDir dir;
    const QString link = dir.filePath("pole");
    QProcess tool;
    // nohup replaces itself with the tool, so the process id read below is the tool's own.
    tool.start("nohup", {TAVERO_RENDER, "--virtual-port", link, "--rows", "1", "--columns", "3"});
    QByteArray said;
    ASSERT_TRUE(WaitUntil([&] {
        tool.waitForReadyRead(50);
        said += tool.readAllStandardError();
        // Looks for the word and not just for a newline, since nohup can print lines of its own on
        // this stream.
        return said.contains("ready");
    })) << said.toStdString();
    // Taken once: a finished process's id is 0, and kill(0) would signal us.
    const auto pid = static_cast<pid_t>(tool.processId());
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGHUP);
    // Here the wait is meant to time out: a false result means that the tool is still running a
    // second after the hang-up.
    ASSERT_FALSE(tool.waitForFinished(1000)) << "a hang-up under nohup ended it";
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(RenderTool, SignalStillEndsAToolThatReadsStandardInput) {
    QProcess tool;
    // Without arguments the tool reads standard input. The write channel is left open, so the
    // input does not end and only the signal can stop it.
    tool.start(TAVERO_RENDER, {});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("ABC");
    // Gives the tool time to start reading before the signal is sent.
    QThread::msleep(200);
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(5000)) << "SIGTERM did not end it";
    // QProcess reports death by a signal as CrashExit, so the signal keeps its default effect
    // here, unlike when a virtual port is served.
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
}

TEST(RenderTool, VirtualPortWhereAFileIsLeavesItAndFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pole");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("receipt");
    // Writes the bytes out before the tool looks at the path.
    file.close();
    const ToolRun run = Render({"--virtual-port", path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_TRUE(run.err.contains(path + " is a file")) << run.err.toStdString();
    // The text written above is 7 bytes long, so an unchanged size shows that the file was neither
    // replaced nor emptied.
    EXPECT_EQ(QFileInfo(path).size(), 7);
}

// Whether the process has the device open, so the test writes only once the
// tool reads.
bool HasOpen(qint64 pid, const QString& device) {
    // The device name is itself a link, while the entries under /proc name the device it leads to.
    // The targets are compared for that reason.
    const QString target = QFileInfo(device).symLinkTarget();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Qt counts device files, pipes and sockets as system entries, so the filter has to ask for
    // them. If the process is gone the list is empty and the answer is false.
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

TEST(RenderTool, ReadsASerialPortUntilItHasBeenSilent) {
    QTemporaryDir dir;
    const QString display = UniqueDevice(dir, "ttyDisplay");
    const QString till = UniqueDevice(dir, "ttyTill");
    // The tool reads at one end and the test writes at the other.
    NullModem cable(display, till);
    ASSERT_TRUE(cable.Plug());
    QProcess tool;
    tool.start(TAVERO_RENDER,
               {"--serial", display + ":9600:8N1", "--idle", "300", "--columns", "5"});
    // The process id is valid only once the process has started, and HasOpen needs it.
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(tool.processId(), display); }));
    Writer writer(till);
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.SetLine(B9600, CS8));
    ASSERT_TRUE(writer.Write("ABC\x10\x06Q"));
    // The writer still has its end open here, so it is the silence and not a close that ends the
    // run.
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|ABC  |\n| Q   |\ncursor 7 shown\n");
}

TEST(RenderTool, TraceGoesToAFileOrStandardErrorAndAFileThatCannotBeWrittenIsOneLine) {
    QTemporaryDir dir;
    const QString file = dir.filePath("trace.txt");
    // The literal is split because C is a hex digit and would otherwise belong to the escape. The
    // 1F byte clears AB and returns to the first cell, so C is alone with the cursor at 1.
    ToolRun run = Render({"--columns", "5", "--trace", file}, "AB\x1F"
                                                              "C");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "|C    |\n|     |\ncursor 1 shown\n");
    QFile trace(file);
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(trace.readAll()).split('\n', Qt::SkipEmptyParts);
    // One line for the new source, one for the text AB, one for the clear command and one for the
    // last letter. The fatal check guards the indexing below.
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].endsWith(" stdin switch"));
    EXPECT_TRUE(lines[1].endsWith(" stdin 41 42 text \"AB\""));
    EXPECT_TRUE(lines[2].endsWith(" stdin 1F clear display"));
    EXPECT_TRUE(lines[3].startsWith("+"));

    run = Render({"--columns", "5", "--trace", "-"}, "A");
    EXPECT_TRUE(run.err.contains(" stdin 41 text \"A\"")) << run.err.toStdString();

    // Neither a folder that is not there nor a full disk stops the display.
    for (const QString& bad : {dir.filePath("no/such/trace.txt"), QString("/dev/full")}) {
        run = Render({"--columns", "5", "--trace", bad}, "HELLO");
        EXPECT_EQ(run.exitCode, 0) << bad.toStdString();
        // Five letters fill the upper row, so the cursor stands at index 5, the first cell of the
        // lower one.
        EXPECT_EQ(run.out, "|HELLO|\n|     |\ncursor 5 shown\n") << bad.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("cannot write the trace to " + bad)) << run.err.toStdString();
    }
}

TEST(RenderTool, EveryGridLaysOutAndATooSmallSizeNamesTheSmallestThatWorks) {
    for (const QStringList& grid :
         {QStringList{"1", "1"}, QStringList{"50", "200"}, QStringList{"255", "255"}}) {
        const ToolRun run =
            Render({"--command-set", "1", "--rows", grid[0], "--columns", grid[1]}, "HELLO");
        EXPECT_EQ(run.exitCode, 0) << grid.join('x').toStdString();
        // A single cell keeps the last letter written over it.
        EXPECT_TRUE(run.out.startsWith(grid[1] == "1" ? "|O|" : "|HELLO "))
            << run.out.left(40).toStdString();
        // One line for each row and one for the cursor: 255 rows give 256 lines.
        EXPECT_EQ(run.out.count('\n'), grid[0].toInt() + 1);
    }
    // 100 pixels for 200 columns would leave less than one pixel for each.
    const ToolRun small = Render({"--rows", "50", "--columns", "200", "--size", "100x50"}, "HELLO");
    EXPECT_EQ(small.exitCode, 2);
    EXPECT_EQ(small.err.count('\n'), 1);
    const QRegularExpression smallest("the smallest that works is (\\d+)x(\\d+)");
    const QRegularExpressionMatch match = smallest.match(small.err);
    ASSERT_TRUE(match.hasMatch()) << small.err.toStdString();
    // The size is taken from the tool's own message and then tried, so the test does not depend on
    // how large a cell is.
    const QString size = match.captured(1) + "x" + match.captured(2);
    EXPECT_EQ(Render({"--rows", "50", "--columns", "200", "--size", size}, "HI").exitCode, 0);
    // One pixel less in width with plenty of height, so that only the width can be the reason for
    // the refusal.
    const QString narrower = QString::number(match.captured(1).toInt() - 1) + "x2000";
    EXPECT_EQ(Render({"--rows", "50", "--columns", "200", "--size", narrower}, "HI").exitCode, 2);
}

TEST(RenderTool, RefusedClientDoesNotEndAListenRun) {
    quint16 port = 0;
    {
        // Borrows a free port number and gives it back at the end of the block, for the tool to
        // listen on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess tool;
    tool.start(TAVERO_RENDER,
               {"--listen", QString::number(port), "--allow", "127.0.0.1", "--columns", "5"});
    ASSERT_TRUE(tool.waitForStarted());
    QTcpSocket stranger;
    // Another loopback address makes this client differ from the one that is allowed. Binding once
    // up front shows that the system has that address.
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2")));
    ASSERT_TRUE(WaitUntil([&] {
        stranger.abort();
        // abort() also drops the binding, so it has to be renewed before each attempt; otherwise
        // the system would choose the source address.
        stranger.bind(QHostAddress("127.0.0.2"));
        stranger.connectToHost(QHostAddress::LocalHost, port);
        return stranger.waitForConnected(100);
    }));
    stranger.write("NO");
    stranger.waitForBytesWritten(1000);
    // The refusal may already have closed it while its bytes were written.
    ASSERT_TRUE(stranger.state() == QAbstractSocket::UnconnectedState ||
                stranger.waitForDisconnected(5000))
        << "the refused client stayed";
    // A client that closes normally ends the run, so the tool still running shows that the refused
    // one was not counted.
    EXPECT_EQ(tool.state(), QProcess::Running);

    QTcpSocket client;
    // One attempt is enough here, because the earlier connection proved that the tool is
    // listening.
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(client.waitForConnected(5000));
    client.write("YES");
    client.waitForBytesWritten(2000);
    client.disconnectFromHost();
    ASSERT_TRUE(tool.waitForFinished(20000));
    // Only YES is shown, so the bytes of the refused client did not reach the display.
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|YES  |\n|     |\ncursor 3 shown\n");
}

} // namespace
