/*
 * Wraps one platform socket, stream or datagram, with argument checks, logging and traffic counts.
 * Initialise opens, binds and configures the handle that connecting, sending and receiving then
 * use, and Finalise or the destructor closes it. A failed check is reported to the m_assert
 * callback but does not end the call, so methods test again for the pointers they cannot do
 * without. Failure codes come from the platform's last error, which the send paths save before any
 * callback runs.
 */
#include "engine/panet/socket/PANetSocket.h"

#include "engine/core/text/paTextUtil.h"

#include <utility>

// A log line through the callback, when one is set.
#define PA_SOCKET_LOG(...)                              \
    do {                                                \
        if (m_log)                                      \
            m_log(__FILE__, __LINE__, __VA_ARGS__);     \
    } while (0)
#define PA_SOCKET_CHECK(condition, value) check((condition), __LINE__, int64_t(value), #condition)

namespace {

int64_t socketPointerValue(const void* pointer) { return int64_t(reinterpret_cast<intptr_t>(pointer)); }

} // namespace

PANetSocket::~PANetSocket()
{
    // Testing here keeps a socket with no open handle from logging a Finalise line.
    if (IsValid())
        Finalise();
}

// The move assignment does the whole transfer, so a new member has to be added only there.
PANetSocket::PANetSocket(PANetSocket&& other) noexcept { *this = std::move(other); }

PANetSocket& PANetSocket::operator=(PANetSocket&& other) noexcept
{
    if (this == &other)
        return *this;
    sentCount = other.sentCount;
    sentBytes = other.sentBytes;
    receivedCount = other.receivedCount;
    receivedBytes = other.receivedBytes;
    m_log = other.m_log;
    m_assert = other.m_assert;
    m_socket = std::move(other.m_socket);
    m_udpPeerToPeer = other.m_udpPeerToPeer;
    m_isStreamSocket = other.m_isStreamSocket;
    // The traffic so far now counts for this object alone; the source keeps its callbacks and
    // flags.
    other.sentCount = other.sentBytes = other.receivedCount = other.receivedBytes = 0;
    return *this;
}

bool PANetSocket::check(bool condition, int line, int64_t value, const char* expression)
{
    if (!condition && m_assert)
        m_assert(__FILE__, line, value, expression);
    return condition;
}

void PANetSocket::countSent(int result, uint32_t size)
{
    if (result > 0) {
        ++sentCount;
        sentBytes += size;
    }
}

void PANetSocket::countReceived(uint32_t size)
{
    ++receivedCount;
    receivedBytes += size;
}

bool PANetSocket::Initialise(bool broadcast, uint32_t address, uint16_t port, bool udpPeerToPeer, bool stream)
{
    // An already open socket is reported, then the call carries on: the new handle replaces the
    // old one at the end, and a failure before that leaves the old handle in place.
    PA_SOCKET_CHECK(!IsValid(), handle());
    m_udpPeerToPeer = udpPeerToPeer;
    if (udpPeerToPeer) {
        PA_SOCKET_LOG("PANetSocket::Initialise: UDPP2P is only valid for PS3\n");
        return false;
    }
    const PANetSocketAddress bindAddress = PANetSocketAddress::make(address, port);
    // Built aside and moved in at the end, so that a socket initialised twice
    // drops its old handle instead of leaking it.
    plat::net::Socket created;
    if (!created.open(stream ? plat::net::SocketKind::Stream : plat::net::SocketKind::Datagram)) {
        PA_SOCKET_LOG("PANetSocket::Initialise: socket failed, err = %d\n", LastErrorCode());
        return false;
    }
    if (!created.bind(plat::net::Addr4{address, port})) {
        PA_SOCKET_LOG("PANetSocket::Initialise: bind failed, err = 0x%08x", unsigned(LastErrorCode()));
        PA_SOCKET_LOG("bindAddress was %s", formatSocketAddress(bindAddress));
        return false;
    }
    PA_SOCKET_LOG("bind succeeded Address was %s", formatSocketAddress(bindAddress));
    // Only datagram sockets are switched to non-blocking. Receive treats a would-block result as
    // an error, so a stream read has to be able to wait for its bytes.
    if (!stream && !created.setNonBlocking(true)) {
        PA_SOCKET_LOG("PANetSocket::Initialise: FIONBIO failed, err = %d\n", LastErrorCode());
        return false;
    }
    if (broadcast && !created.setBroadcast(true)) {
        PA_SOCKET_LOG("PANetSocket::Initialise setsockopt SO_BROADCAST failed, err = 0x%08x\n", unsigned(LastErrorCode()));
        return false;
    }
    m_socket = std::move(created);
    m_isStreamSocket = stream;
    return true;
}

void PANetSocket::Finalise()
{
    PA_SOCKET_LOG("PANetSocket::Finalise()");
    if (IsValid()) {
        // An unconnected datagram socket has no sending direction to shut.
        m_socket.shutdownSend();
        m_socket.close();
    }
}

bool PANetSocket::Connect(const PANetSocketAddress* destination)
{
    PA_SOCKET_CHECK(destination, socketPointerValue(destination));
    PA_SOCKET_CHECK(IsValid(), handle());
    // The check above only reports, so null must be turned away here before it is dereferenced.
    if (!destination)
        return false;
    if (m_socket.connect(plat::net::Addr4{destination->address, destination->port}))
        return true;
    PA_SOCKET_LOG("PANetSocket::Connect to %s failed, err = 0x%08x\n", formatSocketAddress(*destination), unsigned(LastErrorCode()));
    return false;
}

bool PANetSocket::SetNoDelay(bool on)
{
    if (m_socket.setNoDelay(on))
        return true;
    PA_SOCKET_LOG("PANetSocket::SetNoDelay: TCP_NODELAY failed, err = 0x%08x\n", unsigned(LastErrorCode()));
    return false;
}

int PANetSocket::SendTo(const PANetSocketAddress* inDestAddress, const void* data, uint32_t dataSize)
{
    PA_SOCKET_CHECK(IsValid(), handle());
    PA_SOCKET_CHECK(inDestAddress, socketPointerValue(inDestAddress));
    PA_SOCKET_CHECK(data, socketPointerValue(data));
    PA_SOCKET_CHECK(dataSize > 0, dataSize);
    // The packet limit applies to datagrams, since a stream has no packet boundaries. An oversized
    // datagram is reported and logged, but the send is still tried.
    PA_SOCKET_CHECK(m_isStreamSocket || dataSize <= GetMaxPacketSize(), dataSize);
    // Without a destination there is nothing to attempt.
    if (!inDestAddress)
        return -1;
    const int result = m_socket.sendTo(plat::net::Addr4{inDestAddress->address, inDestAddress->port}, data, int32_t(dataSize));
    const plat::net::ErrorInfo why = plat::net::lastError(); // before a callback can touch it
    countSent(result, dataSize);
    if (!m_isStreamSocket && dataSize > GetMaxPacketSize())
        PA_SOCKET_LOG("%s %d bytes, sending more than %d bytes(GetMaxPacketSize())\n", formatSocketAddress(*inDestAddress), int(dataSize),
                      int(GetMaxPacketSize()));
    // Would-block is an ordinary outcome on a non-blocking socket, so the caller gets the negative
    // result without a log line.
    if (result < 0 && why.kind != plat::net::NetError::WouldBlock)
        PA_SOCKET_LOG("PANetSocket::SendTo %s:%d %d bytes: failed, err = 0x%08x\n", formatSocketAddress(*inDestAddress),
                      int(inDestAddress->port), int(dataSize), unsigned(why.code));
    return result;
}

int PANetSocket::Send(const void* data, uint32_t dataSize)
{
    PA_SOCKET_CHECK(data, socketPointerValue(data));
    PA_SOCKET_CHECK(dataSize > 0, dataSize);
    PA_SOCKET_CHECK(m_isStreamSocket || dataSize <= GetMaxPacketSize(), dataSize);
    PA_SOCKET_CHECK(IsValid(), handle());
    const int result = m_socket.send(data, int32_t(dataSize));
    const int errorCode = LastErrorCode(); // before a callback can touch it
    countSent(result, dataSize);
    if (!m_isStreamSocket && dataSize > GetMaxPacketSize())
        PA_SOCKET_LOG("PANetSocket::Send: %d bytes, sending more than %d bytes(GetMaxPacketSize())\n", int(dataSize), int(GetMaxPacketSize()));
    // Unlike SendTo, this logs a would-block result too.
    if (result < 0)
        PA_SOCKET_LOG("PANetSocket::Send %d bytes: failed, result = 0x%08x err = 0x%08x\n", int(dataSize), unsigned(result),
                      unsigned(errorCode));
    return result;
}

bool PANetSocket::ReceiveFrom(void* destBuffer, uint32_t capacity, PANetSocketAddress* pFromAddress, uint32_t* puReceiveSize)
{
    PA_SOCKET_CHECK(destBuffer, socketPointerValue(destBuffer));
    PA_SOCKET_CHECK(pFromAddress, socketPointerValue(pFromAddress));
    PA_SOCKET_CHECK(puReceiveSize, socketPointerValue(puReceiveSize));
    PA_SOCKET_CHECK(IsValid(), handle());
    // Nowhere to put the result.
    if (!destBuffer || !pFromAddress || !puReceiveSize)
        return false;
    plat::net::Addr4 source;
    // recvFrom takes a signed length, so a capacity of 3000000000 is cut to INT32_MAX instead of
    // turning negative.
    const int32_t result = m_socket.recvFrom(destBuffer, int32_t(capacity > INT32_MAX ? INT32_MAX : capacity), &source);
    // On an error too: the destination a delivery error names.
    *pFromAddress = PANetSocketAddress::make(source.address, source.port);
    if (result < 0) {
        *puReceiveSize = 0;
        // True with size 0 means that nothing was waiting; any other error gives false. This reads
        // the error recvFrom left, so no other socket call may come between.
        return IsWouldBlock();
    }
    *puReceiveSize = uint32_t(result);
    // An empty datagram returns true with size 0, just as an empty queue does, and is not counted.
    if (result > 0)
        countReceived(uint32_t(result));
    return true;
}

// Loops until all the wanted bytes are in, with *size as both request and result. On success it
// holds the bytes read, on a failed read the bytes still missing: wanting 100 and losing the peer
// after 60 gives false and 40.
bool PANetSocket::Receive(void* pDestBuffer, uint32_t capacity, uint32_t* size)
{
    if (!size)
        return false;
    const uint32_t wanted = *size < capacity ? *size : capacity;
    uint32_t got = 0;
    while (got < wanted) {
        PA_SOCKET_CHECK(pDestBuffer, socketPointerValue(pDestBuffer));
        PA_SOCKET_CHECK(IsValid(), handle());
        const uint32_t missing = wanted - got;
        const int32_t result =
            pDestBuffer ? m_socket.receive(static_cast<uint8_t*>(pDestBuffer) + got, int32_t(missing > INT32_MAX ? INT32_MAX : missing)) : -1;
        // An error, or 0: the peer closed and the rest will never come.
        if (result <= 0) {
            *size = missing;
            return false;
        }
        // Each piece counts as one receive, so a message that arrives in three pieces adds 3 to
        // receivedCount.
        countReceived(uint32_t(result));
        got += uint32_t(result);
    }
    *size = got;
    return true;
}

// Reads only when waitReadable marks the socket readable. That promises some data or a closed
// peer, not the whole request, so on a stream Receive may still wait for the rest. When nothing is
// readable the result is false and *size is left as it was.
bool PANetSocket::ReceiveIfReadable(void* buffer, uint32_t capacity, uint32_t* size)
{
    PA_SOCKET_CHECK(IsValid(), handle());
    const plat::net::Socket* sockets[1] = {&m_socket};
    bool readable[1] = {false};
    const plat::net::SocketWaitResult waited = plat::net::waitReadable(sockets, 1, 0, readable);
    if (waited == plat::net::SocketWaitResult::Failed) {
        char text[128];
        formatToBuffer(text, sizeof text, "ERROR: SocketSelect failed with error 0x%08x", unsigned(LastErrorCode()));
        // Calls m_assert directly because check would pass on the text of a condition, not this
        // message with its error code.
        if (m_assert)
            m_assert(__FILE__, __LINE__, 0, text);
        return false;
    }
    return readable[0] && Receive(buffer, capacity, size);
}

// After binding to port 0, this is how the port the system chose becomes known.
bool PANetSocket::GetLocalAddress(PANetSocketAddress* outAddress)
{
    PA_SOCKET_CHECK(outAddress, socketPointerValue(outAddress));
    PA_SOCKET_CHECK(IsValid(), handle());
    plat::net::Addr4 bound;
    if (!outAddress || !m_socket.localAddr(&bound))
        return false;
    *outAddress = PANetSocketAddress::make(bound.address, bound.port);
    return true;
}

// Describes the latest failed socket call, so it must be asked before another call can replace the
// error.
bool PANetSocket::IsWouldBlock() { return plat::net::lastError().kind == plat::net::NetError::WouldBlock; }

int PANetSocket::LastErrorCode() { return plat::net::lastError().code; }

#undef PA_SOCKET_LOG
#undef PA_SOCKET_CHECK
