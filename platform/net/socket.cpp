#include "platform/net/socket.h"

#include "platform/net/loopback_policy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat::net {

namespace {

thread_local ErrorInfo t_netLastError;

NetError kindOf(int code)
{
    switch (code) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
        return NetError::WouldBlock;
    case ECONNRESET:
    case EPIPE:
        return NetError::ConnReset;
    case ECONNREFUSED:
        return NetError::ConnRefused;
    case ENOTCONN:
        return NetError::NotConnected;
    case EADDRINUSE:
        return NetError::AddrInUse;
    case EADDRNOTAVAIL:
        return NetError::AddrNotAvailable;
    case EACCES:
    case EPERM:
        return NetError::Access;
    case ENETUNREACH:
    case EHOSTUNREACH:
        return NetError::Unreachable;
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EFAULT:
    case EDESTADDRREQ:
        return NetError::Invalid;
    default:
        return NetError::Other;
    }
}

// Records errno as the thread's last error; answers `result` so that a
// failing call can end with `return fail(-1)`.
template <class T>
T failWithErrno(T result)
{
    const int code = errno;
    t_netLastError = ErrorInfo{kindOf(code), code};
    return result;
}

template <class T>
T failWith(NetError kind, int code, T result)
{
    t_netLastError = ErrorInfo{kind, code};
    return result;
}

sockaddr_in toSystem(Addr4 address)
{
    sockaddr_in out;
    memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(systemPort(address.port));
    out.sin_addr.s_addr = address.address;
    return out;
}

Addr4 fromSystem(const sockaddr_in& address)
{
    return Addr4{address.sin_addr.s_addr, policyPort(ntohs(address.sin_port))};
}

bool parseAddress(const char* text, uint16_t port, Addr4* out)
{
    in_addr parsed;
    if (!text || inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    *out = Addr4{parsed.s_addr, port};
    return true;
}

// The destination of the oldest datagram whose failure the network
// reported (IP_RECVERR keeps one entry a failure on the error queue; the
// receive error that told of it comes first); false when none is queued.
bool takeDeliveryError(int handle, Addr4* destination)
{
    sockaddr_in target;
    memset(&target, 0, sizeof target);
    alignas(cmsghdr) char control[256];
    msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(handle, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 || message.msg_namelen < sizeof target || target.sin_family != AF_INET)
        return false;
    *destination = fromSystem(target);
    return true;
}

bool setOption(int handle, int level, int name, bool on)
{
    const int value = on ? 1 : 0;
    return setsockopt(handle, level, name, &value, sizeof value) == 0 || failWithErrno(false);
}

} // namespace

Ipv4Text ipv4Text(uint32_t address)
{
    Ipv4Text out;
    snprintf(out.text, sizeof out.text, "%u.%u.%u.%u", address & 0xFFu, address >> 8 & 0xFFu, address >> 16 & 0xFFu,
             address >> 24);
    return out;
}

ErrorInfo lastError() { return t_netLastError; }

void startup() {}

void cleanup() {}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = kInvalid;
    }
    return *this;
}

bool Socket::open(SocketKind kind)
{
    close();
    const bool stream = kind == SocketKind::Stream;
    const int handle = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, stream ? IPPROTO_TCP : IPPROTO_UDP);
    if (handle < 0)
        return failWithErrno(false);
    m_handle = handle;
    return true;
}

bool Socket::bind(Addr4 local)
{
    if (!isValid())
        return failWith(NetError::Invalid, EBADF, false);
    const sockaddr_in bound = toSystem(local);
    logAddress("bind", bound.sin_addr.s_addr, ntohs(bound.sin_port));
    return ::bind(m_handle, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0 || failWithErrno(false);
}

bool Socket::setNonBlocking(bool on)
{
    const int flags = isValid() ? fcntl(m_handle, F_GETFL) : -1;
    if (flags < 0)
        return isValid() ? failWithErrno(false) : failWith(NetError::Invalid, EBADF, false);
    const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(m_handle, F_SETFL, wanted) == 0 || failWithErrno(false);
}

bool Socket::setBroadcast(bool on) { return setOption(m_handle, SOL_SOCKET, SO_BROADCAST, on); }

bool Socket::setNoDelay(bool on) { return setOption(m_handle, IPPROTO_TCP, TCP_NODELAY, on); }

bool Socket::setDeliveryErrors(bool on) { return setOption(m_handle, IPPROTO_IP, IP_RECVERR, on); }

bool Socket::broadcastEnabled() const
{
    int value = 0;
    socklen_t size = sizeof value;
    return isValid() && getsockopt(m_handle, SOL_SOCKET, SO_BROADCAST, &value, &size) == 0 && value != 0;
}

bool Socket::listen(const char* address, uint16_t port, int backlog)
{
    close();
    Addr4 local;
    if (!parseAddress(address, port, &local))
        return failWith(NetError::Invalid, EINVAL, false);
    if (!open(SocketKind::Stream))
        return false;
    // A restarted program can take its port back while old connections linger.
    setOption(m_handle, SOL_SOCKET, SO_REUSEADDR, true);
    if (bind(local) && (::listen(m_handle, backlog) == 0 || failWithErrno(false)))
        return true;
    close();
    return false;
}

bool Socket::accept(Socket* client)
{
    if (!isValid())
        return failWith(NetError::Invalid, EBADF, false);
    int handle;
    do {
        handle = ::accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return failWithErrno(false);
    client->close();
    client->m_handle = handle;
    return true;
}

bool Socket::connect(const char* address, uint16_t port)
{
    close();
    Addr4 peer;
    if (!parseAddress(address, port, &peer))
        return failWith(NetError::Invalid, EINVAL, false);
    if (!open(SocketKind::Stream))
        return false;
    if (!connect(peer)) {
        const ErrorInfo why = t_netLastError;
        close();
        t_netLastError = why;
        return false;
    }
    return true;
}

bool Socket::connect(Addr4 peer)
{
    if (!isValid())
        return failWith(NetError::Invalid, EBADF, false);
    if (!mayReach(peer.address))
        return failWith(NetError::Unreachable, ENETUNREACH, false);
    const sockaddr_in target = toSystem(peer);
    logAddress("connect", target.sin_addr.s_addr, ntohs(target.sin_port));
    int result;
    do {
        result = ::connect(m_handle, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (result != 0 && errno == EINTR);
    return result == 0 || failWithErrno(false);
}

uint16_t Socket::localPort() const
{
    Addr4 bound;
    return localAddr(&bound) ? bound.port : 0;
}

bool Socket::localAddr(Addr4* out) const
{
    sockaddr_in bound;
    socklen_t size = sizeof bound;
    if (!isValid())
        return failWith(NetError::Invalid, EBADF, false);
    if (getsockname(m_handle, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        return failWithErrno(false);
    *out = fromSystem(bound);
    return true;
}

int32_t Socket::receive(void* buffer, int32_t capacity)
{
    if (!isValid() || capacity <= 0)
        return failWith(NetError::Invalid, isValid() ? EINVAL : EBADF, -1);
    ssize_t got;
    do {
        got = ::recv(m_handle, buffer, size_t(capacity), 0);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? failWithErrno(-1) : int32_t(got);
}

int32_t Socket::send(const void* data, int32_t size)
{
    if (!isValid() || size < 0)
        return failWith(NetError::Invalid, isValid() ? EINVAL : EBADF, -1);
    const char* bytes = static_cast<const char*>(data);
    int32_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(m_handle, bytes + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failWithErrno(-1);
        if (n == 0)
            return failWith(NetError::ConnReset, 0, -1);
        sent += int32_t(n);
    }
    return sent;
}

int32_t Socket::sendTo(Addr4 peer, const void* data, int32_t size)
{
    if (!isValid() || size < 0)
        return failWith(NetError::Invalid, isValid() ? EINVAL : EBADF, -1);
    // The kernel refuses a broadcast without permission; the fan-out below
    // sends unicast, so it must refuse by itself.
    if (peer.address == kBroadcastAddress && !broadcastEnabled())
        return failWith(NetError::Access, EACCES, -1);
    uint32_t destinations[kMaxDestinations];
    const int32_t count = datagramDestinations(peer.address, destinations);
    if (count == 0)
        return failWith(NetError::Unreachable, ENETUNREACH, -1);
    // One delivery is success: a broadcast reaches whoever listens.
    bool delivered = false;
    for (int32_t i = 0; i < count; ++i) {
        if (!datagramPasses(destinations[i], peer.port, size)) {
            delivered = true;
            continue;
        }
        const sockaddr_in target = toSystem(Addr4{destinations[i], peer.port});
        logAddress("send", target.sin_addr.s_addr, ntohs(target.sin_port));
        ssize_t n;
        do {
            n = ::sendto(m_handle, data, size_t(size), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        } while (n < 0 && errno == EINTR);
        if (n >= 0)
            delivered = true;
        else
            failWithErrno(0);
    }
    return delivered ? size : -1;
}

int32_t Socket::recvFrom(void* buffer, int32_t capacity, Addr4* from)
{
    if (!isValid() || capacity < 0)
        return failWith(NetError::Invalid, isValid() ? EINVAL : EBADF, -1);
    sockaddr_in source;
    memset(&source, 0, sizeof source);
    socklen_t size = sizeof source;
    ssize_t got;
    do {
        size = sizeof source;
        got = ::recvfrom(m_handle, buffer, size_t(capacity), 0, reinterpret_cast<sockaddr*>(&source), &size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int code = errno;
        *from = Addr4{};
        if (code != EAGAIN && code != EWOULDBLOCK)
            takeDeliveryError(m_handle, from);
        return failWith(kindOf(code), code, -1);
    }
    *from = fromSystem(source);
    return int32_t(got);
}

bool Socket::shutdownSend()
{
    if (!isValid())
        return failWith(NetError::Invalid, EBADF, false);
    return ::shutdown(m_handle, SHUT_WR) == 0 || failWithErrno(false);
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
        return failWith(NetError::Invalid, EINVAL, SocketWaitResult::Failed);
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
        return failWith(NetError::Invalid, EBADF, SocketWaitResult::Failed);
    const int timeout = timeoutMs > uint32_t(INT32_MAX) ? -1 : int(timeoutMs);
    int ready;
    do {
        ready = ::poll(fds, used, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return failWithErrno(SocketWaitResult::Failed);
    if (ready == 0)
        return SocketWaitResult::Timeout;
    for (nfds_t i = 0; i < used; ++i) {
        // A hung-up or failed socket counts as readable: its receive reports it.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            readable[slot[i]] = true;
    }
    return SocketWaitResult::Ready;
}

} // namespace plat::net
