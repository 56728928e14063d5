#pragma once
// The primitive kind and index list of a piece of geometry (the element
// RENDERINDEXSOURCE). Like a data block it keeps a local copy of its indices
// (localData flag) from which each render interface makes an index buffer;
// a change ORs a dirty word into its bindings. Index formats are "uint",
// "ushort" and "uchar". A dynamic index source (DYNAMICINDEXSOURCE) keeps no
// local indices and no platform data of its own: its indices are written
// straight into the back end's buffer through lock and unlock.
#include "engine/scene/render/PRenderInterfaceBound.h"

#include <cstdint>

struct PDataType;

class PRenderIndexSource : public PRenderInterfaceBound {
public:
    // Local indices are aligned so, with this much room past their end.
    static constexpr int32_t kLocalAlignment = 128;
    static constexpr int64_t kLocalSlack = 16;

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);
    // "uint", "ushort" or "uchar".
    static bool isIndexFormat(const PDataType* format);

    const PElementType* getType() const override;
    // Frees owned indices and releases the platform copies.
    ~PRenderIndexSource() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;

    PPlatformData* createPlatformData(PRenderInterface* renderInterface, void* argument) override;
    PPlatformData* updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data, void* argument,
                                      uint32_t dirty) override;
    void releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data) override;
    // setup with the current format, count and primitive (nothing before
    // a shape was set up).
    PResult allocateLocalData() override;
    void releaseLocalData() override;

    // 5 unless the format is an index format; stores the primitive, then
    // allocateIndices with localData set, else setIndices without an array.
    virtual PResult setup(const PDataType* format, uint32_t count, int32_t primitive);
    // Takes the caller's array (kept alive by the caller; null for none):
    // count and capacity become count.
    virtual PResult setIndices(uint32_t count, const PDataType* format, void* indices);
    // No indices, no format.
    virtual PResult clear();

    // With localData: new owned indices for count of the format (13 without
    // memory or for a size past 32 bits, nothing changed); the old ones are
    // not copied. The bindings are marked in every case.
    PResult allocateIndices(const PDataType* format, uint32_t count);
    // The interface's drawIndexSource with indices, else its drawArrays of
    // the primitive for the vertex count.
    bool draw(PRenderInterface* renderInterface, uint32_t vertexCount);
    // How many of the owned indices are drawn (at most the capacity), with
    // no new memory: the platform copy takes the first `count` again. 5
    // past the capacity or without owned indices.
    PResult setActiveCount(uint32_t count);

    const PDataType* getFormat() const { return m_format; }
    void* getLocalBuffer() const { return m_localBuffer; }
    uint32_t getCount() const { return m_count; }
    uint32_t getCapacity() const { return m_capacity; }
    bool ownsLocalBuffer() const { return m_ownsLocalBuffer; }
    int32_t getPrimitive() const { return m_primitive; }
    void setPrimitive(int32_t primitive) { m_primitive = primitive; }
    uint32_t getRestartIndex() const { return m_restartIndex; }
    bool hasRestart() const { return m_hasRestart; }
    void setRestartIndex(uint32_t index, bool inForce)
    {
        m_restartIndex = index;
        m_hasRestart = inForce;
    }

    PRenderIndexSource(PDatabase* database, const char* id);

protected:
    // Marks the bindings of a change: bits 4-31, bit 0 for contents, bit 1
    // for size.
    void markIndicesDirty(bool contents, bool size) { orDirty(kDirtyAlways | (contents ? 1u : 0u) | (size ? 2u : 0u)); }
    // The attributes both kinds read; count and format out.
    PResult loadAttributes(PFileFormat& file, const PDataType** format, uint32_t* count);
    void storeShape(const PDataType* format, uint32_t count, int32_t primitive)
    {
        m_format = format;
        m_count = count;
        m_primitive = primitive;
    }

private:
    void freeOwned();

    const PDataType* m_format;
    void* m_localBuffer = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_ownsLocalBuffer = false;
    int32_t m_primitive = 10;
    uint32_t m_restartIndex = 0xFFFFFFFFu;
    bool m_hasRestart = false;
};

class PDynamicIndexSource final : public PRenderIndexSource {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    // The attributes; any INDEXSOURCEDATA is passed over.
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PPlatformData* createPlatformData(PRenderInterface* renderInterface, void* argument) override;
    PPlatformData* updatePlatformData(PRenderInterface* renderInterface, PPlatformData* data, void* argument,
                                      uint32_t dirty) override;
    void releasePlatformDataFor(PRenderInterface* renderInterface, PPlatformData* data) override;
    PResult allocateLocalData() override { return kPOk; }
    void releaseLocalData() override {}
    // Stores format, count and primitive and allocates nothing; a changed
    // shape marks every bit but 2 and 3, else bits 0 and 4-31.
    PResult setup(const PDataType* format, uint32_t count, int32_t primitive) override;

    PDynamicIndexSource(PDatabase* database, const char* id);
};

// The object when it is a kind of RENDERINDEXSOURCE, else null.
PRenderIndexSource* asRenderIndexSource(PObject* object);
