#pragma once

#include <QString>

// Qt's file and colour dialogs keep their history in a settings file of the
// toolkit's own; a run of Tavero keeps nothing in the user's folders but its
// settings, so a history file that the run made goes when the run ends.
class DialogHistory {
public:
    // Where the toolkit keeps it: QtProject.conf in the user's configuration
    // folder.
    static QString FilePath();
    // Removes path, and the lock file beside it, when existedBefore is false.
    static void Forget(const QString& path, bool existedBefore);
    // Notes now whether the file is there and forgets it at exit if not; the
    // colour dialog writes it as the process ends, so this runs after that.
    static void ForgetAtExit();
};
