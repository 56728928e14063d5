#pragma once
// A set of render streams tied to one index source (the element
// RENDERDATASOURCE): the unit that render instances draw from. The data
// source owns its streams and its index source (each has it as owner) and
// destroys them with itself; a stream destroyed first leaves its table.
// Streams are held in place while there are fewer than two.
//
// Packets are lists of 32-bit values that split the elements into groups,
// one list per packet, each stream following one list (its packet source,
// -1 for none). All lists live in one zero-filled 128-aligned buffer, each
// taking packetCount rounded up to a multiple of 4 values.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PRenderIndexSource;
class PRenderStream;
struct PRenderType;
struct PStreamTypeIdLayout;

class PRenderDataSource : public PObject {
public:
    static constexpr int32_t kPacketAlignment = 128;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // Destroys the streams and the index source, frees the packets.
    ~PRenderDataSource() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // Null when the index is not below the count.
    PRenderStream* getStream(uint32_t index) const;
    PRenderStream* firstStream() const;
    // The index of the first stream at or after start whose block stream
    // has the render type (a stream without a block, or whose sub-stream is
    // out of range, has the "NULL" type); the stream count when none.
    uint32_t findStreamByRenderType(const PRenderType* renderType, uint32_t start) const;
    // A table of count entries (13 without memory, nothing changed): with
    // keep the first min(old, new) streams stay, the others are destroyed.
    PResult setStreamCount(uint32_t count, bool keep);
    // setStreamCount, then a new stream "stream" over a new one-stream block
    // "block" for every entry past the kept ones.
    PResult createStreams(uint32_t count, bool keep);
    // setStreamCount keeping the streams; one block "block" laid out from
    // the pairs; new streams "stream" fill the new entries; stream i reads
    // sub-stream i. 1 for null pairs.
    PResult createStreamsInOneBlock(uint32_t count, const PStreamTypeIdLayout* pairs, uint32_t elementCount);
    // Stores the stream (null clears) and makes the data source its owner
    // (5 for a cycle or another database; 3 for an index past the count).
    // The previous stream of the entry is not destroyed.
    PResult setStream(uint32_t index, PRenderStream* stream);
    // Clears the entries that hold the stream (a stream that goes first).
    void forgetStream(const PRenderStream* stream);
    // The old index source loses its owner; the new one takes this as owner
    // (5 for a cycle or another database, nothing changed).
    PResult setIndexSource(PRenderIndexSource* source);
    // Forgets the index source without touching it (one that goes first).
    void forgetIndexSource(const PRenderIndexSource* source);

    // 4 when either count is 0, 13 without memory (nothing changed); every
    // packet source -1, every maximum 0, the lists zero.
    PResult allocatePackets(uint32_t packetCount, uint32_t listCount);
    // Copies packetCount values into the list and records their maximum:
    // 1 for null values, 3 for an index past the list count.
    PResult setPacketList(uint32_t index, const uint32_t* values);
    void freePackets();

    uint32_t getStreamCount() const { return m_streamCount; }
    int32_t getPrimitive() const { return m_primitive; }
    void setPrimitive(int32_t primitive) { m_primitive = primitive; }
    PRenderIndexSource* getIndexSource() const { return m_indexSource; }
    bool hasPackets() const { return m_packetCount != 0; }
    uint32_t getPacketCount() const { return m_packetCount; }
    uint32_t getPacketListCount() const { return m_packetListCount; }
    // Each list holds packetCount values in storage rounded up to 4.
    uint32_t getPacketStride() const { return (m_packetCount + 3u) & ~3u; }
    const uint32_t* getPacketList(uint32_t index) const
    {
        return index < m_packetListCount ? m_packetLists[index] : nullptr;
    }
    uint32_t getPacketListMax(uint32_t index) const { return index < m_packetListCount ? m_packetListMax[index] : 0; }
    // -1 for none or a stream past those the packets were made for.
    int32_t getPacketSource(uint32_t stream) const
    {
        return stream < m_packetSourceCount ? m_packetSources[stream] : -1;
    }
    // 3 for a stream past those the packets were made for.
    PResult setPacketSource(uint32_t stream, int32_t list);

    PRenderDataSource(PDatabase* database, const char* id);

private:
    PRenderStream** table() { return m_streamCount < 2 ? &m_inPlaceStream : m_streams; }
    PRenderStream* const* table() const { return m_streamCount < 2 ? &m_inPlaceStream : m_streams; }
    PResult loadPackets(PFileFormat& file, uint32_t packetCount, uint32_t listCount);

    uint32_t m_streamCount = 0;
    PRenderStream* m_inPlaceStream = nullptr;
    PRenderStream** m_streams = nullptr; // two or more
    int32_t m_primitive = 10;
    PRenderIndexSource* m_indexSource = nullptr;
    uint32_t m_packetCount = 0;
    uint32_t m_packetListCount = 0;
    void* m_packetValues = nullptr; // the aligned buffer of every list
    uint32_t** m_packetLists = nullptr;
    uint32_t* m_packetListMax = nullptr;
    int32_t* m_packetSources = nullptr;
    uint32_t m_packetSourceCount = 0;
};

// The object when it is a kind of RENDERDATASOURCE, else null.
PRenderDataSource* asRenderDataSource(PObject* object);
