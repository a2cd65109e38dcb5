#include "CTerminalKeeper.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child may take long to be scheduled on a busy machine, but it makes no
// call that can block.
constexpr int kStartTimeoutMs = 10000;

void CloseFrom(unsigned int first) {
    if (::close_range(first, ~0U, 0) == 0)
        return;
    rlimit limit{};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = first; fd < last; ++fd)
        ::close(static_cast<int>(fd));
}

// Runs in the child of a process that may have other threads: only calls
// that are safe after fork, and no return.
[[noreturn]] void KeepInChild(const char* device, int link) {
    constexpr int kLink = 3;
    if (link != kLink && ::dup2(link, kLink) < 0)
        ::_exit(1);
    // Nothing of the owner's stays open here: not the master, whose last
    // close hangs the port up, nor the owner's sockets and pipes.
    if (::close_range(0, kLink - 1, 0) != 0)
        for (int fd = 0; fd < kLink; ++fd)
            ::close(fd);
    CloseFrom(kLink + 1);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_NAME, "tavero-port", 0, 0, 0);

    int error = 0;
    if (::setsid() < 0) {
        error = errno;
    } else {
        const int fd = ::open(device, O_RDWR | O_NOCTTY);
        if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0)
            error = errno;
        // The session keeps the terminal without it.
        if (fd >= 0)
            ::close(fd);
    }
    const unsigned char report = error > 0 && error < 256 ? error : (error ? EIO : 0);
    if (::write(kLink, &report, 1) != 1 || report != 0)
        ::_exit(1);
    // Until the owner releases the keeper or ends; the hang-up when the
    // master closes ends the child as well.
    for (;;) {
        unsigned char byte = 0;
        const ssize_t count = ::read(kLink, &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR))
            ::_exit(0);
    }
}

} // namespace

CTerminalKeeper::~CTerminalKeeper() {
    Release();
}

bool CTerminalKeeper::Keep(const QByteArray& device) {
    Release();
    m_bMayHaveOpened = false;
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0)
        KeepInChild(device.constData(), ends[1]);
    const int forkError = errno;
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        errno = forkError;
        return false;
    }
    m_child = child;
    m_link = ends[0];
    m_bMayHaveOpened = true;

    pollfd ready{m_link, POLLIN, 0};
    unsigned char report = 0;
    int polled = 0;
    do
        polled = ::poll(&ready, 1, kStartTimeoutMs);
    while (polled < 0 && errno == EINTR);
    const bool answered = polled == 1 && ::read(m_link, &report, 1) == 1;
    if (answered && report == 0)
        return true;
    Release();
    errno = polled == 0 ? ETIMEDOUT : answered ? report : ECHILD;
    return false;
}

void CTerminalKeeper::Release() {
    if (m_link >= 0)
        ::close(m_link);
    m_link = -1;
    if (m_child <= 0)
        return;
    // Not reaped yet, so the number is still the child's.
    ::kill(m_child, SIGKILL);
    while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_child = -1;
}
