#include "CVirtualPort.h"

#include "CInputPath.h"
#include "CRuntimeFolder.h"
#include "CSingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

QString KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a link");
}

// The target of a link in folder, or an empty text when it is none.
QString LinkTarget(int folder, const QByteArray& name) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlinkat(folder, name.constData(), target.data(), target.size() - 1);
    return length > 0 ? QFile::decodeName(QByteArray(target.data(), length)) : QString();
}

} // namespace

const QString CVirtualPort::kSource = QStringLiteral("virtual-port");

CVirtualPort::CVirtualPort(CInputPath& path) : m_path(path) {}

CVirtualPort::~CVirtualPort() {
    Close();
}

void CVirtualPort::SetOnWritersGone(std::function<void()> handler) {
    m_onWritersGone = std::move(handler);
}

bool CVirtualPort::Open(const QString& linkPath) {
    Close();
    m_strProblem.clear();
    m_strLink = QFileInfo(linkPath).absoluteFilePath();
    m_bHungUp = false;
    if (!TakePath() || !CreateTerminal() || !WatchOpens() || !PlaceLink()) {
        Close();
        return false;
    }
    m_nWriter = m_path.NewWriter();
    return true;
}

bool CVirtualPort::TakePath() {
    const QString off = QStringLiteral("the virtual serial port is off: ");
    // The path lock lives there; made now, so a link in it can be placed.
    CRuntimeFolder::Path();
    // One path reached through links or written two ways is still one port:
    // the lock is keyed on the folder as the system resolves it.
    const QFileInfo link(m_strLink);
    m_strName = link.fileName();
    if (m_strName.isEmpty())
        m_strName = QStringLiteral(".");
    std::array<char, PATH_MAX> resolved{};
    // Every later step goes through this folder, not the path as typed, so a
    // link on the way that someone re-points meanwhile changes nothing.
    if (::realpath(QFile::encodeName(link.absolutePath()).constData(), resolved.data()))
        m_folder = ::open(resolved.data(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folder < 0) {
        m_strProblem =
            off +
            QStringLiteral("cannot use the folder of %1 (%2)").arg(m_strLink, SystemError(errno));
        return false;
    }
    m_strFolder = QFile::decodeName(resolved.data());
    if (!FolderIsSafe())
        return false;
    const QString key = QDir(m_strFolder).filePath(m_strName);
    // A name of fixed length for any path.
    const QString name =
        QStringLiteral("tavero-port-") +
        QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha1).toHex();
    m_pPathLock = std::make_unique<CSingleInstance>(name);
    if (!m_pPathLock->IsFirst()) {
        m_strProblem = off + QStringLiteral("another process serves the port at %1").arg(m_strLink);
        return false;
    }
    // Without the lock nothing tells a left-over link from a live one.
    m_bUnlocked = !m_pPathLock->Problem().isEmpty();
    if (m_bUnlocked)
        m_strProblem = QStringLiteral("the virtual serial port cannot tell whether another "
                                      "process serves %1, so a link already there is left as "
                                      "it is (%2)")
                           .arg(m_strLink, m_pPathLock->Problem());
    return true;
}

bool CVirtualPort::FolderIsSafe() {
    // Another user who may write to the folder, or to any folder above it,
    // could replace the link (or the folder) with one to a terminal of their
    // own, where the point-of-sale program would then write the sale. A
    // sticky folder (as /tmp) keeps others from touching an entry of ours.
    // The folders above are walked from the open one, as the system reaches
    // them.
    QString folder = m_strFolder;
    int at = ::dup(m_folder);
    bool first = true;
    bool safe = true;
    // Bounded, though the top of the tree is its own parent.
    for (int depth = 0; safe && depth < PATH_MAX; ++depth) {
        if (at < 0) {
            m_strProblem = QStringLiteral("the virtual serial port is off: cannot use the folder "
                                          "%1 (%2)")
                               .arg(folder, SystemError(errno));
            safe = false;
            break;
        }
        const CRuntimeFolder::Writers writers = CRuntimeFolder::WhoMayWrite(at);
        if (!writers.looked || (writers.othersMayWrite && !writers.sticky)) {
            m_strProblem =
                QStringLiteral("the virtual serial port is off: other users may write to the "
                               "folder %1, so a link there could be replaced; choose a path in a "
                               "folder of your own, for example %2")
                    .arg(folder, CRuntimeFolder::SuggestedVirtualPort());
            safe = false;
            break;
        }
        if (first)
            m_bSharedFolder = writers.othersMayWrite;
        first = false;
        const int parent = ::openat(at, "..", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat here {};
        struct stat above {};
        const bool top = parent >= 0 && ::fstat(at, &here) == 0 && ::fstat(parent, &above) == 0 &&
                         here.st_dev == above.st_dev && here.st_ino == above.st_ino;
        ::close(at);
        at = parent;
        if (top)
            break;
        folder = QFileInfo(folder).path();
    }
    if (at >= 0)
        ::close(at);
    return safe;
}

bool CVirtualPort::CreateTerminal() {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    std::array<char, 128> name{};
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name.data(), name.size()) != 0) {
        m_strProblem = QStringLiteral("the virtual serial port is off: no pseudo-terminal (%1)")
                           .arg(SystemError(errno));
        return false;
    }
    m_strDevice = QFile::decodeName(name.data());
    // Only the user who runs the display writes to it.
    ::chmod(name.data(), S_IRUSR | S_IWUSR);
    MakeRaw();
    // Opened and closed by the keeper, it reads as hung up until a writer
    // opens it, kept or not.
    const bool kept = m_keeper.Keep(name.data());
    const int error = errno;
    m_bHungUp = kept || m_keeper.MayHaveOpened();
    if (!kept) {
        const QString off =
            QStringLiteral("the virtual serial port works without its guard against a writer "
                           "that leads a session taking it as its terminal (%1)")
                .arg(SystemError(error));
        m_strProblem = m_strProblem.isEmpty() ? off : m_strProblem + QStringLiteral("; ") + off;
    }
    return true;
}

void CVirtualPort::MakeRaw() {
    // Raw, so every byte arrives as written: no echo, no line-end translation,
    // no signal characters. A writer may change the line settings, as serial
    // libraries do; they hold until every writer has gone.
    termios mode{};
    if (::tcgetattr(m_master, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::cfsetspeed(&mode, B9600);
        ::tcsetattr(m_master, TCSANOW, &mode);
    }
}

bool CVirtualPort::WatchOpens() {
    // A terminal whose every writer has closed reads as hung up until one
    // opens it again; only the opens tell when to read again.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 &&
        ::inotify_add_watch(m_watch, QFile::encodeName(m_strDevice).constData(), IN_OPEN) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }
    if (m_watch < 0) {
        m_ownSlave =
            ::open(QFile::encodeName(m_strDevice).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_ownSlave < 0) {
            m_strProblem = QStringLiteral("the virtual serial port is off: cannot open %1 (%2)")
                               .arg(m_strDevice, SystemError(errno));
            return false;
        }
    } else {
        m_watchNotifier = std::make_unique<QSocketNotifier>(m_watch, QSocketNotifier::Read);
        QObject::connect(m_watchNotifier.get(), &QSocketNotifier::activated,
                         [this] { OnOpened(); });
    }
    m_masterNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_masterNotifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

bool CVirtualPort::PlaceLink() {
    const QByteArray name = QFile::encodeName(m_strName);
    const QString off = QStringLiteral("the virtual serial port is off: ");
    struct stat info {};
    if (::fstatat(m_folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            m_strProblem = off + QStringLiteral("%1 is %2, which is left untouched; remove it or "
                                                "choose another path for the port")
                                     .arg(m_strLink, KindOf(info.st_mode));
            return false;
        }
        if (m_bSharedFolder && info.st_uid != ::getuid()) {
            m_strProblem =
                off + QStringLiteral("%1 is a link of another user in the shared "
                                     "folder %2, which is left untouched; a "
                                     "point-of-sale program must not open it; choose "
                                     "a path in a folder of your own, for example %3")
                          .arg(m_strLink, m_strFolder, CRuntimeFolder::SuggestedVirtualPort());
            return false;
        }
        // A link of ours to a pseudo-terminal is one an earlier run left
        // behind: no live process serves this path, or its lock would have
        // been taken. Its terminal may belong to someone else by now, so it
        // is replaced rather than kept.
        const QString target = LinkTarget(m_folder, name);
        if (!target.startsWith(QStringLiteral("/dev/pts/")) || info.st_uid != ::getuid()) {
            m_strProblem = off + QStringLiteral("%1 is a link to %2, which is left untouched; "
                                                "remove it or choose another path for the port")
                                     .arg(m_strLink, target);
            return false;
        }
        if (m_bUnlocked) {
            m_strProblem = off + QStringLiteral("%1 is a link to %2, which another copy may "
                                                "serve, so it is left untouched; remove it if "
                                                "none does")
                                     .arg(m_strLink, target);
            return false;
        }
        if (::unlinkat(m_folder, name.constData(), 0) != 0 && errno != ENOENT) {
            m_strProblem = off + QStringLiteral("cannot replace the old link %1 (%2)")
                                     .arg(m_strLink, SystemError(errno));
            return false;
        }
    } else if (errno != ENOENT) {
        m_strProblem =
            off + QStringLiteral("cannot use %1 (%2)").arg(m_strLink, SystemError(errno));
        return false;
    }
    if (::symlinkat(QFile::encodeName(m_strDevice).constData(), m_folder, name.constData()) != 0) {
        m_strProblem =
            off + QStringLiteral("cannot create %1 (%2)").arg(m_strLink, SystemError(errno));
        return false;
    }
    m_bLinkPlaced = true;
    return true;
}

void CVirtualPort::RemoveLink() {
    if (!m_bLinkPlaced)
        return;
    m_bLinkPlaced = false;
    // Someone may have put their own file there meanwhile; that stays.
    const QByteArray name = QFile::encodeName(m_strName);
    if (LinkTarget(m_folder, name) == m_strDevice)
        ::unlinkat(m_folder, name.constData(), 0);
}

void CVirtualPort::OnOpened() {
    alignas(inotify_event) std::array<char, 4096> events;
    for (;;) {
        const ssize_t count = ::read(m_watch, events.data(), events.size());
        if (count <= 0)
            break;
        // One line for each program that opened the port.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
            if (event->mask & IN_OPEN)
                m_path.Event(kSource, QStringLiteral("connect"));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    m_masterNotifier->setEnabled(true);
}

void CVirtualPort::OnReadable() {
    // A handler that lets events through must not read the next chunk ahead
    // of this one.
    if (m_bReceiving)
        return;
    m_bReceiving = true;
    bool writersGone = false;
    std::array<std::uint8_t, CInputPath::kChunkSize> buffer;
    QElapsedTimer turn;
    turn.start();
    // A fast writer must not starve the clock and the painting; what is left
    // is read in a later turn of the event loop.
    while (m_master >= 0 && turn.elapsed() < kTurnBudgetMs) {
        const ssize_t count = ::read(m_master, buffer.data(), buffer.size());
        if (count > 0) {
            m_bHungUp = false;
            m_path.Deliver(m_nWriter, kSource, buffer.data(), static_cast<int>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        // Every writer has closed, and all they wrote has been read. The next
        // bytes are a new writer's, on a port that is raw again. An open that
        // found the port hung up and went without writing changes nothing.
        m_masterNotifier->setEnabled(false);
        if (!m_bHungUp) {
            m_bHungUp = true;
            MakeRaw();
            m_nWriter = m_path.NewWriter();
            writersGone = true;
            m_path.Event(kSource, QStringLiteral("close"));
        }
        break;
    }
    m_bReceiving = false;
    if (writersGone && m_onWritersGone)
        m_onWritersGone();
}

void CVirtualPort::Close() {
    RemoveLink();
    m_masterNotifier.reset();
    m_watchNotifier.reset();
    for (int* fd : {&m_ownSlave, &m_watch, &m_master, &m_folder}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    // Only now: while the master is open, a terminal the keeper no longer
    // holds could become a writer's.
    m_keeper.Release();
    m_pPathLock.reset();
    m_bUnlocked = false;
    m_bSharedFolder = false;
}
