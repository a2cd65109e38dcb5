// tavero: the virtual customer pole display.

#include "CConfiguration.h"
#include "CPDDlg.h"
#include "CSingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

void PrintHelp() {
    std::puts("Usage: tavero [--settings FILE] [--version] [--help]\n"
              "\n"
              "Shows a virtual customer pole display full screen and receives its\n"
              "bytes over TCP (port 6688 unless the settings say otherwise).\n"
              "\n"
              "  --settings FILE  use FILE instead of Setting.ini beside the program\n"
              "  --version        print the version and exit\n"
              "  --help           print this help and exit\n"
              "\n"
              "Without a desktop, tavero-render runs the same display headless.");
}

} // namespace

int main(int argc, char** argv) {
    QString settingsFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("tavero %s\n", TAVERO_VERSION_STRING);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--settings" && i + 1 < argc) {
            settingsFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.rfind("--settings=", 0) == 0) {
            settingsFile = QString::fromLocal8Bit(argv[i] + std::strlen("--settings="));
        } else {
            std::fprintf(stderr, "tavero: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }

    // A second copy ends at once and silently: no window, no port.
    CSingleInstance instance("VNTTVR");
    if (!instance.IsFirst())
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavero"));
    QApplication::setApplicationVersion(QStringLiteral(TAVERO_VERSION_STRING));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavero.png")));
    if (!settingsFile.isEmpty())
        CConfiguration::SetPathOverride(settingsFile);

    int result = 0;
    {
        CPDDlg window;
        // Signals end the program as the Exit command does.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
            QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
                char byte = 0;
                [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
                window.OnExit();
            });
            struct sigaction action {};
            action.sa_handler = OnSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            sigaction(SIGINT, &action, nullptr);
            sigaction(SIGTERM, &action, nullptr);
        }
        window.Start();
        result = QApplication::exec();
    }
    return result;
}
