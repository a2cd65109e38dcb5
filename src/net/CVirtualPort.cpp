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

// The target of a link, or an empty text when it is none.
QString LinkTarget(const QByteArray& path) {
    std::array<char, PATH_MAX> target{};
    const ssize_t length = ::readlink(path.constData(), target.data(), target.size() - 1);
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
    // One path reached through links or written two ways is still one port:
    // the lock is keyed on the folder as the system resolves it.
    const QFileInfo link(m_strLink);
    std::array<char, PATH_MAX> resolved{};
    if (!::realpath(QFile::encodeName(link.absolutePath()).constData(), resolved.data())) {
        m_strProblem = QStringLiteral("the virtual serial port is off: cannot use the folder of "
                                      "%1 (%2)")
                           .arg(m_strLink, SystemError(errno));
        return false;
    }
    const QString folder = QFile::decodeName(resolved.data());
    m_strFolder = folder;
    const QString key = QDir(folder).filePath(link.fileName());
    // A name of fixed length for any path.
    const QString name =
        QStringLiteral("tavero-port-") +
        QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha1).toHex();
    m_pPathLock = std::make_unique<CSingleInstance>(name);
    if (m_pPathLock->IsFirst())
        return true;
    m_strProblem = QStringLiteral("the virtual serial port is off: another process serves the "
                                  "port at %1")
                       .arg(m_strLink);
    return false;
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
    // Kept, it has been opened and closed: hung up until a writer opens it.
    m_bHungUp = m_keeper.Keep(name.data());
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
    const QByteArray link = QFile::encodeName(m_strLink);
    const QString off = QStringLiteral("the virtual serial port is off: ");
    // Another user who may write to the folder could replace the link with
    // one to a terminal of their own, where the point-of-sale program would
    // then write the sale. A sticky folder (as /tmp) keeps others from
    // touching an entry of ours.
    const CRuntimeFolder::Writers writers = CRuntimeFolder::WhoMayWrite(m_strFolder);
    if (!writers.looked || (writers.othersMayWrite && !writers.sticky)) {
        m_strProblem = off + QStringLiteral("other users may write to the folder %1, so a link "
                                            "there could be replaced; choose a path in a folder "
                                            "of your own, for example %2")
                                 .arg(m_strFolder, CRuntimeFolder::SuggestedVirtualPort());
        return false;
    }
    struct stat info {};
    if (::lstat(link.constData(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            m_strProblem = off + QStringLiteral("%1 is %2, which is left untouched; remove it or "
                                                "choose another path for the port")
                                     .arg(m_strLink, KindOf(info.st_mode));
            return false;
        }
        if (writers.othersMayWrite && info.st_uid != ::getuid()) {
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
        const QString target = LinkTarget(link);
        if (!target.startsWith(QStringLiteral("/dev/pts/")) || info.st_uid != ::getuid()) {
            m_strProblem = off + QStringLiteral("%1 is a link to %2, which is left untouched; "
                                                "remove it or choose another path for the port")
                                     .arg(m_strLink, target);
            return false;
        }
        if (::unlink(link.constData()) != 0 && errno != ENOENT) {
            m_strProblem = off + QStringLiteral("cannot replace the old link %1 (%2)")
                                     .arg(m_strLink, SystemError(errno));
            return false;
        }
    } else if (errno != ENOENT) {
        m_strProblem =
            off + QStringLiteral("cannot use %1 (%2)").arg(m_strLink, SystemError(errno));
        return false;
    }
    if (::symlink(QFile::encodeName(m_strDevice).constData(), link.constData()) != 0) {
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
    const QByteArray link = QFile::encodeName(m_strLink);
    if (LinkTarget(link) == m_strDevice)
        ::unlink(link.constData());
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
    m_keeper.Release();
    m_masterNotifier.reset();
    m_watchNotifier.reset();
    for (int* fd : {&m_ownSlave, &m_watch, &m_master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_pPathLock.reset();
}
