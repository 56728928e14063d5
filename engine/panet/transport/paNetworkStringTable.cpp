#include "engine/panet/transport/paNetworkStringTable.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/serial/paByteStream.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/marshal/CMarshallingRegistrar.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/marshal/paCountedRef.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/codec/paStreamCoder.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstring>
#include <new>

// ---------------------------------------------------------------- acknowledgement

bool paNetworkStringTable::StringTableMessageStringAck::serialiseFields(paSerialiser& s)
{
    serialiseUInt16(s, &m_index);
    return s.isOk();
}

// ---------------------------------------------------------------- table

paNetworkStringTable::paNetworkStringTable()
{
    m_entries = static_cast<Entry*>(paAlloc(int32_t(sizeof(Entry)) * kSize));
    for (int32_t i = 0; i < kSize; ++i)
        new (&m_entries[i]) Entry();
    m_lookup.resizeStringKeys(kSize);
}

paNetworkStringTable::~paNetworkStringTable()
{
    m_lookup.freeStringKeys();
    for (int32_t i = 0; i < kSize; ++i)
        m_entries[i].~Entry();
    paFree(m_entries);
}

void paNetworkStringTable::setBlock(int32_t participant, int32_t machineCount)
{
    if (machineCount <= 0 || participant < 0 || participant >= machineCount)
        paFatal("paNetworkStringTable: participant %d of %d machines", participant, machineCount);
    m_blockSize = uint16_t(kSize / machineCount);
    m_base = uint16_t(participant * m_blockSize);
    m_nextOffset = 0;
    m_textReceived = false;
}

void paNetworkStringTable::reset()
{
    for (int32_t i = 0; i < kSize; ++i)
        m_entries[i] = Entry();
    m_lookup.clearStringKeys();
    // No block: every own index is refused until setBlock.
    m_base = 0xFFFF;
    m_blockSize = 0;
    m_nextOffset = 0;
    m_textReceived = false;
    m_error = 0;
    memset(m_pendingAcks, 0, sizeof(m_pendingAcks));
    m_pendingAckCount = 0;
}

void paNetworkStringTable::fail(uint32_t code)
{
    if (m_error == 0)
        m_error = code;
}

uint32_t paNetworkStringTable::takeError()
{
    const uint32_t error = m_error;
    m_error = 0;
    return error;
}

int32_t paNetworkStringTable::indexOf(const paString& string) const
{
    const LookupSlot* slot = m_lookup.find(string);
    return slot ? slot->index : -1;
}

bool paNetworkStringTable::store(int32_t index, const paString& string, bool settled)
{
    Entry& entry = m_entries[index];
    if (entry.string != string) {
        // The old text no longer lives here: its lookup must not lead here.
        bool found = false;
        const int32_t old = m_lookup.lookup(entry.string, &found);
        if (found && m_lookup.slotAt(old).index == index)
            m_lookup.eraseStringKeySlot(old);
        bool present = false;
        m_lookup.lookup(string, &present);
        if (!present && m_lookup.getCount() >= m_lookup.getThreshold()) {
            entry = Entry();
            return false;
        }
        const int32_t slot = m_lookup.insertStringKey(string, &present);
        m_lookup.slotAt(slot).index = uint16_t(index);
        entry.string = string;
    } else {
        bool present = false;
        const int32_t slot = m_lookup.insertStringKey(string, &present);
        m_lookup.slotAt(slot).index = uint16_t(index);
    }
    entry.settled = settled;
    return true;
}

void paNetworkStringTable::writeString(const paString& given, paStreamCoder& coder)
{
    const paString string = given.isNull() ? paString() : given;
    const int32_t length = string.length();
    uint64_t index = 0;
    uint64_t n = 0;
    const LookupSlot* slot = m_lookup.find(string);
    if (length > kMaxLength) {
        // Its coded length would not fit the length's range.
        coder.setFailed();
    } else if (slot) {
        index = slot->index;
    } else if (m_nextOffset >= m_blockSize || m_base + m_nextOffset >= kSize) {
        // The block is used up: taking the next index would overlap the peer's.
        fail(NET_NO_MEMORY);
        coder.setFailed();
    } else {
        index = uint64_t(m_base + m_nextOffset);
        if (!store(int32_t(index), string, false)) {
            fail(NET_NO_MEMORY);
            coder.setFailed();
            index = 0;
        } else {
            ++m_nextOffset;
        }
    }
    const bool ok = coder.isOk();
    if (ok && !m_entries[index].settled)
        n = uint64_t(length + 1);
    coder.codeValue(&index, uint64_t(kSize));
    coder.codeValue(&n, kLengthRange);
    if (n != 0)
        coder.forward(const_cast<char*>(string.c_str()), int32_t(n));
}

paString paNetworkStringTable::readString(paStreamCoder& coder)
{
    uint64_t index = 0;
    uint64_t n = 0;
    coder.codeValue(&index, uint64_t(kSize));
    coder.codeValue(&n, kLengthRange);
    if (!coder.isOk())
        return paString();
    if (n > uint64_t(kMaxLength + 1)) {
        // No writer codes a longer text, and it would not fit the buffer.
        coder.setFailed();
        return paString();
    }
    if (n != 0) {
        char text[kReadBufferSize];
        coder.forward(text, int32_t(n));
        if (!coder.isOk())
            return paString();
        const paString string = paString::fromChars(text, int32_t(strnlen(text, size_t(n))));
        if (!store(int32_t(index), string, true)) {
            // A peer naming more distinct texts than the table holds.
            fail(NET_INVALID_DATA);
            coder.setFailed();
            return paString();
        }
        m_textReceived = true;
        if (!inOwnBlock(int32_t(index))) {
            uint64_t& word = m_pendingAcks[index / 64];
            const uint64_t bit = uint64_t(1) << (index % 64);
            if (!(word & bit)) {
                word |= bit;
                ++m_pendingAckCount;
            }
        }
    }
    return m_entries[index].string;
}

void paNetworkStringTable::update(CNetwork& network)
{
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    while (network.takeMessage(StringTableMessageStringAck::name(), message, sender)) {
        const int32_t index = static_cast<StringTableMessageStringAck*>(message.get())->index();
        if (index < kSize)
            m_entries[index].settled = true;
    }
    message.release();
    // Each received text is acknowledged once, so that the peer can send the
    // index alone from then on; a few a frame keep the broadcast queue free.
    int32_t sent = 0;
    for (int32_t word = 0; word < kSize / 64 && m_pendingAckCount > 0 && sent < kMaxAcksPerFrame; ++word) {
        while (m_pendingAcks[word] != 0 && sent < kMaxAcksPerFrame) {
            const int32_t bit = __builtin_ctzll(m_pendingAcks[word]);
            const int32_t index = word * 64 + bit;
            if (network.broadcastRoom() == 0)
                return; // the queue is full: the rest wait for the next frame
            paCountedRef<CMessage> ack(new StringTableMessageStringAck(uint16_t(index)));
            network.broadcast(ack.get());
            m_pendingAcks[word] &= ~(uint64_t(1) << bit);
            --m_pendingAckCount;
            ++sent;
        }
    }
}

bool paNetworkStringTable::writeSnapshot(uint8_t* buffer, int32_t capacity, int32_t* length) const
{
    paByteStream stream(paByteStream::kWrite, buffer, size_t(capacity < 0 ? 0 : capacity));
    uint16_t count = 0;
    for (int32_t i = 0; i < kSize; ++i)
        if (m_entries[i].string.length() > 0)
            ++count;
    stream.serialiseBytes(&count, 2);
    for (int32_t i = 0; i < kSize; ++i) {
        const paString& string = m_entries[i].string;
        if (string.length() == 0)
            continue;
        uint16_t index = uint16_t(i);
        uint16_t n = uint16_t(string.length() + 1);
        stream.serialiseBytes(&index, 2);
        stream.serialiseBytes(&n, 2);
        stream.serialiseBytes(const_cast<char*>(string.c_str()), n);
    }
    *length = int32_t(stream.position);
    return stream.ok;
}

bool paNetworkStringTable::readSnapshot(const uint8_t* bytes, int32_t length)
{
    // First check every record, then load: a bad snapshot changes nothing.
    auto u16 = [&](int32_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
    if (length < 2)
        return false;
    const int32_t count = u16(0);
    int32_t at = 2;
    for (int32_t r = 0; r < count; ++r) {
        if (length - at < 4)
            return false;
        const int32_t index = u16(at);
        const int32_t n = u16(at + 2);
        at += 4;
        if (index >= kSize || n < 1 || n > length - at)
            return false;
        at += n;
    }
    at = 2;
    for (int32_t r = 0; r < count; ++r) {
        const int32_t index = u16(at);
        const int32_t n = u16(at + 2);
        const char* text = reinterpret_cast<const char*>(bytes + at + 4);
        at += 4 + n;
        if (!store(index, paString::fromChars(text, int32_t(strnlen(text, size_t(n)))), true)) {
            fail(NET_INVALID_DATA);
            return false;
        }
    }
    return true;
}
