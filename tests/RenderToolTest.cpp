#include "NullModem.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct ToolRun {
    int exitCode;
    QString out;
    QString err;
};

ToolRun Render(const QStringList& args, const QByteArray& input = {}) {
    QProcess tool;
    tool.start(TAVERO_RENDER, args);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

TEST(RenderTool, PrintsRowsAndCursor) {
    const ToolRun run = Render({"--columns", "10"}, "HELLO\r\nW\xC3");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // 0xC3 is a box-drawing character in the display's code page.
    EXPECT_EQ(run.out, QString::fromUtf8("|HELLO     |\n|W\u251C        |\ncursor 12 shown\n"));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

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
    EXPECT_EQ(image.size(), QSize(400, 100));
}

TEST(RenderTool, BadInputIsOneLineAndStatusTwo) {
    const QStringList cases[] = {
        {"--command-set", "9"},
        {"--chunk", "2000"},
        {"--size", "axb"},
        {"/no/such/file"},
        {"--settings", "/no/such/Setting.ini"},
        {"--bogus"},
        {"--serial", "/dev/ttyS0:9601"},
        {"--serial", "x:9600:9Q1"},
        {"--serial", "/dev/ttyS0", "--serial-flow", "sometimes"},
        {"--serial", "/dev/ttyS0", "--idle", "0"},
        {"--virtual-port", "/tmp/pole", "--listen", "5000"},
        {"--virtual-port", "/tmp/pole", "/dev/null"},
    };
    for (const auto& args : cases) {
        const ToolRun run = Render(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST(RenderTool, ServesAPortUntilTheClientCloses) {
    QProcess tool;
    tool.start(TAVERO_RENDER, {"--listen", "0"});
    tool.waitForFinished(10000);
    EXPECT_EQ(tool.exitCode(), 2); // port 0 is not a port to serve

    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    tool.start(TAVERO_RENDER, {"--listen", QString::number(port), "--columns", "5"});
    QTcpSocket client;
    for (int i = 0; i < 200 && client.state() != QAbstractSocket::ConnectedState; ++i) {
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(50))
            QThread::msleep(50);
    }
    ASSERT_EQ(client.state(), QAbstractSocket::ConnectedState);
    client.write("ABC\x10\x06Q");
    client.waitForBytesWritten(2000);
    client.disconnectFromHost();
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|ABC  |\n| Q   |\ncursor 7 shown\n");
}

TEST(RenderTool, BadSerialValuesAreNamedWithWhatIsAccepted) {
    const ToolRun speed = Render({"--serial", "/dev/ttyS0:9601"});
    EXPECT_TRUE(speed.err.contains("\"9601\"") && speed.err.contains("115200"))
        << speed.err.toStdString();
    const ToolRun framing = Render({"--serial", "x:9600:9Q1"});
    EXPECT_TRUE(framing.err.contains("\"9Q1\"") && framing.err.contains("8N1"))
        << framing.err.toStdString();
}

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
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink(); }));
    {
        Writer writer(link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.SetLine(B9600, CS8));
        ASSERT_TRUE(writer.Write("HELLO\r\nW"));
    }
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|HELLO     |\n|W         |\ncursor 11 shown\n");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(RenderTool, SignalEndsServingTheVirtualPortAndRemovesItsLink) {
    QTemporaryDir dir;
    const QString link = dir.filePath("pole");
    QProcess tool;
    tool.start(TAVERO_RENDER, {"--virtual-port", link, "--rows", "1", "--columns", "3"});
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink(); }));
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()), "|   |\ncursor 0 shown\n");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(RenderTool, SignalStillEndsAToolThatReadsStandardInput) {
    QProcess tool;
    tool.start(TAVERO_RENDER, {});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("ABC");
    QThread::msleep(200);
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(5000)) << "SIGTERM did not end it";
    EXPECT_EQ(tool.exitStatus(), QProcess::CrashExit);
}

TEST(RenderTool, VirtualPortWhereAFileIsLeavesItAndFails) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pole");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("receipt");
    file.close();
    const ToolRun run = Render({"--virtual-port", path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.count('\n'), 1);
    EXPECT_TRUE(run.err.contains(path + " is a file")) << run.err.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 7);
}

// Whether the process has the device open, so the test writes only once the
// tool reads.
bool HasOpen(qint64 pid, const QString& device) {
    const QString target = QFileInfo(device).symLinkTarget();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

TEST(RenderTool, ReadsASerialPortUntilItHasBeenSilent) {
    QTemporaryDir dir;
    const QString display = UniqueDevice(dir, "ttyDisplay");
    const QString till = UniqueDevice(dir, "ttyTill");
    NullModem cable(display, till);
    ASSERT_TRUE(cable.Plug());
    QProcess tool;
    tool.start(TAVERO_RENDER,
               {"--serial", display + ":9600:8N1", "--idle", "300", "--columns", "5"});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(tool.processId(), display); }));
    Writer writer(till);
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.SetLine(B9600, CS8));
    ASSERT_TRUE(writer.Write("ABC\x10\x06Q"));
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()),
              "|ABC  |\n| Q   |\ncursor 7 shown\n");
}

} // namespace
