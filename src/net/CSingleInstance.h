#pragma once

#include <QString>

// A lock of this user by name: it lets only one copy of the program run per
// user, and one process serve a virtual serial port's path. It is a locked
// file, name.lock, in the user's private runtime folder, so another user can
// neither take it nor hold it; the system releases it when the process ends,
// however it ends, and a clean end removes the file.
class CSingleInstance {
public:
    // The name of the program's own lock.
    static const QString kProgram;

    explicit CSingleInstance(const QString& name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // False when another process of this user holds the lock. True, with
    // Problem() saying why, when there is no private folder to lock in: no
    // other user can then stop the program by taking the lock.
    bool IsFirst() const { return m_bFirst; }
    QString Problem() const { return m_strProblem; }
    // The lock file, or an empty text.
    QString FilePath() const { return m_strPath; }

    // Whether a process of this user holds the lock of name now. It only
    // looks (the system's table of locks), so a copy starting at this moment
    // is never turned away; false when it cannot tell.
    static bool IsHeld(const QString& name);

private:
    int m_fd = -1;
    bool m_bFirst = true;
    QString m_strPath;
    QString m_strProblem;
};
