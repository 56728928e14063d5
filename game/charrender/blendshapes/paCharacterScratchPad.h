#pragma once
// The character manager's blend-shape scratch pad. A component request that
// wants blend shapes holds an entry: its destination (the component's region
// of the locked vertex data), the ".blendshapes" file it needs and the shape
// weights. update() reads the files into a small cache of slots shared by all
// entries and, once an entry's file and vertex data have arrived, blends the
// file's base vertices with the weighted shapes in "BlendShape_job_" chunks on
// job queue 1 (the calling thread helping) and copies the result over the
// destination. Main thread only; the cache reads run on the blob reader.
//
// Limits are the caller's (128 entries and file records, 3 slots of 1 MB, an
// 87,040-byte scratch buffer for the character manager); running out of
// entries or records, a file larger than its slot, a base larger than the
// scratch buffer or the destination are refused with a log line, never
// written past.
#include "engine/asset/blob/CBlobManager.h"
#include "engine/core/containers/PFreeList.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/text/paString.h"
#include "game/charrender/blendshapes/paBlendShapeFile.h"

#include <cstdint>

class CJobManager;

// A weight map slot: interned shape name to weight.
struct paBlendShapeWeightSlot {
    paString key;
    float value;
};
using paBlendWeightMap = paHashMap<paBlendShapeWeightSlot, paStringKey>;

namespace paCharacterPrivate {

struct BlendShapeFileRecord {
    BlendShapeFileRecord* prev;
    BlendShapeFileRecord* next;
    paString name;
    int32_t refCount;
    uint32_t lastUse;
    int32_t slot; // -1: none
    paBlobRequest read; // token 0: none
    int32_t size; // of the file, once its read has started
    uint8_t loaded;
    uint8_t failed; // the read failed or the bytes are no valid file
    paBlendShapeFile file;
};

struct BlendShapeEntry {
    BlendShapeEntry* prev;
    BlendShapeEntry* next;
    uint8_t* destination;
    int32_t destinationSize;
    paString fileName;
    BlendShapeFileRecord* file;
    paBlendWeightMap weights;
    paBlobRequest vertexRead; // source null: none
    uint8_t applied;
    // Applied without blending: the file failed or does not fit; the
    // destination keeps the vertex data its read wrote.
    uint8_t failed;
};

class ScratchPad {
public:
    struct Slot {
        uint8_t* address;
        int32_t size;
        BlendShapeFileRecord* record;
    };

    ScratchPad() = default;
    ~ScratchPad() { dispose(); }
    ScratchPad(const ScratchPad&) = delete;
    ScratchPad& operator=(const ScratchPad&) = delete;

    // The character manager passes 87040, 1048576, 3, 128. slotCount is at
    // most kMaxSlots; false (nothing kept) for sizes that cannot be allocated.
    bool init(int32_t scratchBytes, int32_t slotBytes, int32_t slotCount, int32_t recordCount,
              CBlobManager* blobManager, CJobManager* jobManager);

    // An entry for the destination, reusing the live one that has the same
    // destination; null, with a log line, when no entry or file record is
    // left. weights may be null (no weights: the base data is copied as it
    // is); vertexRead's source null means there is no vertex read to await.
    BlendShapeEntry* acquireEntry(uint8_t* destination, int32_t size, const paString& fileName,
                                  const paBlendWeightMap* weights, paBlobRequest vertexRead);
    void releaseEntry(BlendShapeEntry* entry);

    // Pumps the file cache, then applies every entry whose file and vertex
    // data have arrived.
    void update();
    // True when no cache slot holds a record whose read is still running.
    bool isIdle();
    // Evicts the least recently used slot holder with no references whose
    // read is over (or never started); false when there is none.
    bool evictOne();
    // Gives back every live entry and frees the pools, the scratch buffer and
    // the file cache (waiting first for reads still writing into it).
    void dispose();

    static constexpr int32_t kMaxSlots = 16;
    static constexpr float kWeightEpsilon = 0.001f;
    static constexpr int32_t kChunkVertices = 512;

    // For the manager and tests.
    int32_t getEntriesInUse() const { return m_entries.inUse; }
    int32_t getEntriesPeak() const { return m_entries.peak; }
    int32_t getSlotCount() const { return m_slotCount; }
    const Slot& getSlot(int32_t index) const { return m_slots[index]; }
    BlendShapeFileRecord* getFirstRecord() const { return m_liveRecords; }
    BlendShapeEntry* getFirstEntry() const { return m_liveEntries; }
    BlendShapeFileRecord* findRecord(const paString& name) const;
    // Blend jobs pushed since init; a blend that could not get a tag or a
    // job record runs its chunks on the calling thread and pushes none.
    uint32_t getChunkJobsPushed() const { return m_chunkJobsPushed; }

private:
    BlendShapeFileRecord* acquireFile(const paString& name);
    void releaseFile(BlendShapeFileRecord* record);
    void freeRecord(BlendShapeFileRecord* record);
    // Polls the record's read; true while it runs.
    bool pollRead(BlendShapeFileRecord* record);
    // Gives waiting records free slots and starts their reads; true when one
    // found no free slot.
    bool pumpPass();
    void apply(BlendShapeEntry* entry);
    // Blends the base data already in the scratch buffer in place.
    void blend(const paBlendShapeFile& file, const paBlendWeightMap& weights);

    PFreeList m_entries;
    PFreeList m_records;
    BlendShapeEntry* m_liveEntries = nullptr;
    BlendShapeEntry* m_lastEntry = nullptr;
    BlendShapeFileRecord* m_liveRecords = nullptr;
    BlendShapeFileRecord* m_lastRecord = nullptr;
    uint8_t* m_scratch = nullptr;
    int32_t m_scratchBytes = 0;
    CJobManager* m_jobManager = nullptr;
    CBlobManager* m_blobManager = nullptr;
    uint8_t* m_slotBlock = nullptr;
    Slot m_slots[kMaxSlots] = {};
    int32_t m_slotCount = 0;
    uint32_t m_useCounter = 0;
    uint32_t m_chunkJobsPushed = 0;
};

} // namespace paCharacterPrivate
