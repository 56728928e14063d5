#pragma once
// An object that owns a list of render data sources, its segments (the
// element SEGMENTSET): the geometry render instances draw from. One segment
// is held in place, more in a heap array; entries may be null. The set
// destroys its segments with itself.
#include "engine/scene/objects/PObject.h"

#include <cstdint>

class PNode;
class PRenderDataSource;
struct PRenderType;

class PSegmentSet : public PObject {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PSegmentSet() override;
    // "segmentCount" (6 when missing), then that many data source elements.
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    // Each segment cloned into the same index where the clone may own it.
    PResult copyInto(PObject* target, PCloneContext* context) override;

    // Grows with null entries or shrinks (dropped segments are destroyed);
    // 13 without memory.
    PResult setSegmentCount(uint32_t count);
    // 3 for an index past the count; 5 when the source has an owner, would
    // make a cycle or lies in another database. The previous segment of the
    // index is neither unlinked nor destroyed.
    PResult setSegment(uint32_t index, PRenderDataSource* source);
    // Null for an index past the count.
    PRenderDataSource* getSegment(uint32_t index) const;
    // Clears the entries that hold the source (one that goes first).
    void forgetSegment(const PRenderDataSource* source);
    uint32_t getSegmentCount() const { return m_segmentCount; }
    bool segmentsInPlace() const { return m_segmentCount <= 1; }

    PSegmentSet(PDatabase* database, const char* id);

private:
    PRenderDataSource** table() { return m_segmentCount <= 1 ? &m_inPlaceSegment : m_segments; }
    PRenderDataSource* const* table() const { return m_segmentCount <= 1 ? &m_inPlaceSegment : m_segments; }

    uint32_t m_segmentCount = 0;
    PRenderDataSource* m_inPlaceSegment = nullptr;
    PRenderDataSource** m_segments = nullptr; // two or more
};

// The segment set behind the node's render stream instances: the first set
// owning one of their sources that, for a given render type, has a stream
// of it in every segment, whose every segment is a source of the node's
// instances and that sources every one of them. Null when none.
PSegmentSet* findSegmentSetForRenderType(PNode* node, const PRenderType* renderType);

// The object when it is a kind of SEGMENTSET, else null.
PSegmentSet* asSegmentSet(PObject* object);
