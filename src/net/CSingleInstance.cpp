#include "CSingleInstance.h"

#include "CRuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

const QString CSingleInstance::kProgram = QStringLiteral("tavero");

CSingleInstance::CSingleInstance(const QString& name) {
    const QString folder = CRuntimeFolder::Path(&m_strProblem);
    if (folder.isEmpty())
        return;
    m_strPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(m_strPath);
    // A holder that ends removes the file; a lock taken on a file that was
    // removed meanwhile is no lock, so it is taken again on the new one.
    for (int attempt = 0; attempt < 10; ++attempt) {
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                      S_IRUSR | S_IWUSR);
        if (m_fd < 0)
            break;
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(m_fd);
            m_fd = -1;
            if (error == EWOULDBLOCK) {
                m_bFirst = false;
                m_strPath.clear();
                return;
            }
            break;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(m_fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return;
        ::close(m_fd);
        m_fd = -1;
    }
    m_strProblem = QStringLiteral("cannot lock %1 (%2)")
                       .arg(m_strPath, QString::fromLocal8Bit(std::strerror(errno)).toLower());
    m_strPath.clear();
}

CSingleInstance::~CSingleInstance() {
    if (m_fd < 0)
        return;
    // Removed while still held, so no process can lock the old file after.
    ::unlink(QFile::encodeName(m_strPath).constData());
    ::close(m_fd);
}

bool CSingleInstance::IsHeld(const QString& name) {
    const QString folder = CRuntimeFolder::Path(nullptr, CRuntimeFolder::Create::No);
    if (folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + ".lock");
    struct stat file {};
    if (::lstat(path.constData(), &file) != 0 || !S_ISREG(file.st_mode) ||
        file.st_uid != ::getuid())
        return false;
    // Taking the lock, even for a moment, could turn away a copy that starts
    // meanwhile; the system's table tells who holds it without taking it.
    std::ifstream locks("/proc/locks");
    if (!locks)
        return false;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 12043 fe:00:5317195 0 EOF"
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (fields >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK" &&
            where == id)
            return true;
    }
    return false;
}
