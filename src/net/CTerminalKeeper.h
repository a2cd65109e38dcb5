#pragma once

#include <QByteArray>

#include <sys/types.h>

// Keeps a pseudo-terminal the controlling terminal of a session of its own: a
// small child process leads that session and holds nothing else. A terminal
// controls one session only, so a writer that leads a session (a daemon that
// opens the port without O_NOCTTY) cannot take it, and the port going away
// never signals that writer. The child holds no descriptor of the terminal,
// so the port still hangs up when every writer has closed it. It ends when
// the keeper is released or its owner ends, however that happens.
class CTerminalKeeper {
public:
    CTerminalKeeper() = default;
    CTerminalKeeper(const CTerminalKeeper&) = delete;
    CTerminalKeeper& operator=(const CTerminalKeeper&) = delete;
    ~CTerminalKeeper();

    // Returns false, with errno set, when the terminal could not be kept; the
    // port works as before then, only without this protection.
    bool Keep(const QByteArray& device);
    // Ends the child and waits for it.
    void Release();
    bool IsKeeping() const { return m_child > 0; }
    // Whether the last Keep() may have opened and closed the terminal, kept
    // or not: a port that was opened and closed reads as hung up.
    bool MayHaveOpened() const { return m_bMayHaveOpened; }
    pid_t Child() const { return m_child; }

private:
    pid_t m_child = -1;
    // The child's end ends it when this closes, even if the owner is killed.
    int m_link = -1;
    bool m_bMayHaveOpened = false;
};
