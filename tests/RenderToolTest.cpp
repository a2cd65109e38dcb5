#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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

} // namespace
