#include "CSingleInstance.h"

#include "CRuntimeFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
