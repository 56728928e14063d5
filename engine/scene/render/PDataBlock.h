#pragma once
// Vertex data (the element DATABLOCK): one byte array of elementCount
// elements carrying up to three typed streams (positions, normals, texture
// coordinates ...), each tagged with a render type. The block keeps its
// local copy (localData flag) and each render interface a platform copy
// made from it. Element i of a stream starts at offset + i * stride.
//
// Every stream must lie inside the data: offset + (elementCount - 1) *
// stride + element size <= size, worked out in 64 bits; a file that breaks
// it is corrupt (6), a caller's table is refused (5).
#include "engine/scene/render/PRenderInterfaceBound.h"

#include <cstdint>

struct PDataType;
struct PRenderType;

// One stream of a block (the element DATABLOCKSTREAM).
struct PDataBlockStream {
    PRenderType* renderType;
    const PDataType* dataType;
    uint32_t stride;
    uint32_t offset;
};

// A stream of initStreams, and of initStreamsByTypeId by data type id.
struct PStreamLayout {
    PRenderType* renderType;
    const PDataType* dataType;
};
struct PStreamTypeIdLayout {
    uint32_t dataTypeId;
    PRenderType* renderType;
};

class PDataBlock : public PRenderInterfaceBound {
public:
    static constexpr uint32_t kInPlaceStreams = 3;
    // Local data is aligned so, with this much room past its end.
    static constexpr int32_t kLocalAlignment = 128;
    static constexpr int64_t kLocalSlack = 16;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);
    const PElementType* getType() const override;
    // Frees owned local data, releases the platform copies.
    ~PDataBlock() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    PPlatformData* createPlatformData(PRenderInterface* renderInterface, void* argument) override;
    PPlatformData* updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data, void* argument,
                                      uint32_t dirty) override;
    void releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data) override;
    // setSize with the current size (nothing for 0).
    PResult allocateLocalData() override;
    // Owned local data goes back through the allocator.
    void releaseLocalData() override;
    // New local data of `bytes` when localData is set (13 without memory,
    // nothing changed); the old contents are not kept. The bindings learn
    // of it.
    virtual PResult setSize(uint32_t bytes);

    // One interleaved layout: each stream at the sum of the element sizes
    // before it, every stride the total; size elementCount * total. 1 for
    // null layouts; 5 for more than three, a null data type, or a size past
    // 32 bits.
    PResult initStreams(uint32_t elementCount, uint32_t count, const PStreamLayout* layouts);
    PResult initSingleStream(uint32_t elementCount, const PDataType* dataType, PRenderType* renderType);
    // initStreams with the data types of the ids: 5 for an id without a
    // type or a null render type.
    PResult initStreamsByTypeId(uint32_t elementCount, uint32_t count, const PStreamTypeIdLayout* pairs);
    // The in-place table with `count` streams: 5 past three.
    PResult setStreamCount(uint32_t count);
    // The caller's table, kept alive by the caller while the block lives.
    PResult setStreamTable(PDataBlockStream* records, uint32_t count);
    // No change when the flag is already so; else the platform copies go,
    // and the bindings left with data are marked all but bits 2 and 3.
    void setDynamic(bool dynamic);
    // Between the file's big-endian order and memory order in place: each
    // 2- and 4-byte component of every stream's elements. 1 for null, 5
    // when a stream does not lie inside the data (nothing touched).
    PResult swapLocalData(void* data);
    // 0, or 5 naming the first stream that does not lie inside `bytes`.
    PResult checkStreams(uint32_t bytes) const;

    uint32_t getStreamCount() const { return m_streamCount; }
    const PDataBlockStream* getStreams() const { return m_streamTable; }
    PDataBlockStream* getStreams() { return m_streamTable; }
    const PDataBlockStream& getStream(uint32_t index) const { return m_streamTable[index]; }
    uint32_t getSize() const { return m_size; }
    uint32_t getElementCount() const { return m_elementCount; }
    void* getLocalData() const { return m_localBuffer; }
    bool ownsLocalData() const { return m_ownsLocalBuffer; }
    bool isDynamic() const { return m_dynamic; }

    PDataBlock(PDatabase* database, const char* id);

private:
    void resetInPlaceStreams();

    PDataBlockStream m_streams[kInPlaceStreams];
    PDataBlockStream* m_streamTable = m_streams;
    uint32_t m_streamCount = 0;
    uint32_t m_size = 0;
    void* m_localBuffer = nullptr;
    uint32_t m_elementCount = 0;
    bool m_ownsLocalBuffer = false;
    bool m_dynamic = false;
};
