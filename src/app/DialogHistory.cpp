#include "DialogHistory.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>

namespace {
QString g_folder;

void ForgetNow() {
    DialogHistory::Forget();
}
} // namespace

QString DialogHistory::KeepPrivate() {
    Forget();
    QByteArray pattern =
        QFile::encodeName(QDir::tempPath() + QStringLiteral("/tavero-dialogs-XXXXXX"));
    const char* made = ::mkdtemp(pattern.data());
    g_folder = made ? QFile::decodeName(made) : QString();
    // Without a folder of its own the history goes nowhere: a folder under a
    // device cannot be made, so nothing is written.
    const QString path = made ? g_folder : QStringLiteral("/dev/null/tavero");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    // Registered before the dialogs' own exit work, so it runs after it.
    static const bool registered = std::atexit(ForgetNow) == 0;
    Q_UNUSED(registered);
    return g_folder;
}

void DialogHistory::Forget() {
    if (!g_folder.isEmpty())
        QDir(g_folder).removeRecursively();
    g_folder.clear();
}
