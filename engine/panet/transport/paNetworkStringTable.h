#pragma once
// Interned strings as 12-bit indices that both machines keep in step. The
// first time a machine codes a string it sends the index with the text;
// once the peer has acknowledged the text, the index alone. Each machine
// takes new indices from its own block, so two machines never give one
// index to different strings. A joining machine loads the whole table from
// a snapshot.
//
// Costs through a range coder: 12 + 9 bits for index and length, plus 8 bits
// per character and terminator while the text travels.
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/marshal/paSerialisable.h"

#include <cstdint>

class CNetwork;
class paStreamCoder;

class paNetworkStringTable {
public:
    static constexpr int32_t kSize = 4096;
    static constexpr uint64_t kLengthRange = 512;
    // The coded length (text and terminator) must stay below 256.
    static constexpr int32_t kMaxLength = 254;
    static constexpr int32_t kReadBufferSize = 260;
    static constexpr int32_t kSnapshotCapacity = 0x138000;
    // Acknowledgements queued in one frame, leaving room in the broadcast
    // queue for everything else.
    static constexpr int32_t kMaxAcksPerFrame = 64;

    // The peer has the text of one of this machine's entries.
    class StringTableMessageStringAck final : public paSerialisable<StringTableMessageStringAck, CMessage> {
    public:
        static constexpr const char* kRegisteredName = "paNetworkStringTable::StringTableMessageStringAck";

        StringTableMessageStringAck() = default;
        explicit StringTableMessageStringAck(uint16_t index) : m_index(index) {}
        paString typeName() const override { return registeredName(); }
        static const paString& name() { return registeredName(); }
        uint16_t index() const { return m_index; }
        bool serialiseFields(paSerialiser& s);

    private:
        uint16_t m_index = 0;
    };

    struct Entry {
        paString string; // the empty string when unused
        bool settled = false;
    };

    paNetworkStringTable();
    ~paNetworkStringTable();
    paNetworkStringTable(const paNetworkStringTable&) = delete;
    paNetworkStringTable& operator=(const paNetworkStringTable&) = delete;

    // This machine's block: kSize / machineCount indices from participant x that.
    void setBlock(int32_t participant, int32_t machineCount);
    // Every entry empty, the lookup empty, no block.
    void reset();

    // Codes the string's index, and its text until the peer has it. A string
    // over kMaxLength characters, or a new one when the block is used up,
    // fails the coder (the latter also sets NO_MEMORY).
    void writeString(const paString& string, paStreamCoder& coder);
    // The string of the decoded index (the empty string when nothing was
    // received for it). A length beyond the read buffer, or a new text when
    // the lookup is full, fails the coder (the latter also sets INVALID_DATA).
    paString readString(paStreamCoder& coder);

    // Once a frame: settles the entries the peer acknowledged and broadcasts
    // acknowledgements of texts received.
    void update(CNetwork& network);

    // Writes count and records into buffer; false (nothing meaningful written)
    // when they do not fit its capacity.
    bool writeSnapshot(uint8_t* buffer, int32_t capacity, int32_t* length) const;
    // Loads a snapshot; a malformed one (an index or length out of bounds,
    // bytes missing) loads nothing and answers false.
    bool readSnapshot(const uint8_t* bytes, int32_t length);

    // NET_SUCCESS, or the first failure (NO_MEMORY, INVALID_DATA) since the
    // last takeError; the network moves it into its own error.
    uint32_t takeError();

    const Entry& entry(int32_t index) const { return m_entries[index]; }
    // The index the string is coded with, or -1.
    int32_t indexOf(const paString& string) const;
    uint16_t base() const { return m_base; }
    uint16_t blockSize() const { return m_blockSize; }

private:
    friend class paNetworkStringTableTestPeer; // what only tests read
    struct LookupSlot {
        paString key;
        uint16_t index;
    };

    bool inOwnBlock(int32_t index) const { return index >= m_base && index < m_base + m_blockSize; }
    // entries[index] = {string, settled} with the lookup kept consistent;
    // false when the lookup has no room.
    bool store(int32_t index, const paString& string, bool settled);
    void fail(uint32_t code);

    paHashMap<LookupSlot, paStringKey> m_lookup{0};
    Entry* m_entries;
    uint16_t m_base = 0;
    uint16_t m_nextOffset = 0;
    uint16_t m_blockSize = 0;
    bool m_textReceived = false;
    uint32_t m_error = 0;
    // Received texts not yet acknowledged, as a set of indices.
    uint64_t m_pendingAcks[kSize / 64] = {};
    int32_t m_pendingAckCount = 0;
};
