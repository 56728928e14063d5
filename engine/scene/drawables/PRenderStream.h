#pragma once
// One stream of one data block (the element RENDERSTREAM): what render
// data sources gather and shaders read. The block is a link, so it may be
// set from a file's text once the block is loaded.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PDataBlock;
struct PDataBlockStream;
struct PRenderType;

class PRenderStream : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);
    const PElementType* getType() const override;
    ~PRenderStream() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    // The user data and the block's link.
    void releaseUserData() override;

    // Stores the index, then links the block: directly without a context,
    // else as the clone context decides.
    PResult setDataBlock(PDataBlock* block, int32_t subStream, PCloneContext* context = nullptr);
    // The stream's first element in the block's local data; null without a
    // block, for an index outside its streams or without local data. The
    // block's allocator hears of the access.
    void* getDataPointer() const;
    // 0 without a block.
    uint32_t getElementCount() const;
    // 0 without a block or for an index outside its streams.
    uint32_t getStride() const;

    // The render type of the block's stream; the "NULL" type without a
    // block or for an index outside its streams.
    PRenderType* getRenderType() const;

    PDataBlock* getDataBlock() const { return m_dataBlock; }
    int32_t getSubStream() const { return m_subStream; }

    PRenderStream(PDatabase* database, const char* id);

private:
    // The block's stream of the index, or null.
    const PDataBlockStream* stream() const;

    PDataBlock* m_dataBlock = nullptr;
    int32_t m_subStream = -1;
};
