#pragma once

#include <QString>

#include <optional>

// The user's private folder for what lives only while the program runs: the
// locks, and the virtual serial port's suggested link. It is
// $XDG_RUNTIME_DIR when that is a folder of this user that no one else can
// write to; else /run/user/UID on the same terms; else /tmp/tavero-UID,
// made with mode 0700 when missing and used only when it is this user's own
// folder (not a link) that no one else can write to. Another user who
// creates /tmp/tavero-UID first gets no say: there is then no folder, and
// Problem() says why.
class CRuntimeFolder {
public:
    enum class Create { Yes, No };
    // The folder, or an empty text when none can be used. With Create::No a
    // missing /tmp/tavero-UID is named but not made.
    static QString Path(QString* problem = nullptr, Create create = Create::Yes);
    // The suggested path of the virtual serial port's link: tavero-display in
    // the private folder, or in the home folder when there is none.
    static QString SuggestedVirtualPort();

    // Whether no user but this one (and root) may create or remove entries
    // in the open folder; looked is false when it cannot be looked at. A sticky folder (as /tmp)
    // protects only entries of this user.
    struct Writers {
        bool looked = false;
        bool othersMayWrite = false;
        bool sticky = false;
    };
    static Writers WhoMayWrite(int folder);
};
