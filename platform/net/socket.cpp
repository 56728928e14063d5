#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

bool makeAddress(const char* address, uint16_t port, sockaddr_in* out)
{
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return address && inet_pton(AF_INET, address, &out->sin_addr) == 1;
}

} // namespace

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = kInvalid;
    }
    return *this;
}

bool Socket::listen(const char* address, uint16_t port, int backlog)
{
    close();
    sockaddr_in bound;
    if (!makeAddress(address, port, &bound))
        return false;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return false;
    // A restarted program can take its port back while old connections linger.
    const int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 || ::listen(handle, backlog) != 0) {
        ::close(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

bool Socket::accept(Socket* client)
{
    if (!isValid())
        return false;
    int handle;
    do {
        handle = ::accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return false;
    client->close();
    client->m_handle = handle;
    return true;
}

bool Socket::connect(const char* address, uint16_t port)
{
    close();
    sockaddr_in peer;
    if (!makeAddress(address, port, &peer))
        return false;
    const int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0)
        return false;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

uint16_t Socket::localPort() const
{
    sockaddr_in bound;
    socklen_t size = sizeof bound;
    if (!isValid() || getsockname(m_handle, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        return 0;
    return ntohs(bound.sin_port);
}

int32_t Socket::receive(void* buffer, int32_t capacity)
{
    if (!isValid() || capacity <= 0)
        return -1;
    ssize_t got;
    do {
        got = ::recv(m_handle, buffer, size_t(capacity), 0);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : int32_t(got);
}

int32_t Socket::send(const void* data, int32_t size)
{
    if (!isValid() || size < 0)
        return -1;
    const char* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(m_handle, bytes + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        sent += int32_t(n);
    }
    return sent;
}

void Socket::close()
{
    if (m_handle != kInvalid) {
        ::close(m_handle);
        m_handle = kInvalid;
    }
}

SocketWaitResult waitReadable(const Socket* const* sockets, int32_t count, uint32_t timeoutMs, bool* readable)
{
    constexpr int32_t kMaxSockets = 16;
    if (count < 0 || count > kMaxSockets)
        return SocketWaitResult::Failed;
    pollfd fds[kMaxSockets];
    int32_t slot[kMaxSockets];
    nfds_t used = 0;
    for (int32_t i = 0; i < count; ++i) {
        readable[i] = false;
        if (!sockets[i] || !sockets[i]->isValid())
            continue;
        fds[used].fd = sockets[i]->handle();
        fds[used].events = POLLIN;
        fds[used].revents = 0;
        slot[used++] = i;
    }
    if (used == 0)
        return SocketWaitResult::Failed;
    const int timeout = timeoutMs > uint32_t(INT32_MAX) ? -1 : int(timeoutMs);
    int ready;
    do {
        ready = ::poll(fds, used, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return SocketWaitResult::Failed;
    if (ready == 0)
        return SocketWaitResult::Timeout;
    for (nfds_t i = 0; i < used; ++i) {
        // A hung-up or failed socket counts as readable: its receive reports it.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            readable[slot[i]] = true;
    }
    return SocketWaitResult::Ready;
}

} // namespace plat
