// tavero-render: runs one display emulation without a window and prints what
// the display shows. Point-of-sale developers check their output with it.

#include "CAccessRules.h"
#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CDataSource.h"
#include "CDisplaySurface.h"
#include "CInputPath.h"
#include "CInputs.h"
#include "CPDProperties.h"
#include "CRuntimeFolder.h"
#include "CServerSocket.h"
#include "CTrace.h"
#include "CVirtualPort.h"
#include "CommandReference.h"
#include "DisplayState.h"
#include "DisplayText.h"
#include "EmulationFactory.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kMaxChunk = 1024;
// The least a cell of the default area gets, so that its glyph can be read.
constexpr int kLegibleCellWidth = 12;
constexpr int kLegibleCellHeight = 24;

// Set by SIGINT, SIGTERM and SIGHUP: serving ends early and the display is
// printed.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// std::exit runs no destructors of main's locals, so Fail removes this one.
QTemporaryDir* g_emptySettingsDir = nullptr;

[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "tavero-render: %s\n", qPrintable(message));
    if (g_emptySettingsDir)
        g_emptySettingsDir->remove();
    std::exit(2);
}

int IntOption(const QCommandLineParser& parser, const QString& name, int low, int high,
              int fallback) {
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < low || value > high)
        Fail(
            QStringLiteral("--%1 takes a whole number from %2 to %3").arg(name).arg(low).arg(high));
    return value;
}

void RunEvents(int milliseconds, CPD& pd) {
    if (milliseconds <= 0)
        return;
    // The program ticks the clock every second; so does the renderer.
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&pd] { pd.OnClockTick(); });
    clock.start(1000);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        static_cast<int>(milliseconds - timer.elapsed()));
}

bool FeedFile(const QString& path, int chunk, CInputPath& input) {
    QFile file;
    const bool isStdin = path.isEmpty() || path == QLatin1String("-");
    const bool opened = isStdin ? file.open(stdin, QIODevice::ReadOnly)
                                : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened)
        return false;
    // One writer, named for the trace as the inputs name theirs.
    const QString source = isStdin ? QStringLiteral("stdin") : QStringLiteral("file:") + path;
    const int writer = input.NewWriter();
    char buffer[kMaxChunk];
    for (;;) {
        const qint64 got = file.read(buffer, chunk);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        input.Deliver(writer, source, reinterpret_cast<const std::uint8_t*>(buffer),
                      static_cast<int>(got));
        QCoreApplication::processEvents();
    }
}

// The smallest display area, width and height, in which the grid lays out;
// found by trying, since the cells keep the face's proportions.
QSize SmallestArea(const CPD& pd) {
    const auto works = [&](int width, int height) { return pd.FitsIn(width, height); };
    const auto least = [](int low, int high, const std::function<bool(int)>& fits) {
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (fits(middle))
                high = middle;
            else
                low = middle + 1;
        }
        return low;
    };
    constexpr int kMax = 16384;
    const int width = least(1, kMax, [&](int w) { return works(w, kMax); });
    int height = least(1, kMax, [&](int h) { return works(kMax, h); });
    while (height < kMax && !works(width, height))
        ++height;
    return {width, height};
}

// From here on SIGINT, SIGTERM and SIGHUP (the terminal closed) end serving
// rather than the process, so that what it set up (a virtual port's link)
// goes with it. Reading a file or standard input leaves them as they are.
// A hang-up that nohup asked to be ignored stays ignored.
void CatchSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (signal == SIGHUP && sigaction(signal, nullptr, &previous) == 0 &&
            previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

// Runs the event loop until done() holds or a signal ends serving.
void ServeUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (g_stop || done())
            loop.quit();
    });
    check.start(20);
    if (!g_stop && !done())
        loop.exec();
}

// Starts the one input asked for, as the program starts its inputs; what
// keeps it from running at all ends the run.
void StartInput(CInputs& inputs, const CConnectionSettings& connections, std::optional<int> port) {
    CatchSignals();
    inputs.SetOnProblem([](const QString& problem, bool off) {
        // An input that does not run is said once, below, as the run ends.
        if (!off && !problem.isEmpty())
            std::fprintf(stderr, "tavero-render: %s\n", qPrintable(problem));
    });
    inputs.Start(connections, port);
    if (port && !inputs.Server().IsListening())
        Fail(inputs.Server().ListenProblem());
    if (!connections.m_strVirtualPort.isEmpty() && !inputs.VirtualPort())
        Fail(inputs.VirtualPortProblem());
}

void ServeTcp(CInputs& inputs) {
    const CDataSource& server = inputs.Server();
    // A refused client is never accepted, so it does not end the run.
    // Goes on once the first client has gone and all it sent was processed.
    ServeUntil([&] {
        const CServerSocket* client = server.GetClient();
        return server.GetAcceptedCount() > 0 &&
               (!client || client->state() == QAbstractSocket::UnconnectedState);
    });
}

void ServeVirtualPort(CInputs& inputs, const qint64& received) {
    CVirtualPort& port = *inputs.VirtualPort();
    // A writer that opens the path before the link exists would create a
    // plain file there; this line says when it may.
    std::fprintf(stderr, "tavero-render: virtual port ready at %s\n", qPrintable(port.LinkPath()));
    std::fflush(stderr);
    // Ends when the first writer that sent something has closed the port
    // and everything it wrote has been processed.
    bool closed = false;
    port.SetOnWritersGone([&] { closed = closed || received > 0; });
    ServeUntil([&] { return closed; });
}

void ServeSerial(int idleMs, const qint64& received) {
    // Ends once the line has been silent for idleMs after its first byte.
    QElapsedTimer silent;
    qint64 seen = 0;
    ServeUntil([&] {
        if (received != seen) {
            seen = received;
            silent.start();
        }
        return seen > 0 && silent.elapsed() >= idleMs;
    });
}

} // namespace

// Standard error carries only the tool's own one-line complaints.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "tavero-render: %s\n", qPrintable(message));
}

int main(int argc, char** argv) {
    qInstallMessageHandler(QuietMessages);
    // No window system is needed: painting goes to an off-screen buffer.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavero-render"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVERO_VERSION_STRING));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs a Tavero display emulation headless and prints the display."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"command-set", "0 native, 1 Epson, 2 UTC1100 SD, 3 UTC1100 EN.", "N"},
        {"rows", "Rows of the display.", "R"},
        {"columns", "Columns of the display.", "C"},
        {"settings", "Settings file to start from.", "FILE"},
        {"chunk", "Bytes handed on at a time (1 to 1024).", "N"},
        {"settle", "Milliseconds to run the event loop afterwards.", "MS"},
        {"png", "Writes the painted display area to FILE.", "FILE"},
        {"size", "Display area in pixels (default 800x200).", "WxH"},
        {"listen", "Serves this TCP port until the first client closes.", "PORT"},
        {"virtual-port",
         QStringLiteral("Creates a virtual serial port, a link at PATH (for example %1), says "
                        "on standard error when it is ready, and serves it until the first "
                        "writer closes it.")
             .arg(CRuntimeFolder::SuggestedVirtualPort()),
         "PATH"},
        {"serial",
         "Reads a serial port (for example /dev/ttyUSB0:9600:8N1) until it has been silent for "
         "--idle milliseconds after its first byte.",
         "DEVICE[:SPEED[:FRAMING]]"},
        {"serial-flow", "Flow control of the serial port: none, rtscts or xonxoff.", "MODE"},
        {"idle", "Milliseconds of silence that end --serial (default 1000).", "MS"},
        {"listen-address", "The address --listen listens on (default every local address).",
         "ADDR"},
        {"allow",
         "The only clients --listen serves: addresses and networks, comma separated, or any "
         "(default anyone).",
         "LIST"},
        {"json",
         "Prints the display as one line of JSON, in the form of the web server's /display.json: "
         "rows, cursor, brightness, reverse display, and the cells that blink or are hidden."},
        {"commands", "Prints the reference of every command set, in Markdown, and exits."},
        {"trace", "Writes each unit received, and what it is, to FILE (- for standard error).",
         "FILE"},
    });
    parser.addPositionalArgument("FILE", "Bytes to process; standard input when absent or -.");
    if (!parser.parse(QCoreApplication::arguments()))
        Fail(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        // Without --settings the renderer starts from the defaults, whatever
        // lies beside it, so that its output depends on its arguments alone.
        std::printf("settings file: %s\n", parser.isSet("settings")
                                               ? qPrintable(parser.value("settings"))
                                               : "none, the defaults (--settings FILE names one)");
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("tavero-render %s\n", TAVERO_VERSION_STRING);
        return 0;
    }
    if (parser.isSet("commands")) {
        std::fputs(CommandReference::Markdown().toUtf8().constData(), stdout);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        Fail(QStringLiteral("takes at most one FILE"));
    {
        int inputs = files.isEmpty() ? 0 : 1;
        for (const char* input : {"listen", "virtual-port", "serial"})
            inputs += parser.isSet(input) ? 1 : 0;
        if (inputs > 1)
            Fail(QStringLiteral("takes one input: FILE, --listen, --virtual-port or --serial"));
    }
    if (parser.isSet("virtual-port") && parser.value("virtual-port").isEmpty())
        Fail(QStringLiteral("--virtual-port needs a path"));

    // Checked now, so that a mistake is refused before anything starts.
    QHostAddress listenAddress;
    if (auto error =
            CAccessRules::ParseListenAddress(parser.value("listen-address"), listenAddress))
        Fail(QStringLiteral("--listen-address: %1").arg(*error));
    std::vector<CAccessRules::Network> allowed;
    if (parser.isSet("allow"))
        if (auto error = CAccessRules::ParseAllowedOption(parser.value("allow"), allowed))
            Fail(QStringLiteral("--allow: %1").arg(*error));
    if ((parser.isSet("listen-address") || parser.isSet("allow")) && !parser.isSet("listen"))
        Fail(QStringLiteral("--listen-address and --allow go with --listen"));

    int width = 800;
    int height = 200;
    if (parser.isSet("size")) {
        const QStringList parts = parser.value("size").split(QLatin1Char('x'));
        bool okW = false;
        bool okH = false;
        if (parts.size() == 2) {
            width = parts[0].toInt(&okW);
            height = parts[1].toInt(&okH);
        }
        if (!okW || !okH || width < 1 || height < 1 || width > 16384 || height > 16384)
            Fail(QStringLiteral("--size takes WIDTHxHEIGHT, for example 800x200"));
    }
    const int chunk = IntOption(parser, "chunk", 1, kMaxChunk, kMaxChunk);
    const int settle = IntOption(parser, "settle", 0, 3600 * 1000, 0);
    const int port = IntOption(parser, "listen", 1, 65535, 0);
    const int idle = IntOption(parser, "idle", 1, 3600 * 1000, 1000);

    // Without a settings file the defaults hold, whatever lies beside the binary.
    QTemporaryDir empty;
    g_emptySettingsDir = &empty;
    if (parser.isSet("settings")) {
        const QString path = parser.value("settings");
        if (!QFile::exists(path))
            Fail(QStringLiteral("cannot read settings file %1").arg(path));
        CConfiguration::SetPathOverride(path);
    } else {
        CConfiguration::SetPathOverride(empty.filePath(QStringLiteral("Setting.ini")));
    }
    // Parts of the serial line left out come from the settings, as in the program.
    SerialLine line = CConnectionSettings::Load().m_serial;
    if (parser.isSet("serial")) {
        if (auto error = line.SetFromOption(parser.value("serial")))
            Fail(QStringLiteral("--serial: %1").arg(*error));
        if (line.device.isEmpty())
            Fail(QStringLiteral("--serial needs a device, for example /dev/ttyUSB0:9600:8N1"));
    }
    if (parser.isSet("serial-flow"))
        if (auto error = line.SetFlow(parser.value("serial-flow")))
            Fail(QStringLiteral("--serial-flow: %1").arg(*error));

    int commandSet = 0;
    {
        CPDProperties stored;
        stored.Load();
        commandSet = stored.GetCommandSetNumber();
    }
    commandSet = IntOption(parser, "command-set", 0, 3, commandSet);

    std::unique_ptr<CPD> pd = CreateEmulation(commandSet);
    pd->SetRows(IntOption(parser, "rows", 1, 255, pd->GetRows()));
    pd->SetColumns(IntOption(parser, "columns", 1, 255, pd->GetColumns()));
    CDisplaySurface surface;
    surface.SetPD(pd.get());
    pd->SetDisplayWindow(&surface);
    if (!parser.isSet("size")) {
        // The default area grows with the grid, at a size a glyph can still
        // be read at, so that every grid lays out.
        width = std::max(width, pd->GetColumns() * kLegibleCellWidth + 6);
        height = std::max(height, pd->GetRows() * kLegibleCellHeight + 10);
    }
    surface.Resize(width, height);
    if (!pd->LayoutCells(true, true)) {
        const QSize smallest = SmallestArea(*pd);
        Fail(QStringLiteral("--size %1x%2 is too small for %3 rows of %4 columns; the smallest "
                            "that works is %5x%6")
                 .arg(width)
                 .arg(height)
                 .arg(pd->GetRows())
                 .arg(pd->GetColumns())
                 .arg(smallest.width())
                 .arg(smallest.height()));
    }

    CTrace trace;
    if (parser.isSet("trace")) {
        if (!trace.Open(parser.value("trace")))
            std::fprintf(stderr, "tavero-render: %s\n", qPrintable(trace.Problem()));
        trace.SetOnProblem([](const QString& problem) {
            std::fprintf(stderr, "tavero-render: %s\n", qPrintable(problem));
        });
        if (trace.IsActive())
            pd->SetTrace(&trace);
    }

    CInputPath path;
    path.SetOnEvent([&](const QString& source, const QString& what) {
        trace.Event(source, what);
        if (what == QLatin1String("switch"))
            trace.SetSource(source);
    });
    qint64 received = 0;
    path.SetOnBytes([&](const std::uint8_t* bytes, int count) {
        received += count;
        pd->ProcessInput(bytes, count);
    });
    path.SetOnReset([&] { pd->DropPendingInput(trace.IsActive() ? &trace : nullptr); });

    if (port > 0 || parser.isSet("virtual-port") || parser.isSet("serial")) {
        // Only what the options name runs: of the settings file, only the
        // serial line's parts the option leaves out.
        CConnectionSettings connections;
        if (port > 0) {
            connections.m_strListenAddress = parser.value("listen-address");
            connections.m_strAllowedClients = parser.value("allow");
        }
        connections.m_strVirtualPort = parser.value("virtual-port");
        if (parser.isSet("serial"))
            connections.m_serial = line;
        CInputs inputs(path);
        StartInput(inputs, connections, port > 0 ? std::optional<int>(port) : std::nullopt);
        if (port > 0)
            ServeTcp(inputs);
        else if (parser.isSet("virtual-port"))
            ServeVirtualPort(inputs, received);
        else
            ServeSerial(idle, received);
    } else {
        const QString file = files.isEmpty() ? QString() : files.first();
        if (!FeedFile(file, chunk, path))
            Fail(QStringLiteral("cannot read %1").arg(file.isEmpty() ? "standard input" : file));
    }
    RunEvents(settle, *pd);
    // A command still open when the input ends is never run; the trace says
    // so, as it does when a new writer takes over.
    if (trace.IsActive())
        pd->DropPendingInput(&trace);

    // Workers stop first, so the picture and the text agree.
    pd->StopScrolling();
    surface.PaintPending();
    if (parser.isSet("json")) {
        std::printf("%s\n",
                    QJsonDocument(DisplayState(*pd)).toJson(QJsonDocument::Compact).constData());
    } else {
        for (const QString& row : DisplayRows(*pd))
            std::printf("%s\n", row.toUtf8().constData());
        auto lock = pd->LockDisplay();
        std::printf("cursor %d %s\n", pd->GetCursorIndex(),
                    pd->IsCursorShown() ? "shown" : "hidden");
    }
    if (parser.isSet("png") && !surface.Image().save(parser.value("png"), "PNG"))
        Fail(QStringLiteral("cannot write %1").arg(parser.value("png")));
    std::fflush(stdout);
    pd->SetTrace(nullptr);
    pd->SetDisplayWindow(nullptr);
    g_emptySettingsDir = nullptr;
    return 0;
}
