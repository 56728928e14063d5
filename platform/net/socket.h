#pragma once
// TCP sockets over POSIX calls, shaped after what the engine's socket users
// call: listen and accept for a server, connect for a client, a readiness
// wait, receive, send and close. Sends never raise SIGPIPE: a peer that has
// gone is an error result. Handles are closed on exec.
#include <cstdint>

namespace plat {

class Socket {
public:
    static constexpr int kInvalid = -1;

    Socket() = default;
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : m_handle(other.m_handle) { other.m_handle = kInvalid; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool isValid() const { return m_handle != kInvalid; }
    int handle() const { return m_handle; }

    // Binds a TCP socket to the dotted IPv4 address and port (0: an
    // ephemeral port) and listens. False, with nothing open, on any failure
    // (a malformed address included).
    bool listen(const char* address, uint16_t port, int backlog);
    // Takes one pending connection into `client`; false when none could be
    // taken.
    bool accept(Socket* client);
    // A blocking connect to the dotted IPv4 address and port.
    bool connect(const char* address, uint16_t port);
    // The port the socket is bound to, in host order; 0 when it has none.
    uint16_t localPort() const;

    // Bytes received (at most `capacity`), 0 when the peer closed, -1 on an
    // error. Blocks unless data is waiting; wait for readiness first.
    int32_t receive(void* buffer, int32_t capacity);
    // Sends all the bytes, blocking until the system has taken them; the
    // count on success, -1 when the connection failed.
    int32_t send(const void* data, int32_t size);
    void close();

private:
    int m_handle = kInvalid;
};

enum class SocketWaitResult {
    Ready,   // at least one socket is readable (or closed by its peer)
    Timeout,
    Failed,  // the wait itself failed, or a socket is not valid
};

// Waits up to timeoutMs (0: only looks) until one of the sockets can be read
// or accepted from; readable[i] tells which. Invalid sockets in the list are
// skipped; a list with none fails.
SocketWaitResult waitReadable(const Socket* const* sockets, int32_t count, uint32_t timeoutMs, bool* readable);

} // namespace plat
