#include "CSingleInstance.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

CSingleInstance::CSingleInstance(const char* name) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading zero byte puts the name in the abstract namespace: no file to clean up.
    const std::size_t length = std::min(std::strlen(name), sizeof(address.sun_path) - 2);
    std::memcpy(address.sun_path + 1, name, length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CSingleInstance::~CSingleInstance() {
    if (m_fd >= 0)
        ::close(m_fd);
}
