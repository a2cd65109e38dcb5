#pragma once

#include <QString>

// Qt's file and colour dialogs keep their history in a settings file of the
// toolkit's own, shared by every Qt program of the account; a run of Tavero
// keeps nothing in the user's folders but its settings. So the toolkit's
// user settings of this process live in a private folder of the run.
class DialogHistory {
public:
    // Points this process's user-scope toolkit settings at a new private
    // folder, removed at exit; the colour dialog writes as the process ends,
    // so this is called before the application is made. Returns the folder,
    // or an empty text when none could be made (the history is then not
    // kept at all).
    static QString KeepPrivate();
    // Removes the folder now.
    static void Forget();
};
