#include "CAutostart.h"

#include "CConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString CAutostart::EntryPath() {
    return CConfiguration::ConfigHome() + QStringLiteral("/autostart/tavero.desktop");
}

bool CAutostart::IsEnabled() {
    return QFileInfo(EntryPath()).isFile();
}

QString CAutostart::ExecArgument(const QString& argument) {
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        needsQuotes = needsQuotes || kReserved.contains(c);
        // Inside quotes these four are escaped with a backslash; a field code
        // sign is doubled.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        if (c == u'%')
            quoted += QLatin1Char('%');
        quoted += c;
    }
    if (!needsQuotes)
        return quoted;
    // The whole value is a string of the format too, whose own escape for a
    // backslash comes on top.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CAutostart::EntryText(const QString& program, const QString& settingsFile) {
    QString exec = ExecArgument(program);
    if (!settingsFile.isEmpty())
        exec += QStringLiteral(" --settings ") + ExecArgument(settingsFile);
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tavero\n"
                          "Comment=Customer pole display, started with the session\n"
                          "Exec=%1\n"
                          "Icon=tavero\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec);
}

bool CAutostart::Set(bool enabled, const QString& program, const QString& settingsFile) {
    const QString path = EntryPath();
    const QString folder = QFileInfo(path).absolutePath();
    // Whether the folder is ours to remove with the entry: only when this
    // program made it, as its entry remembers.
    bool madeFolder = false;
    if (QFile entry(path); entry.open(QIODevice::ReadOnly))
        madeFolder = entry.read(64 * 1024).contains("\n" + kMadeFolderKey + "=true");
    if (!enabled) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return false;
        if (madeFolder)
            QDir().rmdir(folder); // kept when anything else is in it
        return true;
    }
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        madeFolder = true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = EntryText(program, settingsFile).toUtf8();
    if (madeFolder)
        text += kMadeFolderKey + "=true\n";
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
