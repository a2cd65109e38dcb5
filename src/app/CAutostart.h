#pragma once

#include <QByteArray>
#include <QString>

// "Start Tavero when I log in": a desktop entry in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart) that starts this program, with the
// settings file it was started with.
class CAutostart {
public:
    static QString EntryPath();
    static bool IsEnabled();
    // Writes the entry for program (and --settings settingsFile when that is
    // not empty), or removes it. Returns false when that failed.
    static bool Set(bool enabled, const QString& program, const QString& settingsFile);
    // The entry's text.
    static QString EntryText(const QString& program, const QString& settingsFile);
    // One argument of an Exec line, quoted where the desktop entry format
    // asks for it.
    static QString ExecArgument(const QString& argument);
    // Written into the entry when Tavero made the autostart folder for it, so
    // that turning autostart off removes the folder too when it is empty.
    static inline const QByteArray kMadeFolderKey = "X-Tavero-MadeFolder";
};
