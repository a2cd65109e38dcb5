/*
 * Stamps trace lines with the elapsed time and passes them to a file and a reader. Event and Unit
 * build a line, and Write gives it to the file first, then to the reader, so a failing file does
 * not cost the reader its line. Open, SetReader and a failed write each note IsActive before their
 * change and let ActiveMayHaveChanged compare afterwards, so the owner hears only of real changes.
 */
#include "CTrace.h"

#include "CommandNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

CTrace::CTrace() {
    // Times count from here, not from Open, so they run on across a change of file.
    m_clock.start();
}

CTrace::~CTrace() {
    CloseFile();
}

namespace {

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::FILE* CTrace::OpenPrivate(const QString& path, QString& problem) {
    const QByteArray name = QFile::encodeName(path);
    // Not through a link, never waiting for a reader of a named pipe, and
    // readable by this user alone: the trace holds what is sold.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Saved at once, since building the message could change errno.
        const int error = errno;
        problem = error == ELOOP   ? QStringLiteral("%1 is a link").arg(path)
                  : error == ENXIO ? QStringLiteral("%1 is not a regular file").arg(path)
                                   : ErrorText(error);
        return nullptr;
    }
    struct stat info {};
    // Asked of the descriptor, not the path, so the answer holds for the very file that was
    // opened.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = QStringLiteral("%1 is not a regular file").arg(path);
        ::close(fd);
        return nullptr;
    }
    if (info.st_uid != ::geteuid()) {
        problem = QStringLiteral("%1 belongs to another user").arg(path);
        ::close(fd);
        return nullptr;
    }
    // The mode given to open applies only to a new file; an existing one at 0644 is set to 0600
    // here.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, info.st_mode & S_IRWXU);
    // Emptied only now, not with O_TRUNC at open, so a refused file keeps its contents. Clearing
    // the flags ends the non-blocking mode that only the open needed.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        problem = ErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        problem = ErrorText(errno);
        ::close(fd);
    }
    return file;
}

bool CTrace::Open(const QString& path) {
    const bool before = IsActive();
    // The old file goes first, so a failed Open leaves no file at all.
    CloseFile();
    m_strPath = path;
    if (path == QLatin1String("-")) {
        m_pFile = stderr;
        m_bOwnsFile = false;
    } else {
        QString problem;
        m_pFile = OpenPrivate(path, problem);
        m_bOwnsFile = true;
        if (!m_pFile) {
            m_strProblem = QStringLiteral("cannot write the trace to %1 (%2); tracing is off")
                               .arg(path, problem);
            ActiveMayHaveChanged(before);
            return false;
        }
        // Each line as it happens, for someone who follows the file.
        std::setvbuf(m_pFile, nullptr, _IOLBF, 0);
    }
    m_strProblem.clear();
    ActiveMayHaveChanged(before);
    return true;
}

void CTrace::SetReader(CTraceReader* reader) {
    const bool before = IsActive();
    // Replacing one reader with another leaves IsActive as it was, so the handler is not called.
    m_pReader = reader;
    ActiveMayHaveChanged(before);
}

void CTrace::SetOnActiveChanged(std::function<void(bool)> handler) {
    m_onActiveChanged = std::move(handler);
}

void CTrace::SetOnProblem(std::function<void(const QString&)> handler) {
    m_onProblem = std::move(handler);
}

void CTrace::Event(const QString& source, const QString& what) {
    if (!IsActive())
        return;
    // Passing both texts in one arg call keeps a %1 or %2 inside them from being taken as a
    // placeholder.
    Write(QStringLiteral("+%1 %2 %3").arg(m_clock.elapsed()).arg(source, what));
}

void CTrace::Unit(const std::uint8_t* bytes, int length, const QString& description) {
    if (!IsActive())
        return;
    // A dash stands in for an empty source, so the columns keep their places.
    Write(QStringLiteral("+%1 %2 %3 %4")
              .arg(m_clock.elapsed())
              .arg(m_strSource.isEmpty() ? QStringLiteral("-") : m_strSource,
                   CommandNames::Hex(bytes, length), description));
}

void CTrace::Discarded(const std::uint8_t* bytes, int length) {
    Unit(bytes, length, QStringLiteral("unfinished, discarded"));
}

bool CTrace::WantsLine() const {
    // With a file open a full reader does not matter, as the file takes the line anyway.
    return IsWriting() || (m_pReader && m_pReader->HasRoom());
}

void CTrace::Skip() {
    if (m_pReader)
        m_pReader->Skip();
}

void CTrace::Write(const QString& line) {
    if (m_pFile) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), m_pFile) !=
                static_cast<std::size_t>(bytes.size()) ||
            std::ferror(m_pFile)) {
            // Said once; the display and the monitor go on without the file.
            const bool before = IsActive();
            // Built before CloseFile, whose fclose could change errno.
            m_strProblem = QStringLiteral("cannot write the trace to %1 (%2); tracing to it stops")
                               .arg(m_strPath, QString::fromLocal8Bit(std::strerror(errno)));
            CloseFile();
            if (m_onProblem)
                m_onProblem(m_strProblem);
            ActiveMayHaveChanged(before);
        }
    }
    // Read after the handlers above have run, so a reader they removed is not called.
    if (m_pReader) {
        if (m_pReader->HasRoom())
            m_pReader->Take(line);
        else
            m_pReader->Skip();
    }
}

void CTrace::CloseFile() {
    // Standard error is not owned and stays open; calling this again does nothing.
    if (m_pFile && m_bOwnsFile)
        std::fclose(m_pFile);
    m_pFile = nullptr;
    m_bOwnsFile = false;
}

void CTrace::ActiveMayHaveChanged(bool before) {
    if (before != IsActive() && m_onActiveChanged)
        m_onActiveChanged(IsActive());
}
