#pragma once

// Paths that name no regular file, as a clumsy or hostile user may configure
// them: a named pipe, a socket, a folder, a device.

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

inline bool MakeFifo(const QString& path) {
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// The name of a bound socket stays in the folder after the socket is closed.
inline bool MakeSocketFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Lets go of anyone who opens the pipe for reading (which blocks until there
// is a writer), and remembers that someone did: code that should never have
// opened the pipe then fails its test instead of hanging it.
class PipeReleaser {
public:
    explicit PipeReleaser(const QString& path)
        : m_path(QFile::encodeName(path)), m_thread([this] { Run(); }) {}
    ~PipeReleaser() {
        m_stop = true;
        m_thread.join();
    }
    PipeReleaser(const PipeReleaser&) = delete;
    PipeReleaser& operator=(const PipeReleaser&) = delete;

    bool Released() const { return m_released; }

private:
    void Run() {
        while (!m_stop) {
            // Without a reader this fails at once (ENXIO) and touches nothing.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_released = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};
