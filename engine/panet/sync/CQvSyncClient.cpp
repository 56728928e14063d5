/*
 * Speaks a binary request protocol with a sync server over separate control, file and command
 * connections, and sets up a bandwidth channel beside them. setUp() must run first: it performs
 * the handshake on the control connection, then asks there for the addresses of the other
 * connections, and its result becomes m_connected, which gates the later requests. A request is
 * built in a paSyncMessageWriter, sent by an exchange helper that holds the channel's locks until
 * the reply is in a fixed buffer, and decoded by ReplyReader. Messages without an answer go
 * through sendOn() or sendMessage(). Commands travel the other way: pumpCommands() reads them off
 * the socket into a locked queue that popCommand() empties.
 */
#include "engine/panet/sync/CQvSyncClient.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/files/paFileSystem.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/sync/detail/paSyncMessageWriter.h"

#include <cstring>
#include <new>

namespace {

// Message types, as written to and read from the first two header bytes. A message that is
// answered starts its body with a number from nextSyncRequestNumber(); one that is not, such as
// kHeartbeat or kClose, has no such number.
enum : uint16_t {
    kHandshake = 1,
    kGoodbye = 2,
    kOpen = 15,
    kClose = 16,
    kRead = 17,
    kWrite = 18,
    kSeek = 19,
    kTell = 20,
    kSize = 21,
    kExists = 22,
    kFindFirst = 23,
    kFindNext = 24,
    kFindClose = 25,
    kReport = 26,
    kHeartbeat = 35,
    kDebugger = 40,
    kEvents = 41,
    kCheckpointStats = 42,
    kQuery44 = 44,
    kHeapDump = 45,
    kQuery46 = 46,
    kRegion = 47,
    kLabel = 48,
    kLeakReport = 49,
    kTagSum = 50,
    kNames = 51,
    kCommandReply = 54,
    kCommandAddress = 55,
    kFileAddress = 56,
    kOtherInstances = 57,
    kTrackFreed = 58,
    kBandwidthAddress = 59,
};

// The header parsers below read the body length as a u32 at offset 5, so they touch bytes 0 to 8
// and need a header of at least 9 bytes.
constexpr int32_t kHeaderBytes = paSyncMessageWriter::kHeaderBytes;
// Stack space for a message with a single event, used when flushEvents() is given no scratch
// memory.
constexpr int32_t kEventBufferBytes = 512;

// Little-endian whatever the host order is: the bytes 34 12 give 0x1234.
uint16_t getU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the sign bit
// of an int.
uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The fields of a reply body, after the leading u32 that is not checked. A
// read past the kept bytes fails the reader and every later read.
class ReplyReader {
public:
    // A failed exchange passes its -1 as the size, which clears m_ok at once. Callers can
    // therefore construct the reader directly from the exchange's result and test ok() only after
    // reading the fields.
    ReplyReader(const uint8_t* data, int32_t size) : m_data(data), m_size(size), m_at(4), m_ok(size >= 4) {}
    bool ok() const { return m_ok; }
    const uint8_t* take(int32_t n)
    {
        // Comparing with the bytes left avoids adding to m_at. With a reply of 8 bytes the first
        // readU32() takes bytes 4 to 7; a second one finds 4 > 0 and fails.
        if (!m_ok || n > m_size - m_at) {
            m_ok = false;
            return nullptr;
        }
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    // Gives false both for a zero byte and for a failed read; ok() tells the two apart.
    bool readBool()
    {
        const uint8_t* p = take(1);
        return p && *p != 0;
    }
    uint32_t readU32()
    {
        const uint8_t* p = take(4);
        return p ? getU32(p) : 0;
    }
    uint64_t readU64()
    {
        const uint8_t* p = take(8);
        return p ? uint64_t(getU32(p)) | uint64_t(getU32(p + 4)) << 32 : 0;
    }
    // At most capacity - 1 bytes, terminated; the rest of the string is
    // skipped (a string cut by the reply buffer ends where the bytes end).
    void readString(char* out, int32_t capacity)
    {
        // Terminated before anything can fail, so the caller has a valid string in every case;
        // capacity must be at least 1.
        out[0] = 0;
        const uint8_t* p = take(2);
        if (!p)
            return;
        int32_t length = getU16(p);
        const int32_t available = m_size - m_at;
        if (length > available)
            length = available;
        const int32_t keep = length < capacity - 1 ? length : capacity - 1;
        memcpy(out, m_data + m_at, size_t(keep));
        out[keep] = 0;
        // Advances by the whole string, not by the part kept, so that the next field is read from
        // its proper place even when out was too small.
        m_at += length;
    }

private:
    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_at;
    bool m_ok;
};

// Adapts a channel to the callback that paSyncMessageWriter::send() takes: the full size on
// success, -1 on failure. The caller must already hold the channel's send lock.
int32_t sendOnChannel(void* context, const void* data, int32_t size)
{
    return static_cast<paSyncChannel*>(context)->send(data, size) ? size : -1;
}

} // namespace

// ---------------------------------------------------------------- paSyncChannel

bool paSyncChannel::send(const void* data, int32_t size)
{
    if (!usable())
        return false;
    // A partial send counts as a failure, because the server would take the next message's bytes
    // for the rest of this one.
    if (socket.send(data, size) != size) {
        broken = true;
        return false;
    }
    return true;
}

// Loops until the full size has arrived, since a TCP read may return fewer bytes than asked: a
// 9-byte header can come as 4 and then 5. A size of 0 succeeds without touching the socket.
bool paSyncChannel::receive(void* buffer, int32_t size)
{
    auto* to = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (!usable())
            return false;
        const int32_t got = socket.receive(to, size);
        // Both an orderly close by the server (0) and an error end here; the rest of the message
        // can no longer come, so the channel is given up.
        if (got <= 0) {
            broken = true;
            return false;
        }
        to += got;
        size -= got;
    }
    return true;
}

bool paSyncChannel::sendMessage(paSyncMessageWriter& message)
{
    plat::ScopedLock lock(sendLock);
    return message.send(&sendOnChannel, this);
}

int32_t paSyncChannel::receiveReply(uint8_t* buffer, int32_t capacity)
{
    uint8_t header[kHeaderBytes];
    if (!receive(header, kHeaderBytes))
        return -1;
    const uint32_t body = getU32(header + 5);
    // Compared as unsigned, so a length above INT32_MAX from the wire selects capacity instead of
    // turning into a negative size.
    const int32_t keep = body < uint32_t(capacity) ? int32_t(body) : capacity;
    if (!receive(buffer, keep))
        return -1;
    // The surplus has to be read, or the next reply would start in the middle of this one. With a
    // body of 300 and a capacity of 256, 256 bytes are kept and 44 go through scratch.
    for (uint32_t left = body - uint32_t(keep); left > 0;) {
        uint8_t scratch[512];
        const uint32_t piece = left < sizeof scratch ? left : uint32_t(sizeof scratch);
        if (!receive(scratch, int32_t(piece)))
            return -1;
        left -= piece;
    }
    return keep;
}

// ---------------------------------------------------------------- set-up and shutdown

CQvSyncClient* CQvSyncClient::create(const char* serverAddress, const char* title, const char* syncFolder,
                                     const char* instanceId)
{
    return create(serverAddress, kControlPort, title, syncFolder, instanceId);
}

// Returns a client even when the set-up failed, with m_connected false, so callers need no null
// check. The memory comes from paAlloc with placement new, which is why only destroy() may release
// it.
CQvSyncClient* CQvSyncClient::create(const char* serverAddress, uint16_t controlPort, const char* title,
                                     const char* syncFolder, const char* instanceId)
{
    void* block = paAlloc(int32_t(sizeof(CQvSyncClient)));
    if (!block)
        paFatal("CQvSyncClient: no memory for the client");
    auto* client = new (block) CQvSyncClient();
    client->m_connected = client->setUp(serverAddress, controlPort, title, syncFolder, instanceId);
    return client;
}

// Goodbye comes first because it needs the control socket open and m_connected still true. The
// object is then destroyed by hand and its block returned with paFree, mirroring create(). No
// other thread may still be using the client.
void CQvSyncClient::destroy(CQvSyncClient* client, int32_t exitCode)
{
    if (!client)
        return;
    client->goodbye(exitCode);
    client->m_control.socket.close();
    client->m_bandwidth.close();
    client->m_file.socket.close();
    client->m_command.socket.close();
    // Pairs with the plat::net::startup() in setUp(), and so follows the closing of the sockets.
    plat::net::cleanup();
    client->~CQvSyncClient();
    paFree(client);
}

CQvSyncClient::~CQvSyncClient()
{
    clearCommands();
}

// Returning false leaves any sockets opened so far as they are; destroy() closes them. Until this
// returns, m_connected is false, so the steps here use controlExchange(), which does not look at
// that flag.
bool CQvSyncClient::setUp(const char* serverAddress, uint16_t controlPort, const char* title,
                          const char* syncFolder, const char* instanceId)
{
    plat::net::startup();
    if (!m_control.socket.open(plat::net::SocketKind::Stream) || !m_file.socket.open(plat::net::SocketKind::Stream) ||
        !m_command.socket.open(plat::net::SocketKind::Stream) || !m_bandwidth.initSocket()) {
        paLogLine("sync client: sockets cannot be created; the client stays unconnected");
        return false;
    }
    // A null address gives 0 and, like text that yields 0, ends in the fatal stop below.
    m_serverAddress = serverAddress ? parseIPv4Address(serverAddress) : 0;
    const plat::net::Ipv4Text dotted = plat::net::ipv4Text(m_serverAddress);
    if (m_serverAddress == 0 || !m_control.socket.connect(plat::net::Addr4{m_serverAddress, controlPort}))
        paFatal("sync client: cannot connect to the sync server \"%s\" port %d", serverAddress ? serverAddress : "",
                controlPort);
    m_control.socket.setNoDelay(true);
    // A single zero byte goes out ahead of the first framed message.
    const uint8_t hello = 0;
    if (!m_control.send(&hello, 1)) {
        paLogLine("sync client: the hello to %s failed; the client stays unconnected", dotted.text);
        return false;
    }

    {
        // Guards m_controlReply, which goodbye() uses too. The block ends the lock before the
        // address requests, which have their own reply buffer.
        plat::ScopedLock lock(m_controlLock);
        paSyncMessageWriter message(kHandshake, 2, true);
        message.writeU32(nextSyncRequestNumber());
        message.writeString(title);
        message.writeString(syncFolder);
        message.writeString(instanceId);
        const int32_t kept = controlExchange(message, m_controlReply, int32_t(sizeof m_controlReply));
        // The reply must hold at least 12 bytes: the 4 that ReplyReader skips and the 8 of the
        // session id.
        ReplyReader reply(m_controlReply, kept);
        m_sessionId = reply.readU64();
        if (kept < 0 || !reply.ok() || m_sessionId == 0) {
            paLogLine("sync client: the server gave no session; the client stays unconnected");
            // The id may have been read from a reply that was refused, so getSessionId() is put
            // back to 0.
            m_sessionId = 0;
            return false;
        }
    }
    if (!connectNamed(kFileAddress, 256, &m_file))
        return false;
    m_file.socket.setNoDelay(true);
    if (!connectNamed(kCommandAddress, 2048, &m_command))
        return false;
    // Comes after the handshake because it needs the session id, and is handed the control
    // connection for its own use.
    if (!m_bandwidth.open(dotted.text, m_sessionId, &m_control))
        return false;
    return true;
}

// Asks over the control connection where to connect, then connects the given channel there. Its
// socket must already have been opened by setUp(). replyCapacity may not exceed the 2048 bytes of
// the local reply buffer.
bool CQvSyncClient::connectNamed(uint16_t type, int32_t replyCapacity, paSyncChannel* channel)
{
    paSyncMessageWriter message(type, 1, true);
    message.writeU32(nextSyncRequestNumber());
    uint8_t reply[2048];
    const int32_t kept = controlExchange(message, reply, replyCapacity);
    uint32_t address = 0;
    uint16_t port = 0;
    if (kept < 0 ||
        !paSyncBandwidthChannel::readEndpoint(reply, kept, false, m_serverAddress, &address, &port)) {
        paLogLine("sync client: the reply to message %d names no address on the sync server; refused", type);
        return false;
    }
    if (!channel->socket.connect(plat::net::Addr4{address, port})) {
        paLogLine("sync client: cannot connect the connection of message %d (port %d)", type, port);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- exchanges

int32_t CQvSyncClient::controlExchange(paSyncMessageWriter& message, uint8_t* reply, int32_t capacity)
{
    m_control.lockBoth();
    int32_t kept = -1;
    // A request that did not go has no reply to wait for.
    if (message.send(&sendOnChannel, &m_control))
        kept = m_control.receiveReply(reply, capacity);
    m_control.unlockBoth();
    return kept;
}

// Takes m_fileLock before the channel's own locks. readFile() and closeFile() keep the same order,
// and any new file operation must too, or two threads could block each other.
int32_t CQvSyncClient::fileExchange(paSyncMessageWriter& message, uint8_t* reply, int32_t capacity)
{
    if (!m_connected)
        return -1;
    plat::ScopedLock lock(m_fileLock);
    m_file.lockBoth();
    int32_t kept = -1;
    if (message.send(&sendOnChannel, &m_file))
        kept = m_file.receiveReply(reply, capacity);
    m_file.unlockBoth();
    return kept;
}

// Fire and forget: without a connection the message is dropped, and a failed send shows only in
// the channel's broken flag.
void CQvSyncClient::sendOn(paSyncChannel& channel, paSyncMessageWriter& message)
{
    if (m_connected)
        channel.sendMessage(message);
}

// ---------------------------------------------------------------- application, reports, debugger

void CQvSyncClient::beat()
{
    paSyncMessageWriter message(kHeartbeat, 1, false);
    sendOn(m_control, message);
}

// Waits for the server's answer although its content is ignored, so destroy() closes the sockets
// only once the server has replied or the connection has failed.
void CQvSyncClient::goodbye(int32_t exitCode)
{
    if (!m_connected)
        return;
    plat::ScopedLock lock(m_controlLock);
    paSyncMessageWriter message(kGoodbye, 3, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(uint32_t(exitCode));
    controlExchange(message, m_controlReply, int32_t(sizeof m_controlReply));
}

void CQvSyncClient::report(int32_t level, const char* category, const char* text, int32_t value, int32_t second)
{
    // The signed numbers travel as their 32-bit patterns: a value of -1 is sent as 0xFFFFFFFF.
    paSyncMessageWriter message(kReport, 2, false);
    message.writeU32(uint32_t(level));
    message.writeString(category);
    message.writeString(text);
    message.writeU32(uint32_t(value));
    message.writeU32(uint32_t(second));
    sendOn(m_control, message);
}

// True only if the server answered with a nonzero byte; no connection, a failed exchange and a
// short reply all count as a refusal.
bool CQvSyncClient::announceDebugger(const char* debuggerHost, const char* gameHost, const char* debuggerId,
                                     uint32_t port)
{
    if (!m_connected)
        return false;
    paSyncMessageWriter message(kDebugger, 3, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(debuggerHost);
    message.writeString(gameHost);
    message.writeString(debuggerId);
    message.writeU32(port);
    uint8_t reply[36];
    ReplyReader reader(reply, controlExchange(message, reply, int32_t(sizeof reply)));
    return reader.readBool() && reader.ok();
}

// ---------------------------------------------------------------- file operations

uint32_t CQvSyncClient::openFile(const char* path, uint8_t disposition, uint8_t access)
{
    paSyncMessageWriter message(kOpen, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(path);
    message.writeU8(disposition);
    message.writeU8(access);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    const uint32_t handle = reply.readU32();
    return reply.ok() ? handle : 0;
}

// Not answered, so the caller never learns whether the server closed the file. The file lock makes
// the close wait for an exchange that is under way on this connection.
void CQvSyncClient::closeFile(uint32_t handle)
{
    paSyncMessageWriter message(kClose, 1, false);
    message.writeU32(handle);
    if (!m_connected)
        return;
    plat::ScopedLock lock(m_fileLock);
    m_file.sendMessage(message);
}

// Does by hand what fileExchange() does, because the data must go to the caller's buffer and not
// to the small m_fileReply. The buffer must have room for count bytes; the result may be smaller,
// and is 0 on failure.
uint32_t CQvSyncClient::readFile(uint32_t handle, void* buffer, uint32_t count)
{
    if (!m_connected || !buffer)
        return 0;
    paSyncMessageWriter message(kRead, 2, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(handle);
    message.writeU32(count);
    plat::ScopedLock lock(m_fileLock);
    m_file.lockBoth();
    uint32_t got = 0;
    uint8_t header[kHeaderBytes];
    uint8_t skipped[4];
    if (message.send(&sendOnChannel, &m_file) && m_file.receive(header, kHeaderBytes)) {
        // The data goes straight into the caller's buffer; a server that
        // sends more than was asked has the rest read and dropped.
        const uint32_t body = getU32(header + 5);
        // The body opens with a u32 that is skipped, and the data follows. For a count of 100 and
        // a body of 154, data is 150, keep is 100 and 50 bytes are dropped. A body under 4 bytes
        // holds no data.
        const uint32_t data = body >= 4 ? body - 4 : 0;
        const uint32_t keep = data < count ? data : count;
        if (m_file.receive(skipped, int32_t(body < 4 ? body : 4)) &&
            m_file.receive(buffer, int32_t(keep))) {
            // Set before the surplus is dropped: if that fails, the channel is broken, but the
            // bytes already in the caller's buffer still count.
            got = keep;
            for (uint32_t left = data - keep; left > 0;) {
                uint8_t scratch[512];
                const uint32_t piece = left < sizeof scratch ? left : uint32_t(sizeof scratch);
                if (!m_file.receive(scratch, int32_t(piece)))
                    break;
                left -= piece;
            }
        }
    }
    m_file.unlockBoth();
    return got;
}

// Sends at most what the writer's extra buffers can hold and returns the server's count. A larger
// request is cut, so the caller has to compare the result with its count and write the remainder
// itself.
uint32_t CQvSyncClient::writeFile(uint32_t handle, const void* data, uint32_t count)
{
    if (count > uint32_t(paSyncMessageWriter::kMaxExtraBuffers) * paSyncMessageWriter::kExtraBufferBytes)
        count = uint32_t(paSyncMessageWriter::kMaxExtraBuffers) * paSyncMessageWriter::kExtraBufferBytes;
    paSyncMessageWriter message(kWrite, 2, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(handle);
    message.writeBytes(data, int32_t(count));
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    const uint32_t written = reply.readU32();
    return reply.ok() ? written : 0;
}

bool CQvSyncClient::seekFile(uint32_t handle, uint8_t origin, uint64_t offset)
{
    paSyncMessageWriter message(kSeek, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(handle);
    // On the wire the offset comes before the origin, the reverse of the parameters.
    message.writeU64(offset);
    message.writeU8(origin);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    return reply.readBool() && reply.ok();
}

// A result of 0 stands for the start of the file and also for a failed request.
uint64_t CQvSyncClient::tellFile(uint32_t handle)
{
    paSyncMessageWriter message(kTell, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(handle);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    const uint64_t position = reply.readU64();
    return reply.ok() ? position : 0;
}

// A result of 0 stands for an empty file and also for a failed request.
uint64_t CQvSyncClient::fileSize(uint32_t handle)
{
    paSyncMessageWriter message(kSize, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(handle);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    const uint64_t size = reply.readU64();
    return reply.ok() ? size : 0;
}

// False also when the server could not be asked, so it does not prove that the file is absent.
bool CQvSyncClient::fileExists(const char* path)
{
    paSyncMessageWriter message(kExists, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(path);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    return reply.readBool() && reply.ok();
}

// On success the caller owns *holder and must give it to findClose(). On failure *holder is null
// and *data is untouched.
bool CQvSyncClient::findFirst(const char* pattern, paFindData* data, paFindHandle** holder)
{
    *holder = nullptr;
    paSyncMessageWriter message(kFindFirst, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(pattern);
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    if (!reply.readBool() || !reply.ok())
        return false;
    const uint32_t search = reply.readU32();
    paFindData found = {};
    found.isDirectory = reply.readBool() ? 1 : 0;
    found.lastWriteTime = reply.readU64();
    // The name's bytes start at offset 20 (4 skipped, 1 found flag, 4 search, 1 directory flag, 8
    // time, 2 length), so the 256-byte reply buffer leaves room for 236 of them; a longer name
    // arrives cut.
    reply.readString(found.name, int32_t(sizeof found.name));
    if (!reply.ok())
        return false;
    auto* cell = static_cast<paFindHandle*>(paAlloc(int32_t(sizeof(paFindHandle))));
    if (!cell) {
        // The server's search stays open otherwise.
        paSyncMessageWriter close(kFindClose, 1, false);
        close.writeU32(search);
        sendOn(m_file, close);
        return false;
    }
    // Holds the server's number for the search, which findNext() and findClose() send back.
    cell->osHandle = search;
    *data = found;
    *holder = cell;
    return true;
}

// False means no further entry or a failed request, and leaves *data as it was. The holder stays
// allocated either way and still needs findClose().
bool CQvSyncClient::findNext(paFindData* data, paFindHandle* holder)
{
    if (!holder)
        return false;
    paSyncMessageWriter message(kFindNext, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU32(uint32_t(holder->osHandle));
    ReplyReader reply(m_fileReply, fileExchange(message, m_fileReply, int32_t(sizeof m_fileReply)));
    if (!reply.readBool() || !reply.ok())
        return false;
    // Decoded into a local first, so that a reply that ends early cannot leave the caller's data
    // half filled.
    paFindData found = {};
    found.isDirectory = reply.readBool() ? 1 : 0;
    found.lastWriteTime = reply.readU64();
    reply.readString(found.name, int32_t(sizeof found.name));
    if (!reply.ok())
        return false;
    *data = found;
    return true;
}

void CQvSyncClient::findClose(paFindHandle* holder)
{
    if (!holder)
        return;
    paSyncMessageWriter message(kFindClose, 1, false);
    message.writeU32(uint32_t(holder->osHandle));
    if (m_connected) {
        plat::ScopedLock lock(m_fileLock);
        m_file.sendMessage(message);
    }
    // Freed with or without a connection, since the cell is local memory; the holder must not be
    // used afterwards.
    paFree(holder);
}

// The stress test opens with (name, access, disposition); its handles are
// the server's, which fit a positive int32.
int32_t CQvSyncClient::open(const char* name, int32_t access, int32_t disposition)
{
    // The two flags change places here: openFile() takes disposition before access. Each is
    // narrowed to the single byte the message has for it.
    const uint32_t handle = openFile(name, uint8_t(disposition), uint8_t(access));
    // A handle such as 0x80000000 would turn negative as an int32, so it is reported as kNoFile,
    // as is the failure value 0.
    return handle == 0 || handle > uint32_t(INT32_MAX) ? kNoFile : int32_t(handle);
}

int64_t CQvSyncClient::size(int32_t file)
{
    const uint64_t bytes = fileSize(uint32_t(file));
    // A size beyond INT64_MAX would turn negative in the cast and is given as -1; a failed request
    // comes back as 0 from fileSize().
    return bytes > uint64_t(INT64_MAX) ? -1 : int64_t(bytes);
}

int32_t CQvSyncClient::read(int32_t file, void* buffer, int32_t count)
{
    // Negative counts are stopped before the cast, which would make 4294967295 of -1.
    return count <= 0 ? 0 : int32_t(readFile(uint32_t(file), buffer, uint32_t(count)));
}

int32_t CQvSyncClient::write(int32_t file, const void* data, int32_t count)
{
    return count <= 0 ? 0 : int32_t(writeFile(uint32_t(file), data, uint32_t(count)));
}

void CQvSyncClient::close(int32_t file)
{
    closeFile(uint32_t(file));
}

// ---------------------------------------------------------------- memory tracking sink

void CQvSyncClient::writeEvent(paSyncMessageWriter& message, const paAllocationEvent& event) const
{
    message.writeU8(event.kind);
    message.writeU32(event.frame);
    if (event.kind == paAllocationEvent::kAllocation) {
        message.writeString(event.heapName);
        message.writeU32(event.sequence);
        message.writeU64(event.address);
        message.writeU32(event.size);
        // Keeps the low 14 bits of the checkpoint: 0x4005 is sent as 5.
        message.writeU16(uint16_t(event.checkpoint & 0x3FFF));
        message.writeU8(event.blockClass);
        message.writeU16(event.line);
        message.writeString(event.file);
        message.writeString(event.tag);
    } else {
        message.writeU64(event.address);
        message.writeU16(uint16_t(event.checkpoint & 0x3FFF));
    }
    // Clamped before it is written, so the depth on the wire matches the number of frames that
    // follow and the loop stays inside event.stack.
    const uint16_t depth = event.stackDepth < paAllocationEvent::kMaxStack ? event.stackDepth
                                                                           : uint16_t(paAllocationEvent::kMaxStack);
    message.writeU16(depth);
    // The wire holds 32 bits per frame: the offset into the main module.
    for (uint16_t i = 0; i < depth; ++i)
        message.writeU32(uint32_t(event.stack[i] - m_moduleBase));
}

// Builds one message from count events in the buffer passed in. It relies on flushEvents() for the
// check of m_connected.
void CQvSyncClient::sendEvents(const paAllocationEvent* events, int32_t count, uint8_t* buffer, int32_t capacity)
{
    paSyncMessageWriter message(buffer, capacity, kEvents, 3, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeBool(false);
    message.writeU32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        writeEvent(message, events[i]);
    // Sent under the send lock, then the reply read under the receive lock.
    if (!m_control.sendMessage(message))
        return;
    uint8_t reply[32];
    plat::ScopedLock lock(m_control.receiveLock);
    // The content is not used, but it must be taken off the connection, or the next request would
    // read it as its own answer.
    m_control.receiveReply(reply, int32_t(sizeof reply));
}

// At most kMaxBatch events are sent per call; of 200, the first 128 go out. With scratch memory
// they travel as two messages, without it as one message per event from a small stack buffer.
void CQvSyncClient::flushEvents(int32_t count, const paAllocationEvent* events, uint8_t* scratch,
                                int32_t scratchSize, bool)
{
    if (!m_connected || !events || count <= 0)
        return;
    if (count > kMaxBatch)
        count = kMaxBatch;
    if (scratch) {
        // Handled apart because halving 1 would give a first message with no events.
        if (count == 1) {
            sendEvents(events, 1, scratch, scratchSize);
            return;
        }
        // An odd count leaves the larger part for the second message: 5 events go as 2 and 3. The
        // second call reuses scratch, which is free again once the first has returned.
        const int32_t first = count / 2;
        sendEvents(events, first, scratch, scratchSize);
        sendEvents(events + first, count - first, scratch, scratchSize);
        return;
    }
    uint8_t buffer[kEventBufferBytes];
    for (int32_t i = 0; i < count; ++i)
        sendEvents(events + i, 1, buffer, int32_t(sizeof buffer));
}

// Returns the bytes and stores the number of allocations in *count, which must not be null. Both
// are 0 unless the reply held both fields.
uint32_t CQvSyncClient::checkpointStats(uint16_t first, uint16_t last, uint32_t* count)
{
    *count = 0;
    if (!m_connected)
        return 0;
    paSyncMessageWriter message(kCheckpointStats, 2, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU16(first);
    message.writeU16(last);
    uint8_t buffer[32];
    ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
    const uint32_t allocations = reply.readU32();
    const uint32_t bytes = reply.readU32();
    if (!reply.ok())
        return 0;
    *count = allocations;
    return bytes;
}

uint32_t CQvSyncClient::tagAllocationSum(const char* tag, const char* second, uint32_t* secondResult)
{
    *secondResult = 0;
    if (!m_connected)
        return 0;
    paSyncMessageWriter message(kTagSum, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(tag);
    message.writeString(second);
    uint8_t buffer[32];
    ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
    // The first value in the reply belongs to *secondResult and the second is the return value, so
    // these two reads may not be swapped.
    const uint32_t other = reply.readU32();
    const uint32_t sum = reply.readU32();
    if (!reply.ok())
        return 0;
    *secondResult = other;
    return sum;
}

// Asks for one name per index and keeps none of them. The counter is 32 bits wide although the
// index is sent as 16: a 16-bit counter would wrap from 0xFFFF to 0 and the loop's limit would
// never be passed.
void CQvSyncClient::enumerateNames()
{
    // Stops at the empty name, or when the connection fails.
    for (uint32_t index = 0; m_connected && index <= 0xFFFF; ++index) {
        paSyncMessageWriter message(kNames, 1, true);
        message.writeU32(nextSyncRequestNumber());
        message.writeU16(uint16_t(index));
        uint8_t buffer[1024];
        ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
        char name[1024];
        reply.readString(name, int32_t(sizeof name));
        if (!reply.ok() || name[0] == 0)
            return;
    }
}

uint32_t CQvSyncClient::queryValue44(uint32_t value)
{
    if (!m_connected)
        return 0;
    paSyncMessageWriter message(kQuery44, 1, true);
    message.writeU32(nextSyncRequestNumber());
    // The argument is widened to 64 bits on the wire, while the answer is read as 32.
    message.writeU64(value);
    uint8_t buffer[32];
    ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
    const uint32_t result = reply.readU32();
    return reply.ok() ? result : 0;
}

uint32_t CQvSyncClient::queryValue46(uint32_t value)
{
    if (!m_connected)
        return 0;
    paSyncMessageWriter message(kQuery46, 1, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeU64(value);
    uint8_t buffer[32];
    ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
    const uint32_t result = reply.readU32();
    return reply.ok() ? result : 0;
}

void CQvSyncClient::dumpHeap(const char* heapName, uint64_t arenaBase, uint32_t arenaSize, const char* fileName,
                             uint16_t first, uint16_t last)
{
    paSyncMessageWriter message(kHeapDump, 1, false);
    // The file name is sent ahead of the heap name, unlike the order of the parameters.
    message.writeString(fileName);
    message.writeString(heapName);
    message.writeU64(arenaBase);
    message.writeU32(arenaSize);
    message.writeU16(first);
    message.writeU16(last);
    sendOn(m_control, message);
}

void CQvSyncClient::addRegion(const char* name, uint64_t base, uint32_t size)
{
    paSyncMessageWriter message(kRegion, 1, false);
    message.writeString(name);
    message.writeU32(uint32_t(base));
    message.writeU32(size);
    sendOn(m_control, message);
}

void CQvSyncClient::setLabel(const char* text)
{
    paSyncMessageWriter message(kLabel, 1, false);
    message.writeString(text);
    sendOn(m_control, message);
}

void CQvSyncClient::leakReport(const char* heapName, uint16_t first, uint16_t last, uint64_t arenaBase,
                               uint32_t arenaSize, char* out, int32_t capacity)
{
    // Gives the caller an empty string on every early way out. A null out or a capacity of 0 is
    // accepted: the request is still made and its reply read, but no text is stored.
    if (out && capacity > 0)
        out[0] = 0;
    if (!m_connected)
        return;
    paSyncMessageWriter message(kLeakReport, 3, true);
    message.writeU32(nextSyncRequestNumber());
    message.writeString(heapName);
    message.writeU16(first);
    message.writeU16(last);
    message.writeU64(arenaBase);
    message.writeU32(arenaSize);
    // Leaves room for 258 text bytes after the 4 skipped ones and the 2 of the string length; a
    // longer report is cut there, or earlier by capacity.
    uint8_t buffer[264];
    ReplyReader reply(buffer, controlExchange(message, buffer, int32_t(sizeof buffer)));
    if (out && capacity > 0)
        reply.readString(out, capacity);
}

void CQvSyncClient::setTrackFreed(bool on)
{
    paSyncMessageWriter message(kTrackFreed, 1, false);
    message.writeBool(on);
    sendOn(m_control, message);
}

// ---------------------------------------------------------------- commands

bool CQvSyncClient::hasCommand()
{
    plat::ScopedLock lock(m_queueLock);
    return m_queue.getCount() > 0;
}

// Takes the oldest command, as new ones are added at the back. When the queue is empty it returns
// false and leaves *out alone.
bool CQvSyncClient::popCommand(paSyncCommand* out)
{
    plat::ScopedLock lock(m_queueLock);
    if (m_queue.getCount() == 0)
        return false;
    paSyncCommand& first = m_queue[0];
    out->type = first.type;
    out->text = first.text;
    out->silent = first.silent;
    out->secondFlag = first.secondFlag;
    // The entry was built with placement new in pumpCommands(), so it is destroyed by hand before
    // its slot is removed. The reference first is not valid after removeAt().
    first.~paSyncCommand();
    m_queue.removeAt(0);
    return true;
}

// Moves the commands that have arrived into the queue and returns when the socket has nothing to
// read. Once a message has begun, it waits for the rest of it. Replies can be sent meanwhile,
// since only the receive lock is held.
void CQvSyncClient::pumpCommands()
{
    if (!m_connected)
        return;
    plat::ScopedLock receiving(m_command.receiveLock);
    for (;;) {
        const plat::net::Socket* sockets[1] = {&m_command.socket};
        bool readable[1] = {false};
        if (!m_command.usable() ||
            plat::net::waitReadable(sockets, 1, 0, readable) != plat::net::SocketWaitResult::Ready)
            return;
        uint8_t header[kHeaderBytes];
        if (!m_command.receive(header, kHeaderBytes))
            return;
        const uint16_t type = getU16(header);
        // The upper four bits are masked off, so 0x8002 reads as version 2.
        const uint16_t version = getU16(header + 2) & 0x0FFF;
        const uint32_t body = getU32(header + 5);
        // A command is a text and two flags: anything far longer is not one,
        // and the connection is given up rather than trusting its length.
        if (body > uint32_t(kMaxCommandBytes)) {
            paLogLine("sync client: a command of %u bytes is refused; the command connection is closed", body);
            m_command.broken = true;
            return;
        }
        // The extra byte keeps the request above zero for an empty body.
        auto* bytes = static_cast<uint8_t*>(paAlloc(int32_t(body) + 1));
        if (!bytes || !m_command.receive(bytes, int32_t(body))) {
            paFree(bytes);
            return;
        }
        paSyncCommand command;
        command.type = type;
        bool valid = body >= 2;
        int32_t length = valid ? getU16(bytes) : 0;
        // The text must lie within the body after its 2 length bytes: a body of 9 allows a length
        // of up to 7.
        if (valid && length > int32_t(body) - 2)
            valid = false;
        if (valid) {
            command.text = paString::fromChars(reinterpret_cast<const char*>(bytes) + 2, length);
            if (version > 1) {
                // For a body of 9 and a length of 5 the text fills bytes 2 to 6, silent is byte 7
                // and secondFlag byte 8. A flag beyond the end of the body is left false.
                const int32_t at = 2 + length;
                command.silent = at < int32_t(body) && bytes[at] != 0;
                command.secondFlag = at + 1 < int32_t(body) && bytes[at + 1] != 0;
            }
        }
        paFree(bytes);
        // The whole body has been read by now, so the stream stands at the next header and the
        // loop can go on; an oversized command, whose body is left unread, ends the connection
        // instead.
        if (!valid) {
            paLogLine("sync client: a command of type %d is malformed; dropped", type);
            continue;
        }
        // Taken only for the insertion, so hasCommand() and popCommand() never wait on the
        // network.
        plat::ScopedLock queueing(m_queueLock);
        paSyncCommand* slot = m_queue.pushBack();
        // pushBack() hands out a slot without a live object, hence placement new. If it returns
        // null, the command is dropped.
        if (slot)
            new (slot) paSyncCommand(static_cast<paSyncCommand&&>(command));
    }
}

// Goes out on the command connection and asks for no answer.
void CQvSyncClient::sendToOtherInstances(const char* text, bool first, bool second, bool third)
{
    paSyncMessageWriter message(kOtherInstances, 1, false);
    message.writeString(text);
    message.writeBool(first);
    message.writeBool(second);
    message.writeBool(third);
    sendOn(m_command, message);
}

// Carries just the text, with nothing that names the command it answers.
void CQvSyncClient::replyToCommand(const char* text)
{
    paSyncMessageWriter message(kCommandReply, 1, false);
    message.writeString(text);
    sendOn(m_command, message);
}

// Runs each destructor before the slots are dropped, for the same reason as popCommand(): the
// entries were constructed by hand.
void CQvSyncClient::clearCommands()
{
    plat::ScopedLock lock(m_queueLock);
    for (paSyncCommand& entry : m_queue)
        entry.~paSyncCommand();
    m_queue.clear();
}

// ---------------------------------------------------------------- Lua class "CQvSyncClient"

paLuaClassInfo g_CQvSyncClientClassInfo;
PA_LUA_REGISTRATION(luaRegisterCQvSyncClient, g_CQvSyncClientRegistration);

// Gives scripts a single method; they call beat() under the name updateHeartbeat.
void luaRegisterCQvSyncClient(paLuaTableScope& scope)
{
    luaBeginClass<CQvSyncClient>(scope, "CQvSyncClient").method("updateHeartbeat", &CQvSyncClient::beat);
}
