/*
 * Sends bandwidth reports to the sync server over a socket of its own, whose address is asked for
 * on the main sync connection. Opening makes that request, parses the "host:port" reply, refuses a
 * host other than the configured one and connects. Publishing categories sends their names and ids
 * and remembers the ids by name; a report entry then carries the id in place of the name, so a
 * category must be published before its entries. The connection's sendLock guards the socket
 * pointer and the id table; a null pointer means closed, and messages are then dropped.
 */
#include "engine/core/sync/paSyncBandwidthChannel.h"

#include "engine/core/base/paLog.h"
#include "engine/core/sync/paSyncConnection.h"
#include "engine/core/sync/paSyncMessageWriter.h"
#include "engine/core/text/paTextUtil.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kVersion = 1;

uint32_t readU32(const uint8_t* p)
{
    // Low byte first: the bytes 2C 01 00 00 give 0x12C, which is 300.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The decimal number at the start of the text; 0 when there is none or it is
// not a port.
int32_t parsePort(const char* text)
{
    int32_t port = 0;
    int32_t digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // A sixth digit gives up with 0, so port stays at or below 99999 and cannot overflow;
        // "70000" passes the loop and becomes 0 at the range check below.
        if (++digits > 5)
            return 0;
        port = port * 10 + (*text - '0');
    }
    return port <= 65535 ? port : 0;
}

int32_t sendOnConnection(void* context, const void* data, int32_t size)
{
    return static_cast<paSyncConnection*>(context)->send(data, size) ? size : -1;
}

int32_t sendOnSocket(void* context, const void* data, int32_t size)
{
    return static_cast<plat::Socket*>(context)->send(data, size);
}

// The open request and its reply, under both locks of the main connection:
// the address text of the reply ("host:port"), at most 63 characters. False
// when the exchange failed or the reply is too short for its fields.
bool requestAddress(paSyncConnection* main, char (&address)[paSyncBandwidthChannel::kMaxAddressChars + 1])
{
    paSyncMessageWriter request(paSyncBandwidthChannel::kOpenRequest, kVersion, true);
    request.writeU32(nextSyncRequestNumber());
    int32_t size = 0;
    const uint8_t* frame = request.finish(&size);

    uint8_t header[paSyncMessageWriter::kHeaderBytes];
    uint8_t reply[paSyncBandwidthChannel::kReplyBytes];
    uint32_t bodyBytes = 0;
    bool received = false;
    // Both locks are held from the request to the last reply byte, so no other holder of them can
    // take part of this reply. They are released on failure too, before the reply is parsed.
    main->lockBoth();
    if (syncSendInPieces(frame, size, &sendOnConnection, main) && main->receive(header, int32_t(sizeof header))) {
        bodyBytes = readU32(header + 5);
        const uint32_t kept = bodyBytes < sizeof reply ? bodyBytes : uint32_t(sizeof reply);
        received = main->receive(reply, int32_t(kept));
        // The rest of a longer reply is read and dropped, so that the next
        // exchange on the connection starts at its own reply.
        for (uint32_t left = bodyBytes - kept; received && left > 0;) {
            uint8_t scratch[256];
            const uint32_t piece = left < sizeof scratch ? left : uint32_t(sizeof scratch);
            received = main->receive(scratch, int32_t(piece));
            left -= piece;
        }
        bodyBytes = kept;
    }
    main->unlockBoth();
    if (!received)
        return false;

    // u32 (not checked), then the string.
    if (bodyBytes < 6)
        return false;
    const uint32_t length = uint32_t(reply[4]) | uint32_t(reply[5]) << 8;
    const uint32_t available = bodyBytes - 6;
    // A length beyond the body is refused only when the body left room in the buffer: 20 body
    // bytes leave 14 for text, so a length of 30 fails. When the body filled the buffer, the text
    // is cut to what was kept.
    if (length > available && available < sizeof reply - 6)
        return false; // the reply ended inside its string
    uint32_t kept = length < available ? length : available;
    if (kept > uint32_t(paSyncBandwidthChannel::kMaxAddressChars))
        kept = paSyncBandwidthChannel::kMaxAddressChars;
    memcpy(address, reply + 6, kept);
    address[kept] = 0;
    return true;
}

} // namespace

paSyncBandwidthChannel::~paSyncBandwidthChannel()
{
    close();
    m_categories.freeStringKeys();
}

bool paSyncBandwidthChannel::initSocket()
{
    close();
    return true;
}

bool paSyncBandwidthChannel::open(const char* syncHost, uint64_t, paSyncConnection* mainConnection)
{
    close();
    const uint32_t hostAddress = syncHost ? parseIPv4Address(syncHost) : 0;
    if (!mainConnection || hostAddress == 0) {
        paLogLine("sync bandwidth channel: no sync host or connection; bandwidth reports are off");
        return false;
    }
    char address[kMaxAddressChars + 1];
    if (!requestAddress(mainConnection, address)) {
        paLogLine("sync bandwidth channel: no usable reply to the open request; bandwidth reports are off");
        return false;
    }
    char* colon = strchr(address, ':');
    const int32_t port = colon ? parsePort(colon + 1) : 0;
    if (colon)
        *colon = 0;
    uint32_t target = parseIPv4Address(address);
    // A host part that does not parse as an IPv4 address falls back to the sync host, so only the
    // port is taken from the reply.
    if (target == 0)
        target = hostAddress;
    if (target != hostAddress) {
        // Only the configured sync host is trusted with a connection.
        paLogLine("sync bandwidth channel: the server named host \"%s\", not the sync host \"%s\"; refused", address,
                  syncHost);
        return false;
    }
    if (port <= 0 || port > 65535) {
        paLogLine("sync bandwidth channel: the server named no usable port; bandwidth reports are off");
        return false;
    }
    // The address holds its first number in the low byte: 0x0100007F prints as 127.0.0.1. Sixteen
    // chars fit the longest form, 15 characters and the terminator.
    char dotted[16];
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", target & 0xFF, (target >> 8) & 0xFF, (target >> 16) & 0xFF,
             target >> 24);
    if (!m_socket.connect(dotted, uint16_t(port))) {
        paLogLine("sync bandwidth channel: cannot connect to %s:%d; bandwidth reports are off", dotted, port);
        m_socket.close();
        return false;
    }
    // The connect above runs without this lock; senders see a null pointer until the connected
    // socket is stored here.
    plat::ScopedLock lock(m_connection.sendLock);
    m_connection.socket = &m_socket;
    return true;
}

void paSyncBandwidthChannel::close()
{
    // Senders hold this lock for a whole message, so the socket is not closed in the middle of
    // one. The id table is left as it is.
    plat::ScopedLock lock(m_connection.sendLock);
    m_socket.close();
    m_connection.socket = nullptr;
}

// The caller must hold sendLock, which is not taken here.
void paSyncBandwidthChannel::sendLocked(paSyncMessageWriter& message)
{
    if (!m_connection.socket)
        return;
    int32_t size = 0;
    const uint8_t* frame = message.finish(&size);
    // A failed send drops the rest of this message, silently.
    syncSendInPieces(frame, size, &sendOnSocket, m_connection.socket);
}

void paSyncBandwidthChannel::publishCategories(const paBandwidthCategory* records, int32_t count)
{
    if (!records || count <= 0)
        return;
    if (count > kMaxCategories)
        count = kMaxCategories;
    plat::ScopedLock lock(m_connection.sendLock);
    paSyncMessageWriter message(kCategories, kVersion, false);
    message.writeU8(uint8_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const paBandwidthCategory& record = records[i];
        if (record.name.isNull()) {
            message.writeU8(record.id);
            // A null name still fills its place, so the entries match the count already written,
            // but it gets no id in the table.
            message.writeString(nullptr, 0);
            message.writeBool(record.enabled);
            continue;
        }
        bool found;
        // found is ignored because the id is stored either way: a name published again takes its
        // latest id, even while the channel is closed.
        const int32_t index = m_categories.insertStringKey(record.name, &found);
        m_categories.slotAt(index).id = record.id;
        message.writeU8(record.id);
        message.writeString(record.name.c_str(), record.name.length());
        message.writeBool(record.enabled);
    }
    sendLocked(message);
}

void paSyncBandwidthChannel::reportEntry(uint32_t first, const paString& category, const char* text, uint32_t second)
{
    // Held across both lookup and send, so the id table and the socket cannot change between them.
    plat::ScopedLock lock(m_connection.sendLock);
    uint8_t id = 0;
    if (!m_connection.socket || !findCategoryId(category, &id))
        return;
    paSyncMessageWriter message(kEntry, kVersion, false);
    message.writeU8(id);
    message.writeU32(first);
    message.writeString(text);
    message.writeU32(second);
    sendLocked(message);
}

bool paSyncBandwidthChannel::findCategoryId(const paString& name, uint8_t* id) const
{
    if (name.isNull())
        return false;
    const CategorySlot* slot = m_categories.find(name);
    if (!slot)
        return false;
    *id = slot->id;
    return true;
}
