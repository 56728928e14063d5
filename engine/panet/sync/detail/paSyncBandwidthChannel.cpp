#include "engine/panet/sync/detail/paSyncBandwidthChannel.h"

#include "engine/core/base/paLog.h"
#include "engine/panet/sync/detail/paSyncConnection.h"
#include "engine/panet/sync/detail/paSyncMessageWriter.h"
#include "engine/core/text/paTextUtil.h"

#include <cstring>

namespace {

constexpr uint16_t kVersion = 1;

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The decimal number at the start of the text; 0 when there is none or it is
// not a port.
int32_t parsePort(const char* text)
{
    int32_t port = 0;
    int32_t digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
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
    return static_cast<plat::net::Socket*>(context)->send(data, size);
}

// The open request and its reply, under both locks of the main connection.
// The first 256 bytes of the reply's body go into `reply`; the rest is read
// and dropped, so that the next exchange on the connection starts at its own
// reply. False when the exchange failed.
bool exchangeOpenRequest(paSyncConnection* main, uint8_t (&reply)[paSyncBandwidthChannel::kReplyBytes],
                         int32_t* kept, bool* cut)
{
    paSyncMessageWriter request(paSyncBandwidthChannel::kOpenRequest, kVersion, true);
    request.writeU32(nextSyncRequestNumber());

    uint8_t header[paSyncMessageWriter::kHeaderBytes];
    bool received = false;
    main->lockBoth();
    if (request.send(&sendOnConnection, main) && main->receive(header, int32_t(sizeof header))) {
        const uint32_t bodyBytes = readU32(header + 5);
        const uint32_t keep = bodyBytes < sizeof reply ? bodyBytes : uint32_t(sizeof reply);
        received = main->receive(reply, int32_t(keep));
        for (uint32_t left = bodyBytes - keep; received && left > 0;) {
            uint8_t scratch[256];
            const uint32_t piece = left < sizeof scratch ? left : uint32_t(sizeof scratch);
            received = main->receive(scratch, int32_t(piece));
            left -= piece;
        }
        *kept = int32_t(keep);
        *cut = bodyBytes > keep;
    }
    main->unlockBoth();
    return received;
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

bool paSyncBandwidthChannel::readEndpoint(const uint8_t* body, int32_t size, bool cut, uint32_t syncHost,
                                          uint32_t* address, uint16_t* port)
{
    // u32 (not checked), then the address text.
    if (!body || size < 6 || syncHost == 0)
        return false;
    const int32_t length = int32_t(body[4]) | int32_t(body[5]) << 8;
    const int32_t available = size - 6;
    if (length > available && !cut)
        return false; // the reply ended inside its string
    int32_t kept = length < available ? length : available;
    if (kept > kMaxAddressChars)
        kept = kMaxAddressChars;
    char text[kMaxAddressChars + 1];
    memcpy(text, body + 6, size_t(kept));
    text[kept] = 0;

    char* colon = strchr(text, ':');
    const int32_t number = colon ? parsePort(colon + 1) : 0;
    if (colon)
        *colon = 0;
    uint32_t host = parseIPv4Address(text);
    if (host == 0)
        host = syncHost;
    // Only the configured sync host is trusted with a connection.
    if (host != syncHost || number <= 0)
        return false;
    *address = host;
    *port = uint16_t(number);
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
    uint8_t reply[kReplyBytes];
    int32_t kept = 0;
    bool cut = false;
    if (!exchangeOpenRequest(mainConnection, reply, &kept, &cut)) {
        paLogLine("sync bandwidth channel: no reply to the open request; bandwidth reports are off");
        return false;
    }
    uint32_t target = 0;
    uint16_t port = 0;
    if (!readEndpoint(reply, kept, cut, hostAddress, &target, &port)) {
        paLogLine("sync bandwidth channel: the reply names no endpoint on the sync host \"%s\"; refused", syncHost);
        return false;
    }
    const plat::net::Ipv4Text dotted = plat::net::ipv4Text(target);
    if (!m_socket.connect(dotted.text, port)) {
        paLogLine("sync bandwidth channel: cannot connect to %s:%d; bandwidth reports are off", dotted.text, port);
        m_socket.close();
        return false;
    }
    plat::ScopedLock lock(m_connection.sendLock);
    m_connection.socket = &m_socket;
    return true;
}

void paSyncBandwidthChannel::close()
{
    plat::ScopedLock lock(m_connection.sendLock);
    m_socket.close();
    m_connection.socket = nullptr;
}

void paSyncBandwidthChannel::sendLocked(paSyncMessageWriter& message)
{
    if (!m_connection.socket)
        return;
    // A failed send drops the rest of this message, silently.
    message.send(&sendOnSocket, m_connection.socket);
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
            message.writeString(nullptr, 0);
            message.writeBool(record.enabled);
            continue;
        }
        bool found;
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
