#pragma once
// Sockets over POSIX calls, shaped after what the engine's socket users call:
// stream sockets for servers and clients (listen, accept, connect), datagram
// sockets for the LAN sessions (bind, non-blocking, broadcast, send-to and
// receive-from), a readiness wait, and the calling thread's last error.
// Every address and port passes through the loopback policy
// (loopback_policy.h): in the default mode nothing leaves the loopback
// interface. Sends never raise SIGPIPE: a peer that has gone is an error
// result. Handles are closed on exec.
#include <cstdint>

namespace plat::net {

// An IPv4 address in network byte order (the first octet in the lowest
// byte, as sockets hold it) and a port in host order.
struct Addr4 {
    uint32_t address = 0;
    uint16_t port = 0;
};

// The dotted octets a.b.c.d as an Addr4 address (network order).
constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
// The dotted text of an Addr4 address, its lowest byte first ("127.0.0.2"
// for ipv4(127, 0, 0, 2)); sixteen bytes hold any.
struct Ipv4Text {
    char text[16];
};
Ipv4Text ipv4Text(uint32_t address);

constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;

enum class SocketKind { Stream, Datagram };

enum class NetError {
    None,
    WouldBlock,      // nothing to take or no room now (non-blocking socket)
    ConnReset,       // the peer reset the connection
    ConnRefused,     // nobody listens there
    NotConnected,
    AddrInUse,       // the address and port are bound already
    AddrNotAvailable,
    Access,          // broadcast without permission, a port reserved to root
    Unreachable,     // the address lies outside what the loopback policy allows
    Invalid,         // a closed socket, a malformed argument
    Other,
};

struct ErrorInfo {
    NetError kind = NetError::None;
    int code = 0; // the errno behind it (0 when the layer refused by itself)
};

// The last failure of a call of this layer on the calling thread.
ErrorInfo lastError();

// Start and stop of the socket library. Nothing needs starting on POSIX: they
// do nothing, so that the shape of the callers' start-up and shutdown holds
// and an unmatched cleanup is harmless.
void startup();
void cleanup();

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

    // Creates an unbound socket of that kind, closing any it held.
    bool open(SocketKind kind);
    bool bind(Addr4 local);
    bool setNonBlocking(bool on);
    bool setBroadcast(bool on);
    bool setNoDelay(bool on);
    // Datagram sockets: failures the network reports for datagrams this
    // socket sent (a port nobody listens on, a host out of reach) come back
    // as an error of a later recvFrom, which names the failed datagram's
    // destination. Off, a socket that is not connected hears nothing of them.
    bool setDeliveryErrors(bool on);
    // Whether broadcast sending is on.
    bool broadcastEnabled() const;

    // Binds a TCP socket to the dotted IPv4 address and port (0: an
    // ephemeral port) and listens. False, with nothing open, on any failure
    // (a malformed address included).
    bool listen(const char* address, uint16_t port, int backlog);
    // Takes one pending connection into `client`; false when none could be
    // taken.
    bool accept(Socket* client);
    // Opens a TCP socket and makes a blocking connect to the dotted IPv4
    // address and port.
    bool connect(const char* address, uint16_t port);
    // A blocking connect of this (opened, perhaps bound) socket.
    bool connect(Addr4 peer);
    // The port the socket is bound to, in host order; 0 when it has none.
    uint16_t localPort() const;
    bool localAddr(Addr4* out) const;

    // Bytes received (at most `capacity`), 0 when the peer closed, -1 on an
    // error. Blocks unless data is waiting or the socket is non-blocking.
    int32_t receive(void* buffer, int32_t capacity);
    // Sends all the bytes, blocking until the system has taken them; the
    // count on success, -1 when the connection failed.
    int32_t send(const void* data, int32_t size);
    // One datagram; the size on success, -1 on an error (lastError). A send
    // to the broadcast address needs setBroadcast.
    int32_t sendTo(Addr4 peer, const void* data, int32_t size);
    // One datagram of at most `capacity` bytes (the rest of a longer one is
    // lost) and its sender; the size, or -1 on an error (WouldBlock when
    // nothing waits on a non-blocking socket). On an error `from` is the
    // destination of the sent datagram it reports (setDeliveryErrors), or
    // address and port 0 when the error names none.
    int32_t recvFrom(void* buffer, int32_t capacity, Addr4* from);

    bool shutdownSend();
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

} // namespace plat::net
