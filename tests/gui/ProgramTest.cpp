#include "../NullModem.h"
#include "CConfiguration.h"
#include "CPDProperties.h"
#include "CSingleInstance.h"
#include "GuiWait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

// Only one copy runs per user: a copy of this user left running elsewhere
// would make the program under test end at once, so say that plainly.
bool NoOtherCopyRuns() {
    const CSingleInstance probe(CSingleInstance::kProgram);
    return probe.IsFirst();
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Counts pixels of one colour in the left fifth of the display band, where
// the centred banner has no text but a line written from the first cell does.
int LeftTextPixels(const QImage& shot, const QColor& color, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shot.width() / 5; ++x)
            count += shot.pixelColor(x, y) == color;
    return count;
}

// Connects client to the program once it listens on port.
bool ConnectWhenListening(QTcpSocket& client, quint16 port) {
    return WaitFor([&] {
        if (client.state() == QAbstractSocket::ConnectedState)
            return true;
        client.abort();
        client.connectToHost(QHostAddress::LocalHost, port);
        return client.waitForConnected(200);
    });
}

// Settings whose text alone is yellow, on a display without header or footer.
bool SaveYellowOnBlack(const QString& settings, quint16 port) {
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(settings);
    CPDProperties props;
    props.SetPort(port);
    props.SetFontColor(0x0000FFFF);     // yellow text
    props.SetFontBackColor(0x00000000); // on black cells
    props.SetDisplayBackColor(0x00000000);
    props.SetFooterMode(0);
    props.SetHideHeader(true);
    const bool saved = props.Save();
    CConfiguration::SetPathOverride(previous);
    return saved;
}

// The real program under the test's X server: started, fed over TCP, and
// looked at in a screenshot of the whole screen.
TEST(Program, TextSentOverTcpAppearsOnTheDisplay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    ASSERT_TRUE(SaveYellowOnBlack(settings, port));

    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(program.waitForStarted());

    QTcpSocket client;
    ASSERT_TRUE(ConnectWhenListening(client, port)) << "the program never listened";

    const QColor yellow(255, 255, 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    const int top = 0;
    const int bottom = screen->geometry().height() / 2;
    auto shoot = [&] { return screen->grabWindow(0).toImage(); };
    // The banner is up first: centred, so nothing at the far left.
    ASSERT_TRUE(WaitFor([&] {
        const QImage shot = shoot();
        int yellowAnywhere = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                yellowAnywhere += shot.pixelColor(x, y) == yellow;
        return yellowAnywhere > 0;
    })) << "no banner";
    EXPECT_EQ(LeftTextPixels(shoot(), yellow, top, bottom), 0);

    client.write("HELLO");
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    EXPECT_TRUE(WaitFor([&] { return LeftTextPixels(shoot(), yellow, top, bottom) > 50; }));
    shoot().save(QCoreApplication::applicationDirPath() + "/program-hello.png");

    // No page was shown, so the web engine was never loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Widgets"));
    EXPECT_FALSE(mapped.contains("WebEngine"));

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(Program, SecondCopyEndsAtOnceAndSilently) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    {
        const QString previous = CConfiguration::GetPathOverride();
        CConfiguration::SetPathOverride(settings);
        CPDProperties props;
        props.SetPort(port);
        ASSERT_TRUE(props.Save());
        CConfiguration::SetPathOverride(previous);
    }
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess first;
    first.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(first.waitForStarted());
    QTcpSocket probe;
    ASSERT_TRUE(WaitFor([&] {
        probe.abort();
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }));

    QProcess second;
    second.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(second.waitForFinished(5000)) << "the second copy kept running";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(5000));
    // With the first copy gone the lock is free again: a new copy serves the port.
    QProcess third;
    third.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(third.waitForStarted());
    EXPECT_TRUE(WaitFor([&] {
        probe.abort();
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(200);
    }));
    third.terminate();
    EXPECT_TRUE(third.waitForFinished(5000));
}

// Share of pixels of one colour on the screen, sampled.
double Share(const QImage& shot, const QColor& color) {
    int hits = 0;
    int total = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4, ++total)
            hits += shot.pixelColor(x, y) == color;
    return total ? double(hits) / total : 0.0;
}

// Settings for a screen saver that shows an all-green page after `seconds`
// without input, with yellow text on the display.
bool WriteSaverSettings(const QTemporaryDir& dir, const QString& settings, quint16 port,
                        int seconds) {
    const QString page = dir.filePath("saver.html");
    QFile html(page);
    if (!html.open(QIODevice::WriteOnly) ||
        html.write("<html><body style='background:#00ff00'><h1>SALE</h1></body></html>") < 0)
        return false;
    html.close();
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(settings);
    CPDProperties props;
    props.SetPort(port);
    props.SetSaverEnabled(true);
    props.SetSaverSeconds(seconds);
    props.SetSaverFile(page);
    props.SetFontColor(0x0000FFFF);
    const bool saved = props.Save();
    CConfiguration::SetPathOverride(previous);
    return saved;
}

TEST(Program, ScreenSaverCoversTheScreenAndEndsOnInput) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    ASSERT_TRUE(WriteSaverSettings(dir, settings, port, 1));
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString link = dir.filePath("pole");
    program.start(TAVERO_BINARY, {"--settings", settings, "--virtual-port", link});
    ASSERT_TRUE(program.waitForStarted());
    QScreen* screen = QGuiApplication::primaryScreen();
    auto shoot = [&] { return screen->grabWindow(0).toImage(); };
    const QColor green(0, 255, 0);
    ASSERT_TRUE(WaitFor([&] { return Share(shoot(), green) > 0.5; }, 30000))
        << "the screen saver page never covered the screen";
    shoot().save(QCoreApplication::applicationDirPath() + "/program-saver.png");

    QTcpSocket client;
    ASSERT_TRUE(ConnectWhenListening(client, port)) << client.errorString().toStdString();
    client.write("\x1F"
                 "HELLO");
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    const QColor yellow(255, 255, 0);
    EXPECT_TRUE(WaitFor([&] {
        const QImage shot = shoot();
        return Share(shot, green) == 0.0 && Share(shot, yellow) > 0.0;
    }));
    shoot().save(QCoreApplication::applicationDirPath() + "/program-after-saver.png");

    // Bytes through the virtual serial port are input as much as TCP bytes.
    ASSERT_TRUE(WaitFor([&] { return Share(shoot(), green) > 0.5; }, 30000))
        << "the screen saver did not come back";
    {
        Writer writer(link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.Write("\r\nSERIAL"));
    }
    EXPECT_TRUE(WaitFor([&] { return Share(shoot(), green) == 0.0; }))
        << "bytes through the virtual serial port did not end the screen saver";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("WebEngine"));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// The web engine's processes under the program: every descendant (with the
// engine's sandbox, its zygotes start renderers as their own children) with
// its command line and number of threads.
struct Helper {
    QString command;
    int threads = 0;
};

QList<Helper> HelperProcesses(qint64 pid) {
    QHash<qint64, qint64> parents;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the name, which may itself hold spaces and brackets.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            parents.insert(id, fields[1].toLongLong());
    }
    QList<Helper> found;
    QList<qint64> todo{pid};
    while (!todo.isEmpty()) {
        const qint64 parent = todo.takeLast();
        for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
            if (it.value() != parent)
                continue;
            todo << it.key();
            Helper helper;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
            if (cmdline.open(QIODevice::ReadOnly))
                helper.command = QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
            QFile status(QStringLiteral("/proc/%1/status").arg(it.key()));
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : status.readAll().split('\n')) {
                    if (line.startsWith("Threads:"))
                        helper.threads = line.mid(8).trimmed().toInt();
                }
            }
            found << helper;
        }
    }
    return found;
}

// The page shows, goes with its web view and every helper process once input
// ends the saver, and shows again from a new view at the next saver.
TEST(Program, ScreenSaverGivesTheWebEngineBackBetweenShows) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    // Long enough for the helpers to be seen gone before the saver is due again.
    ASSERT_TRUE(WriteSaverSettings(dir, settings, port, 8));
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(program.waitForStarted());
    QScreen* screen = QGuiApplication::primaryScreen();
    auto shoot = [&] { return screen->grabWindow(0).toImage(); };
    const QColor green(0, 255, 0);
    const QColor yellow(255, 255, 0);
    // Only the engine's sandbox needs its zygote processes, which then stay
    // for the run, idle: a zygote has one thread (it must, to fork), a page's
    // renderer many. Without the sandbox (as root) nothing of the engine may
    // stay.
    const bool sandboxed =
        ::geteuid() != 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    auto givenBack = [&] {
        for (const Helper& helper : HelperProcesses(program.processId())) {
            if (!sandboxed || helper.threads != 1 ||
                !helper.command.contains(QStringLiteral("--type=zygote")))
                return false;
        }
        return true;
    };
    auto helpers = [&] {
        QStringList commands;
        for (const Helper& helper : HelperProcesses(program.processId()))
            commands << QStringLiteral("%1 threads: %2").arg(helper.threads).arg(helper.command);
        return commands.join('\n').toStdString();
    };
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show == 1 ? "first saver" : "second saver");
        ASSERT_TRUE(WaitFor([&] { return Share(shoot(), green) > 0.5; }, 60000))
            << "the screen saver page never covered the screen";
        EXPECT_FALSE(givenBack()) << "no helper process shows the page";

        QTcpSocket client;
        ASSERT_TRUE(ConnectWhenListening(client, port)) << client.errorString().toStdString();
        client.write(show == 1 ? "\x1F"
                                 "HELLO"
                               : "\r\nAGAIN");
        ASSERT_TRUE(client.waitForBytesWritten(2000));
        EXPECT_TRUE(WaitFor([&] {
            const QImage shot = shoot();
            return Share(shot, green) == 0.0 && Share(shot, yellow) > 0.0;
        })) << "input did not end the saver";
        EXPECT_TRUE(WaitFor(givenBack, 5000)) << "still there 5 s after the saver ended:\n"
                                              << helpers();
    }
    shoot().save(QCoreApplication::applicationDirPath() + "/program-saver-again.png");
    // SIGTERM while the saver's window shows ends the program too.
    ASSERT_TRUE(WaitFor([&] { return Share(shoot(), green) > 0.5; }, 60000));
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000)) << "the saver's window held up the exit";
}

TEST(Program, VirtualPortFeedsTheDisplayAndGoesWithTheProgram) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    ASSERT_TRUE(SaveYellowOnBlack(settings, FreePort()));
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    const QString link = dir.filePath("pole");
    const QString trace = dir.filePath("trace.txt");
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(TAVERO_BINARY,
                  {"--settings", settings, "--virtual-port", link, "--trace", trace});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(link).isSymLink(); })) << "no virtual port";

    QScreen* screen = QGuiApplication::primaryScreen();
    auto shoot = [&] { return screen->grabWindow(0).toImage(); };
    const QColor yellow(255, 255, 0);
    const int bottom = screen->geometry().height() / 2;
    // Written as a serial library writes: line settings first, then the text.
    for (const char* part : {"\x1F", "HELLO"}) {
        Writer writer(link);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_TRUE(writer.SetLine(B9600, CS8));
        ASSERT_TRUE(writer.Write(part));
    }
    EXPECT_TRUE(WaitFor([&] { return LeftTextPixels(shoot(), yellow, 0, bottom) > 50; }));
    shoot().save(QCoreApplication::applicationDirPath() + "/program-virtual-port.png");

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link outlived the program";

    // The trace names each writer's open, its bytes and its close.
    QFile lines(trace);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(lines.readAll());
    for (const char* expected :
         {" virtual-port connect\n", " virtual-port 1F clear display\n", " virtual-port close\n",
          " virtual-port 48 45 4C 4C 4F text \"HELLO\"\n"})
        EXPECT_TRUE(text.contains(expected)) << expected << " in\n" << text.toStdString();
}

// At a desktop scale of 200 % the window is laid out in logical pixels as at
// 100 %, but its text uses every device pixel: glyph edges one pixel fine,
// not the 2 x 2 steps of a picture painted at half the resolution.
TEST(Program, DisplayOnADenseScreenIsPaintedAtFullResolution) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    ASSERT_TRUE(SaveYellowOnBlack(settings, port));
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", "2");
    program.setProcessEnvironment(environment);
    program.start(TAVERO_BINARY, {"--settings", settings});
    ASSERT_TRUE(program.waitForStarted());
    QTcpSocket client;
    ASSERT_TRUE(ConnectWhenListening(client, port)) << "the program never listened";
    client.write("HELLO");
    ASSERT_TRUE(client.waitForBytesWritten(2000));

    QScreen* screen = QGuiApplication::primaryScreen();
    const QColor yellow(255, 255, 0);
    QImage shot;
    ASSERT_TRUE(WaitFor([&] {
        shot = screen->grabWindow(0).toImage();
        return LeftTextPixels(shot, yellow, 0, shot.height() / 2) > 50;
    }));
    shot.save(QCoreApplication::applicationDirPath() + "/program-scale-2.png");
    // Aligned 2 x 2 blocks that touch the text but are not of one colour.
    int fine = 0;
    for (int y = 0; y + 1 < shot.height() / 2; y += 2)
        for (int x = 0; x + 1 < shot.width() / 5; x += 2) {
            const QColor a = shot.pixelColor(x, y);
            const QColor b = shot.pixelColor(x + 1, y);
            const QColor c = shot.pixelColor(x, y + 1);
            const QColor d = shot.pixelColor(x + 1, y + 1);
            const bool text = a == yellow || b == yellow || c == yellow || d == yellow;
            fine += text && (a != b || a != c || a != d);
        }
    EXPECT_GT(fine, 100);
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
}

TEST(Program, BadSerialOptionIsRefusedAtStartWithOneLine) {
    const QStringList cases[] = {
        {"--serial", "/dev/ttyS0:9601"},
        {"--serial", "x:9600:9Q1"},
        {"--serial-flow", "sometimes"},
    };
    for (const QStringList& args : cases) {
        QProcess program;
        program.start(TAVERO_BINARY, args);
        ASSERT_TRUE(program.waitForFinished(5000));
        EXPECT_EQ(program.exitCode(), 2) << args.join(' ').toStdString();
        const QString err = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.contains("\"" + args[1].section(':', -1) + "\"")) << err.toStdString();
    }
}

// Settings someone made that cannot be read are not silently replaced by
// the defaults: standard error says so, once.
TEST(Program, DamagedSettingsAreSaidOnceOnStandardError) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Setting]\r\nver=2\r\nData=00FF\r\n");
    file.close();
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    const quint16 port = FreePort();
    program.start(TAVERO_BINARY, {"--settings", settings, "--port", QString::number(port)});
    ASSERT_TRUE(program.waitForStarted());
    QTcpSocket client;
    EXPECT_TRUE(ConnectWhenListening(client, port));
    client.abort();
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
    // The toolkit's own warnings are not the program's, nor is the line
    // that says where it shows and listens.
    const QStringList own = QString::fromUtf8(program.readAllStandardError())
                                .split('\n')
                                .filter(QRegularExpression("^tavero: (?!showing on )"));
    EXPECT_EQ(own, QStringList{"tavero: the settings in " + settings +
                               " cannot be read; the defaults are used"});
}

// At start, one line says where the display shows and where each input
// listens, for someone reading it out over the phone; and --set meanwhile
// says the running program takes its settings at the next start.
TEST(Program, StartLineNamesTheScreenAndEveryInput) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("Setting.ini");
    const quint16 port = FreePort();
    const quint16 webPort = FreePort();
    ASSERT_TRUE(SaveYellowOnBlack(settings, port));
    const QString link = dir.filePath("pole");
    ASSERT_TRUE(NoOtherCopyRuns()) << "another copy of tavero is running on this machine";
    QProcess program;
    program.start(TAVERO_BINARY, {"--settings", settings, "--virtual-port", link, "--web-port",
                                  QString::number(webPort)});
    ASSERT_TRUE(program.waitForStarted());
    QString err;
    const bool said = WaitFor([&] {
        err += QString::fromUtf8(program.readAllStandardError());
        return err.contains(
            QRegularExpression("^tavero: showing on .*\n", QRegularExpression::MultilineOption));
    });

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
    const QString expected = QStringLiteral("tavero: showing on %1, %2 x %3 pixels; TCP port %4 "
                                            "on every address; virtual port %5; web http port "
                                            "%6 on every address")
                                 .arg(screen->name())
                                 .arg(pixels.width())
                                 .arg(pixels.height())
                                 .arg(port)
                                 .arg(link)
                                 .arg(webPort);
    EXPECT_TRUE(said) << err.toStdString();
    EXPECT_TRUE(err.split('\n').contains(expected)) << err.toStdString();

    QProcess set;
    set.start(TAVERO_BINARY, {"--settings", settings, "--set", "Rows=3"});
    ASSERT_TRUE(set.waitForFinished(10000));
    EXPECT_EQ(set.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(set.readAllStandardError()),
              "tavero: Tavero is running: it takes the new settings at its next start\n");
    const QString previous = CConfiguration::GetPathOverride();
    CConfiguration::SetPathOverride(settings);
    CPDProperties props;
    props.Load();
    CConfiguration::SetPathOverride(previous);
    EXPECT_EQ(props.GetRows(), 3);

    program.terminate();
    EXPECT_TRUE(program.waitForFinished(5000));
    err += QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(err.count("tavero: showing on "), 1) << err.toStdString();
}

// An option given last without its value is named as such, not as unknown.
TEST(Program, OptionWithoutItsValueOrWithABadPortIsOneLine) {
    const struct {
        QStringList args;
        const char* line;
    } cases[] = {
        {{"--settings"}, "tavero: --settings needs a value (try --help)\n"},
        {{"--port"}, "tavero: --port needs a value (try --help)\n"},
        {{"--trace"}, "tavero: --trace needs a value (try --help)\n"},
        {{"--port", "0"}, "tavero: --port: takes a port number from 1 to 65535\n"},
        {{"--port=70000"}, "tavero: --port: takes a port number from 1 to 65535\n"},
        {{"--bogus"}, "tavero: unknown argument --bogus (try --help)\n"},
    };
    for (const auto& c : cases) {
        QProcess program;
        program.start(TAVERO_BINARY, c.args);
        ASSERT_TRUE(program.waitForFinished(5000));
        EXPECT_EQ(program.exitCode(), 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()), QString::fromUtf8(c.line));
    }
}

} // namespace
