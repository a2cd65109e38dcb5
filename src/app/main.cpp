// tavero: the virtual customer pole display.

#include "CAccessRules.h"
#include "CConfiguration.h"
#include "CConnectionSettings.h"
#include "CPDDlg.h"
#include "CProgram.h"
#include "CRuntimeFolder.h"
#include "CSettingsCommand.h"
#include "CSingleInstance.h"
#include "CWebHosts.h"
#include "CWebOrigins.h"
#include "CWebSettings.h"
#include "DialogHistory.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair that carries signals into the event loop: OnSignal writes to end 1, a
// notifier in main reads end 0. It is global because a signal handler is given no context, and it
// stays at -1 until main makes the pair, which comes before the handlers are installed.
int g_signalPipe[2] = {-1, -1};

// The signal's number is ignored, since each signal it is installed for asks for the same thing,
// an orderly exit. The byte's value means nothing either; its arrival is what wakes the event
// loop.
void OnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// The last line printed depends on the path override, so main sets that before it calls this. The
// text goes to standard output, while refusals go to standard error.
void PrintHelp() {
    std::puts("Usage: tavero [--settings FILE] [--port N] [--virtual-port PATH]\n"
              "              [--serial DEVICE[:SPEED[:FRAMING]]] [--serial-flow MODE]\n"
              "              [--listen-address ADDR] [--allow LIST] [--trace FILE]\n"
              "              [--web-port N] [--web-certificate FILE --web-key FILE]\n"
              "              [--web-input] [--web-origins LIST] [--web-hosts LIST]\n"
              "              [--hide-pointer] [--version] [--help]\n"
              "       tavero [--settings FILE] [--set NAME=VALUE]... [--show]\n"
              "\n"
              "Shows a virtual customer pole display full screen and receives its\n"
              "bytes over TCP (port 6688 unless the settings say otherwise), and\n"
              "from a virtual or real serial port when one is set.\n"
              "\n"
              "  --settings FILE      use FILE instead of Setting.ini beside the program\n"
              "  --port N             listen on TCP port N for this run, instead of the\n"
              "                       port of the settings (which stays as it is)");
    // Printed apart from the text around it because the example path is worked out at run time.
    std::printf("  --virtual-port PATH  create a virtual serial port, a link at PATH that a\n"
                "                       point-of-sale program opens as its serial display,\n"
                "                       for example %s\n",
                qPrintable(CRuntimeFolder::SuggestedVirtualPort()));
    std::puts("  --serial DEVICE[:SPEED[:FRAMING]]\n"
              "                       read a serial port, for example /dev/ttyUSB0:9600:8N1;\n"
              "                       SPEED 1200 to 115200, FRAMING 7 or 8 data bits, parity\n"
              "                       N, E or O, 1 or 2 stop bits; parts left out come from\n"
              "                       the settings (9600 and 8N1 unless set there); a device\n"
              "                       whose own name ends in :NUMBER is written with a colon\n"
              "                       after it (DEVICE:)\n"
              "  --serial-flow MODE   flow control of the serial port: none, rtscts, xonxoff\n"
              "  --listen-address ADDR\n"
              "                       the address the TCP server listens on, for example\n"
              "                       127.0.0.1 to keep the display to this machine;\n"
              "                       every local address unless given (:: is every\n"
              "                       address, 0.0.0.0 every IPv4 address)\n"
              "  --allow LIST         the only TCP clients served: addresses and networks,\n"
              "                       comma separated, for example 192.168.1.20,10.0.0.0/8,\n"
              "                       or any for anyone; anyone unless given\n"
              "  --web-port N         serve the display to browsers on port N (0: off; off\n"
              "                       unless given or set in the settings), on the TCP\n"
              "                       server's listen address, to its allowed clients\n"
              "  --web-certificate FILE, --web-key FILE\n"
              "                       serve HTTPS with this PEM certificate (chain) and\n"
              "                       unencrypted PEM private key instead of HTTP\n"
              "  --web-input          let web pages send the display's bytes: POST /input\n"
              "                       and the WebSocket /input\n"
              "  --web-origins LIST   the web pages that may send input, as origins, comma\n"
              "                       separated, for example https://pos.example.com, or *\n"
              "                       for any page; Tavero's own pages always may\n"
              "  --web-hosts LIST     more names browsers may open the web server by, comma\n"
              "                       separated, for example till-01.shop.example; this\n"
              "                       machine's addresses, localhost and local-only names\n"
              "                       (one label, .local, .internal, .home.arpa) always may\n"
              "  --trace FILE         write what the point-of-sale program sends, unit by\n"
              "                       unit, and what Tavero makes of it to FILE (- for\n"
              "                       standard error); FILE must be a regular file or new\n"
              "  --show               print every setting the dialogs change as NAME=VALUE,\n"
              "                       one a line, and exit; no display is needed\n"
              "  --set NAME=VALUE     change a setting by the name --show gives it, through\n"
              "                       the dialogs' checks, and exit; a bad name or value\n"
              "                       changes nothing (exit status 2). A running Tavero\n"
              "                       takes the new settings at its next start\n"
              "  --hide-pointer       hide the mouse pointer over the display from the\n"
              "                       start, whatever the settings say\n"
              "  --version            print the version and exit\n"
              "  --help               print this help and exit\n"
              "\n"
              "An empty PATH or DEVICE turns off an input the settings file sets.\n"
              "Without a desktop, tavero-render runs the same display headless.");
    // The file this run would use: the override, or the rule's choice.
    std::printf("settings file: %s\n", qPrintable(CConfiguration::GetFilePath()));
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
std::optional<QString> OptionValue(const std::string& name, int argc, char** argv, int& i) {
    // When the value is the next argument, i is moved onto it, so the caller's loop does not read
    // it as an option of its own: "--port 7000" uses up two arguments, "--port=7000" one. Whatever
    // follows the name is taken, even text that starts with dashes.
    const std::string arg = argv[i];
    if (arg == name && i + 1 < argc)
        return QString::fromLocal8Bit(argv[++i]);
    // A prefix test that includes the equals sign, so "--serial-flow=none" is not taken for
    // "--serial". Nothing after the sign gives an empty text, not nullopt; that is how "--serial="
    // can turn an input off.
    if (arg.rfind(name + "=", 0) == 0)
        return QString::fromLocal8Bit(argv[i] + name.size() + 1);
    return std::nullopt;
}

// An option that takes a value, given last without one.
bool TakesValue(const std::string& arg) {
    // Asked only after OptionValue has matched nothing, so a name found here stood last on the
    // command line. The list must be kept in step with the options main reads: a name left out
    // would be reported as an unknown argument instead of one that lacks its value.
    for (const char* name :
         {"--settings", "--port", "--virtual-port", "--serial", "--serial-flow", "--listen-address",
          "--allow", "--trace", "--web-port", "--web-certificate", "--web-key", "--web-origins",
          "--web-hosts", "--set"})
        if (arg == name)
            return true;
    return false;
}

// Every descriptor the system lets this user have: a burst of web clients
// must not leave the till's inputs without one. The web server sizes its
// bounds by what this leaves.
void RaiseDescriptorLimit() {
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges, for example from
    // 1024 to 4096. If either call fails, the start goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Ends the process with status 2, so code after a call can rely on a valid value. std::exit does
// not destroy main's local objects; that is why it is called only while options are read, before
// the instance lock and the application exist.
[[noreturn]] void Refuse(const std::string& option, const QString& error) {
    std::fprintf(stderr, "tavero: %s: %s\n", option.c_str(), qPrintable(error));
    std::exit(2);
}

} // namespace

// The order of the steps matters: options are read and checked first, then help and the settings
// commands are answered without a lock or a display, then come the lock, the dialogs' private
// folder, the application, the settings with the options laid over them, and last the program
// itself.
int main(int argc, char** argv) {
    QString settingsFile;
    // Optional, so that an option not given, which leaves the setting alone, differs from one
    // given with an empty value, which replaces the setting with nothing.
    std::optional<QString> virtualPort;
    std::optional<QString> serial;
    std::optional<QString> serialFlow;
    std::optional<QString> listenAddress;
    std::optional<QString> allowed;
    QString traceFile;
    std::optional<int> port;
    std::optional<int> webPort;
    std::optional<QString> webCertificate;
    std::optional<QString> webKey;
    std::optional<QString> webOrigins;
    std::optional<QString> webHosts;
    bool webInput = false;
    bool hidePointer = false;
    bool help = false;
    QStringList assignments;
    bool show = false;
    // Of an option given twice the later value wins, except --set, whose values are collected in
    // order. The first bad argument ends the run, even if --help was read before it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Answered on the spot: what follows it is not even checked, while a mistake before it has
        // already been refused.
        if (arg == "--version") {
            std::printf("tavero %s\n", TAVERO_VERSION_STRING);
            return 0;
        }
        // Answered once every option is read, so that the settings file it
        // names is the one --settings chose.
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--show") {
            show = true;
        } else if (auto value = OptionValue("--set", argc, argv, i)) {
            assignments << *value;
        } else if (auto value = OptionValue("--settings", argc, argv, i)) {
            settingsFile = *value;
        } else if (auto value = OptionValue("--port", argc, argv, i)) {
            bool ok = false;
            const int number = value->toInt(&ok);
            // Text that is not a number leaves ok false. Unlike --web-port, 0 is refused here, as
            // it does not stand for "off".
            if (!ok || number < 1 || number > 65535)
                Refuse("--port", QStringLiteral("takes a port number from 1 to 65535"));
            port = number;
        } else if (auto value = OptionValue("--virtual-port", argc, argv, i)) {
            virtualPort = *value;
        } else if (auto value = OptionValue("--serial", argc, argv, i)) {
            // Checked now, so a typing mistake is refused before anything starts.
            SerialLine check;
            // The parsed result is thrown away and the text kept: it is applied later to the
            // loaded settings, so that the parts it leaves out can come from there.
            if (auto error = check.SetFromOption(*value))
                Refuse("--serial", *error);
            serial = *value;
        } else if (auto value = OptionValue("--serial-flow", argc, argv, i)) {
            SerialLine check;
            if (auto error = check.SetFlow(*value))
                Refuse("--serial-flow", *error);
            serialFlow = *value;
        } else if (auto value = OptionValue("--listen-address", argc, argv, i)) {
            QHostAddress address;
            if (auto error = CAccessRules::ParseListenAddress(*value, address))
                Refuse("--listen-address", *error);
            listenAddress = *value;
        } else if (auto value = OptionValue("--allow", argc, argv, i)) {
            std::vector<CAccessRules::Network> networks;
            if (auto error = CAccessRules::ParseAllowedOption(*value, networks))
                Refuse("--allow", *error);
            allowed = *value;
        } else if (auto value = OptionValue("--trace", argc, argv, i)) {
            if (value->isEmpty())
                Refuse("--trace", QStringLiteral("needs a file, or - for standard error"));
            traceFile = *value;
        } else if (auto value = OptionValue("--web-port", argc, argv, i)) {
            int number = 0;
            // An empty text is refused whatever ParsePort makes of it, so that number is taken
            // only from a value that was really given.
            if (auto error = CWebSettings::ParsePort(*value, number); error || value->isEmpty())
                Refuse("--web-port", QStringLiteral("takes a port number from 1 to 65535, or 0 "
                                                    "for no web server"));
            webPort = number;
        } else if (auto value = OptionValue("--web-certificate", argc, argv, i)) {
            // The certificate and key are taken as they are; unlike the addresses and lists, they
            // are not checked while options are read.
            webCertificate = *value;
        } else if (auto value = OptionValue("--web-key", argc, argv, i)) {
            webKey = *value;
        } else if (arg == "--web-input") {
            webInput = true;
        } else if (arg == "--hide-pointer") {
            hidePointer = true;
        } else if (auto value = OptionValue("--web-origins", argc, argv, i)) {
            CWebOrigins check;
            if (auto error = CWebOrigins::Parse(*value, check))
                Refuse("--web-origins", *error);
            webOrigins = *value;
        } else if (auto value = OptionValue("--web-hosts", argc, argv, i)) {
            CWebHosts check;
            if (auto error = CWebHosts::Parse(*value, check))
                Refuse("--web-hosts", *error);
            webHosts = *value;
        } else if (TakesValue(arg)) {
            std::fprintf(stderr, "tavero: %s needs a value (try --help)\n", argv[i]);
            return 2;
        } else {
            std::fprintf(stderr, "tavero: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }
    // Help wins over --show and --set, so with them on one command line nothing is changed.
    if (help) {
        if (!settingsFile.isEmpty())
            CConfiguration::SetPathOverride(settingsFile);
        PrintHelp();
        return 0;
    }
    // Before anything that needs a display or the single-instance lock.
    if (show || !assignments.isEmpty()) {
        CConfiguration::SetPathOverride(settingsFile);
        // The command gets only the assignments and the show flag, so options for a run, such as
        // --port, are checked but have no effect here. Its result is the exit status.
        return CSettingsCommand(assignments, show).Run(stdout, stderr);
    }

    // Done before the web server exists, which goes by the limit it finds.
    RaiseDescriptorLimit();

    // A second copy ends at once and silently: no window, no port.
    CSingleInstance instance(CSingleInstance::kProgram);
    // Status 0, because a start that finds another copy running is not a failure. The object is a
    // local of main, so it lives until the program and the application are gone.
    if (!instance.IsFirst())
        return 0;
    if (!instance.Problem().isEmpty())
        std::fprintf(stderr, "tavero: %s; more than one copy may run\n",
                     qPrintable(instance.Problem()));
    // After the instance check, so that a second copy ends without having made a folder.
    DialogHistory::KeepPrivate();

    // Nothing of a run is kept in the user's folders but the settings: the
    // web engine's shaders are compiled again each run, as its pages are.
    QCoreApplication::setAttribute(Qt::AA_DisableShaderDiskCache);
    // Toolkit options such as -platform never get this far, since the loop above refuses what it
    // does not know.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavero"));
    QApplication::setApplicationVersion(QStringLiteral(TAVERO_VERSION_STRING));
    // Otherwise Qt would leave the event loop by itself once the last visible window is closed.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavero.png")));
    // Must come before the first look at the settings, or the check and the loads below would read
    // another file than the one chosen.
    if (!settingsFile.isEmpty())
        CConfiguration::SetPathOverride(settingsFile);
    // Said once: otherwise the defaults would silently stand in for settings
    // someone made.
    if (CConfiguration::IsRecordDamaged(QStringLiteral("Setting"), QStringLiteral("Data")))
        std::fprintf(stderr, "tavero: the settings in %s cannot be read; the defaults are used\n",
                     qPrintable(CConfiguration::GetFilePath()));
    QStringList problems;
    // Both loads add to one list, which is printed below; a problem in the settings is reported
    // but does not stop the start.
    CConnectionSettings connections = CConnectionSettings::Load(&problems);
    CWebSettings web = CWebSettings::Load(&problems);
    for (const QString& problem : problems)
        std::fprintf(stderr, "tavero: %s\n", qPrintable(problem));
    // From here on the command line is laid over the loaded values, in these local copies. An
    // empty path counts as given and replaces the one in the settings.
    if (virtualPort)
        connections.m_strVirtualPort = *virtualPort;
    // The returned error is not looked at, as the same text already passed this check while the
    // options were read.
    if (serial)
        connections.m_serial.SetFromOption(*serial);
    if (serialFlow)
        connections.m_serial.SetFlow(*serialFlow);
    if (listenAddress)
        connections.m_strListenAddress = *listenAddress;
    if (allowed)
        connections.m_strAllowedClients = *allowed;

    // A given 0 is applied too, so --web-port 0 turns off a server that the settings turn on.
    if (webPort)
        web.m_nPort = *webPort;
    if (webCertificate)
        web.m_strCertificate = *webCertificate;
    if (webKey)
        web.m_strKey = *webKey;
    // The option can only turn input on; without it the setting stands.
    if (webInput)
        web.m_bInput = true;
    if (webOrigins)
        web.m_strOrigins = *webOrigins;
    if (webHosts)
        web.m_strHosts = *webHosts;

    int result = 0;
    {
        // Destroyed at the end of this block, while app still exists, as Qt's widgets need.
        CProgram program;
        program.SetConnections(connections);
        program.SetWebSettings(web);
        // Handed over apart from the connection settings, so the port loaded from the settings
        // stays as it is.
        if (port)
            program.SetPortOverride(*port);
        if (!traceFile.isEmpty())
            program.SetTraceFile(traceFile);
        CPDDlg& window = program.Window();
        window.SetPointerAlwaysHidden(hidePointer);
        // Signals end the program as the Exit command does.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
            // The window is the notifier's parent and the connection's context, so the notifier is
            // deleted with the window and cannot call into one that is gone. If the socket pair
            // cannot be made, no handler is installed and the signals keep their earlier action.
            auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
            QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
                char byte = 0;
                // Takes the byte out; while it stayed there the socket would remain readable and
                // the notifier would fire again and again.
                [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
                window.OnExit();
            });
            struct sigaction action {};
            action.sa_handler = OnSignal;
            sigemptyset(&action.sa_mask);
            // System calls that a signal interrupts are resumed where the system allows it,
            // instead of failing with EINTR in code that does not expect it.
            action.sa_flags = SA_RESTART;
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
            // Closing the terminal that started the program ends it too,
            // and the virtual port's link must not outlive it; but a program
            // started under nohup was asked to outlive its terminal.
            struct sigaction hangUp {};
            // Without a new action the call only reads the present one. nohup sets SIGHUP to be
            // ignored and a started program inherits that, so SIG_IGN here means the signal is to
            // be left alone.
            if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
                sigaction(SIGHUP, &action, nullptr);
        }
        // Started once the options are handed over and the handlers are in place. A signal that
        // comes before the event loop runs is not lost: its byte waits in the socket until the
        // notifier can read it.
        program.Start();
        result = QApplication::exec();
    }
    // On return app is destroyed before instance, then the exit handlers run, among them the one
    // that removes the dialogs' private folder.
    return result;
}
