#include "DialogHistory.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace {
QString g_path;
bool g_existed = true;

void ForgetNow() {
    DialogHistory::Forget(g_path, g_existed);
}
} // namespace

QString DialogHistory::FilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/QtProject.conf");
}

void DialogHistory::Forget(const QString& path, bool existedBefore) {
    if (existedBefore || path.isEmpty())
        return;
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".lock"));
}

void DialogHistory::ForgetAtExit() {
    g_path = FilePath();
    g_existed = QFile::exists(g_path);
    // Registered before the dialogs' own exit work, so it runs after it.
    std::atexit(ForgetNow);
}
