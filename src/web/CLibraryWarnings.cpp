/*
 * Swaps in a process-wide Qt message handler while at least one instance exists, counts the
 * non-fatal messages whose category starts with qt.httpserver, and hands the rest to the handler
 * that was there before.
 */
#include "CLibraryWarnings.h"

#include <QMutex>
#include <QtGlobal>

#include <atomic>
#include <cstring>

namespace {

// A message handler is the process's own, so its state is too.
std::atomic<std::uint64_t> g_count{0};
QMutex g_lock;
QtMessageHandler g_previous = nullptr;
int g_installed = 0;

bool FromClientLibraries(const char* category) {
    return category && std::strncmp(category, "qt.httpserver", 13) == 0;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // A fatal message ends the program, so it is passed on whatever its category.
    if (type != QtFatalMsg && FromClientLibraries(context.category)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    QtMessageHandler previous = nullptr;
    {
        // Held only for the copy: a previous handler that logs would re-enter Handle and deadlock.
        QMutexLocker lock(&g_lock);
        previous = g_previous;
    }
    // Qt hands back its default handler when none was installed.
    if (previous)
        previous(type, context, message);
}

} // namespace

CLibraryWarnings::CLibraryWarnings() {
    QMutexLocker lock(&g_lock);
    if (g_installed++ == 0)
        g_previous = qInstallMessageHandler(Handle);
}

CLibraryWarnings::~CLibraryWarnings() {
    QMutexLocker lock(&g_lock);
    if (--g_installed == 0) {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
    }
}

std::uint64_t CLibraryWarnings::Count() {
    return g_count.load(std::memory_order_relaxed);
}
