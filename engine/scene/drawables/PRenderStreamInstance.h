#pragma once
// A render instance that draws from a list of render data sources (the
// element RENDERSTREAMINSTANCE): each stream slot is fed by one stream of
// one source (its origin), and the index holder's index source or primitive
// says how to draw. Sources are held in place while there is at most one.
// All sources have one vertex count and no packets, except that a single
// source may have packets. The multi kind (RENDERSTREAMMULTIINSTANCE) draws
// the same geometry instanceCount times in one call; its sources have no
// packets.
#include "engine/scene/drawables/PRenderInstance.h"

#include <cstdint>

class PRenderDataSource;

class PRenderStreamInstance : public PRenderInstance {
public:
    // Which stream of which source feeds a slot; -1 for none.
    struct Origin {
        int32_t source;
        int32_t stream;
    };

    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    ~PRenderStreamInstance() override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    void releaseUserData() override;

    bool isReady(PRenderInterface* renderInterface) override;
    // Nothing without an index holder, or for primitive 10 without an index
    // source; else the index source, or drawArrays of the primitive.
    bool draw(PRenderInterface* renderInterface) override;
    // bindShaderInstance; with a new group and rebind the streams are bound
    // to the shader again (strictly) and the instance prepared again.
    PResult setShaderInstance(PShaderInstance* shaderInstance, bool rebind) override;
    // Each slot from its stream's place, or its stream from the origin: 17
    // for an origin that names no stream (the instance stays unprepared).
    PResult prepare() override;
    // Every slot cleared; the origins stay.
    void unprepare() override;
    // 3 for an index past the count; 5 when the source disagrees with the
    // others in vertex count or packets. Origins naming the index are reset.
    virtual PResult setSource(uint32_t index, PRenderDataSource* source, PCloneContext* context = nullptr);
    PResult setIndexHolder(PRenderDataSource* holder, PCloneContext* context = nullptr);

    // The origin of every slot from the shader group's stream definitions:
    // candidates in source and stream order, the least chosen first,
    // "ScreenVertex" and "Vertex" standing in for each other. 21 without a
    // shader instance, 17 without streams, 7 (strict) for a definition no
    // stream matches.
    PResult bindStreamsToShader(bool strict);
    // The number of sources (13 without memory). Growing moves the links,
    // pending requests with them; shrinking releases the dropped links (all
    // of them without releaseDropped).
    PResult setStreamCount(uint32_t count, bool releaseDropped);
    // One more source through setSource; the count goes back on failure.
    PResult addStream(PRenderDataSource* source, PCloneContext* context = nullptr);
    // Null for an index not below the count.
    PRenderDataSource* getSource(uint32_t index) const;
    // Makes the holder's index buffer current (no draw); false without
    // indices.
    bool bindIndexSource(PRenderInterface* renderInterface);
    // The element count of the first linked stream whose render type is a
    // vertex type (flags 0) and whose count is nonzero; 0 when none.
    uint32_t getVertexCount() const;

    uint32_t getSourceCount() const { return m_sourceCount; }
    PRenderDataSource* getIndexHolder() const { return m_indexHolder; }
    Origin getOrigin(uint32_t slot) const { return slot < kMaxStreamSlots ? m_origins[slot] : Origin{-1, -1}; }
    // 3 for a slot of seven or more.
    PResult setOrigin(uint32_t slot, Origin origin);

    PRenderStreamInstance(PDatabase* database, const char* id);

protected:
    PRenderDataSource** sources() { return m_sourceCount <= 1 ? &m_inPlaceSource : m_sources; }
    PRenderDataSource* const* sources() const { return m_sourceCount <= 1 ? &m_inPlaceSource : m_sources; }
    // What setSource does once the kind's own agreement test passed: clears
    // the stream slots that came from the source at index, then links the
    // new source there.
    PResult storeSource(uint32_t index, PRenderDataSource* source, PCloneContext* context);
    PResult loadStreamInstance(PFileFormat& file);
    PResult saveStreamInstance(PFileFormat& file);
    PResult copyStreamInstance(PRenderStreamInstance& copy, PCloneContext* context);

private:
    void releaseSourceLinks(uint32_t from);

    uint32_t m_sourceCount = 0;
    PRenderDataSource* m_inPlaceSource = nullptr;
    PRenderDataSource** m_sources = nullptr; // two or more
    PRenderDataSource* m_indexHolder = nullptr;
    Origin m_origins[kMaxStreamSlots];
};

class PRenderStreamMultiInstance final : public PRenderStreamInstance {
public:
    static const PElementType* staticType();
    static PObject* create(PBlockPool* pool, PDatabase* database, const char* id);

    const PElementType* getType() const override;
    PResult load(PFileFormat& file) override;
    PResult save(PFileFormat& file) override;
    PResult copyInto(PObject* target, PCloneContext* context) override;
    // Every instance in one call: the index source, else the primitive;
    // otherwise as a single instance.
    bool draw(PRenderInterface* renderInterface) override;
    // 5 for a source with packets.
    PResult setSource(uint32_t index, PRenderDataSource* source, PCloneContext* context = nullptr) override;

    uint32_t getInstanceCount() const { return m_instanceCount; }
    void setInstanceCount(uint32_t count) { m_instanceCount = count; }

    PRenderStreamMultiInstance(PDatabase* database, const char* id);

private:
    uint32_t m_instanceCount = 0;
};

// The object when it is a kind of RENDERSTREAMINSTANCE, else null.
PRenderStreamInstance* asRenderStreamInstance(PObject* object);
