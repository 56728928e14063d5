#pragma once
// One datagram or stream socket for the LAN sessions, the developer sync
// client and the local-address probe: it owns the handle, counts traffic,
// holds datagrams to the largest size the LAN protocol sends, and reports
// problems through two optional callbacks instead of stopping. A broken
// expectation (an "assertion") is reported and the call goes on; it is never
// fatal. Used by one thread at a time; nothing here locks.
//
// The socket folder: this socket (traffic counters, the 1,264-byte datagram
// limit, problems reported through optional log and assertion callbacks,
// never fatal); the address record (PANetSocketAddress, formatSocketAddress);
// the local-address probe (paLocalAddress.h: the first local address where a
// port binds); the platform network objects (PANetPlatform,
// createPlatformNetwork, PANetWinsockPlatform, PANetSteamPlatform over
// platform/steam); paWinsockError.h, the last socket failure as the Winsock
// number the error codes are keyed by (address in use 10048, and so on), for
// the session layer's "the Winsock error".
#include "engine/panet/socket/PANetSocketAddress.h"
#include "platform/net/socket.h"

#include <cstdint>

// Called like printf, with the source file and line in front.
using PANetSocketLogCallback = void (*)(const char* file, int line, const char* format, ...);
// The source file and line, the offending value (0 for a null pointer) and
// the expression that did not hold.
using PANetSocketAssertCallback = void (*)(const char* file, int line, int64_t value, const char* expression);

class PANetSocket {
public:
    static constexpr uint32_t kMaxPacketSize = 1264;

    PANetSocket() = default;
    ~PANetSocket();
    // Take-over: this socket gets the other's handle, flags, callbacks and
    // counters; the other keeps its callbacks but is left invalid with its
    // counters cleared.
    PANetSocket(PANetSocket&& other) noexcept;
    PANetSocket& operator=(PANetSocket&& other) noexcept;
    PANetSocket(const PANetSocket&) = delete;
    PANetSocket& operator=(const PANetSocket&) = delete;

    // Opens a datagram (non-blocking) or stream (blocking) socket bound to
    // the address (0: any) and port (0: an ephemeral one). The peer-to-peer
    // mode is always refused.
    bool Initialise(bool broadcast, uint32_t address, uint16_t port, bool udpPeerToPeer, bool stream);
    void Finalise();
    bool IsValid() const { return m_socket.isValid(); }

    bool Connect(const PANetSocketAddress* destination);
    bool SetNoDelay(bool on);
    // Datagram sockets: a failure the network reports for a sent datagram
    // (nobody listens at its port) fails a later ReceiveFrom naming that
    // destination, as Winsock reports a reset; Linux tells an unconnected
    // socket nothing of it otherwise.
    bool setDeliveryErrors(bool on) { return m_socket.setDeliveryErrors(on); }

    // The send result: bytes sent, or negative on failure.
    int SendTo(const PANetSocketAddress* destination, const void* data, uint32_t size);
    int Send(const void* data, uint32_t size);
    // One datagram and its source. True with size 0 when nothing waits.
    // False on an error, with the source the destination of the sent
    // datagram the error reports when the system names one (see
    // setDeliveryErrors), else address and port 0.
    bool ReceiveFrom(void* buffer, uint32_t capacity, PANetSocketAddress* from, uint32_t* size);
    // Reads exactly min(*size, capacity) bytes. On failure *size holds the
    // bytes still missing; a peer that closes ends the read that way.
    bool Receive(void* buffer, uint32_t capacity, uint32_t* size);
    // Receive, only when data is waiting now.
    bool ReceiveIfReadable(void* buffer, uint32_t capacity, uint32_t* size);
    bool GetLocalAddress(PANetSocketAddress* out);

    // Whether the calling thread's last socket failure was "would block".
    static bool IsWouldBlock();
    // The system error code behind the calling thread's last socket failure.
    static int LastErrorCode();

    uint32_t GetMaxPacketSize() const { return kMaxPacketSize; }
    bool isStreamSocket() const { return m_isStreamSocket; }
    int handle() const { return m_socket.handle(); }

    void setLogCallback(PANetSocketLogCallback callback) { m_log = callback; }
    void setAssertCallback(PANetSocketAssertCallback callback) { m_assert = callback; }

    uint32_t sentCount = 0;
    uint32_t sentBytes = 0;
    uint32_t receivedCount = 0;
    uint32_t receivedBytes = 0;

private:
    // False (after reporting) when the condition does not hold.
    bool check(bool condition, int line, int64_t value, const char* expression);
    void countSent(int result, uint32_t size);
    void countReceived(uint32_t size);

    PANetSocketLogCallback m_log = nullptr;
    PANetSocketAssertCallback m_assert = nullptr;
    plat::net::Socket m_socket;
    bool m_udpPeerToPeer = false;
    bool m_isStreamSocket = false;
};
