#pragma once

#include "CTerminalKeeper.h"

#include <QString>

#include <functional>
#include <memory>

class CInputPath;
class CSingleInstance;
class QSocketNotifier;

// A virtual serial port: a pseudo-terminal in raw mode whose other end a
// point-of-sale program opens through a symbolic link, as it would open a
// serial device. What the program writes goes to the input path. It serves
// any number of writers one after the other; when every writer has closed
// the port, the next bytes are a new writer's. Nothing is ever written back.
// Everything runs on the thread that owns the object, without blocking.
class CVirtualPort {
public:
    static constexpr int kTurnBudgetMs = 10;
    // What the trace calls this input.
    static const QString kSource;

    explicit CVirtualPort(CInputPath& path);
    CVirtualPort(const CVirtualPort&) = delete;
    CVirtualPort& operator=(const CVirtualPort&) = delete;
    // Removes the link, if it still leads to this port.
    ~CVirtualPort();

    // Creates the port and the link at linkPath (made absolute). A link of
    // this user to a pseudo-terminal that an earlier run left there is
    // replaced; anything else at linkPath, and the link of a port another
    // process serves, is left as it is; so is any link there when no lock
    // can tell. A folder that other users may write to, or one below such a
    // folder, is refused unless that folder is sticky. Returns false with
    // Problem() saying why; true with Problem() saying what works less well
    // than it should, or empty.
    bool Open(const QString& linkPath);
    bool IsOpen() const { return m_master >= 0; }
    QString Problem() const { return m_strProblem; }
    QString LinkPath() const { return m_strLink; }
    // The terminal device the link leads to, for example /dev/pts/3.
    QString DevicePath() const { return m_strDevice; }

    // Called once every writer has closed the port and everything written
    // has been handed on.
    void SetOnWritersGone(std::function<void()> handler);

private:
    bool TakePath();
    bool FolderIsSafe();
    bool CreateTerminal();
    void MakeRaw();
    bool WatchOpens();
    bool PlaceLink();
    void RemoveLink();
    void OnReadable();
    void OnOpened();
    void Close();

    CInputPath& m_path;
    int m_master = -1;
    // Open only where opens cannot be watched: it keeps the port from hanging
    // up between writers, which then cannot be told apart.
    int m_ownSlave = -1;
    int m_watch = -1;
    CTerminalKeeper m_keeper;
    std::unique_ptr<QSocketNotifier> m_masterNotifier;
    std::unique_ptr<QSocketNotifier> m_watchNotifier;
    // Held while the port serves its path, so no other process takes it over.
    std::unique_ptr<CSingleInstance> m_pPathLock;
    int m_nWriter = 0;
    bool m_bReceiving = false;
    // Every writer had gone, and nothing has been read since.
    bool m_bHungUp = false;
    bool m_bLinkPlaced = false;
    QString m_strLink;
    // The link's folder as the system resolves it, and that folder open.
    QString m_strFolder;
    int m_folder = -1;
    QString m_strName;
    // Other users may write to the folder; it is sticky, else refused.
    bool m_bSharedFolder = false;
    // No path lock could be taken.
    bool m_bUnlocked = false;
    QString m_strDevice;
    QString m_strProblem;
    std::function<void()> m_onWritersGone;
};
