#pragma once
// Geometry that changes every frame (screen quads, text, graphs, debug
// lines): a vertex batch of positions, colours and texture coordinates that
// callers fill vertex by vertex between begin and end and draw with the
// shader instance of a paShaderDrawScope.
//
// The three streams are separate dynamic buffers of capacity + 1 vertices,
// filled in place through the render interface's locks; the batches of one
// frame follow each other in them, and the first begin of a new frame
// (the render interface's frame counter moved) starts at the beginning
// again. Each batch's indices start at 0: end points the streams at the
// batch's first vertex. Nothing is allocated per vertex or per batch.
//
// Every instance is on one process-wide list (with its own lock) so that a
// device reset can release and rebuild the scene objects of all of them.
// Batches are filled and drawn on the main thread.
#include "engine/core/text/paString.h"
#include "engine/render/base/paLockedList.h"

#include <cassert>
#include <cstdint>

class PDataBlock;
class PDatabase;
class PRenderDataSource;
class PRenderIndexSource;
class PRenderInterface;
class PRenderStreamInstance;
class paShaderDrawScope;

class paImmediateRenderInstance : public paLockedList<paImmediateRenderInstance>::Link {
public:
    // Primitive kinds of begin: 0 quads (4 vertices each, drawn as two
    // triangles), 1 triangles, 3 a triangle strip, 4 lines. Kind 2 and
    // kinds above 4 stop the program.
    enum Kind : int32_t { kQuads = 0, kTriangles = 1, kTriangleStrip = 3, kLines = 4 };

    // Built at once; a build that fails leaves the instance without scene
    // objects until the next device reset builds it again.
    paImmediateRenderInstance(PRenderInterface* renderInterface, const char* name, uint32_t capacity);
    ~paImmediateRenderInstance();
    paImmediateRenderInstance(const paImmediateRenderInstance&) = delete;
    paImmediateRenderInstance& operator=(const paImmediateRenderInstance&) = delete;

    // Makes the database named after the instance with its data source,
    // index sources and render instance; false when it exists already or a
    // part cannot be made.
    bool build();
    // The database and everything in it go.
    void release();

    // The index sources are 16-bit: a batch addresses at most this many
    // vertices (longer ones are split by their callers).
    static constexpr uint32_t kMaxBatchVertices = 65536;

    // Announces a batch of n vertices of the kind; false (and the batch's
    // vertices and end do nothing) when n passes kMaxBatchVertices, when the
    // frame's vertices would pass the capacity (logged once a frame: scripts
    // reach this through quads and text) or without scene objects (a failed
    // build). A batch still open is ended first.
    bool begin(paShaderDrawScope* scope, int32_t kind, uint32_t n);
    void setTexCoord(float u, float v)
    {
        m_u = u;
        m_v = v;
    }
    void setColour(const float colour[4])
    {
        m_colour[0] = colour[0];
        m_colour[1] = colour[1];
        m_colour[2] = colour[2];
        m_colour[3] = colour[3];
    }
    // A vertex past the announced count (or outside an open batch) is dropped.
    void addVertex(float x, float y, float z)
    {
        if (m_remaining == 0) {
            assert(!m_open && "more vertices than the batch announced");
            return;
        }
        m_position[0] = x;
        m_position[1] = y;
        m_position[2] = z;
        m_position += 3;
        m_texCoord[0] = m_u;
        m_texCoord[1] = m_v;
        m_texCoord += 2;
        m_colourOut[0] = m_colour[0];
        m_colourOut[1] = m_colour[1];
        m_colourOut[2] = m_colour[2];
        m_colourOut[3] = m_colour[3];
        m_colourOut += 4;
        m_positionOffset += 3;
        m_texCoordOffset += 2;
        ++m_colourCount;
        ++m_batchCount;
        --m_remaining;
    }
    // Unlocks the streams, points them at the batch and draws it with the
    // scope's shader instance when the scope is ready.
    void end();

    bool isBuilt() const { return m_database != nullptr; }
    const char* getName() const { return m_name.c_str(); }
    uint32_t getCapacity() const { return m_capacity; }
    // Vertices added to the frame so far, and to the current batch.
    uint32_t getFrameVertexCount() const { return m_colourCount; }
    uint32_t getBatchCount() const { return m_batchCount; }
    PRenderStreamInstance* getRenderInstance() const { return m_renderInstance; }
    PRenderDataSource* getDataSource() const { return m_dataSource; }

private:
    void rewind();
    void unlockStreams();

    PDatabase* m_database = nullptr;
    uint32_t m_databaseHandle = 0;
    PRenderInterface* m_renderInterface;
    PRenderStreamInstance* m_renderInstance = nullptr;
    PRenderDataSource* m_dataSource = nullptr;
    PDataBlock* m_positionBlock = nullptr;
    PDataBlock* m_colourBlock = nullptr;
    PDataBlock* m_texCoordBlock = nullptr;
    PRenderIndexSource* m_quadIndices = nullptr;
    PRenderIndexSource* m_linearIndices = nullptr;
    paString m_name;
    uint32_t m_capacity;
    uint32_t m_batchCount = 0;
    uint32_t m_remaining = 0;
    float* m_texCoord = nullptr;
    float* m_colourOut = nullptr;
    float* m_position = nullptr;
    uint32_t m_texCoordOffset = 0; // floats
    uint32_t m_colourCount = 0;    // vertices
    uint32_t m_positionOffset = 0; // floats
    uint32_t m_committedTexCoordOffset = 0;
    uint32_t m_committedColourCount = 0;
    uint32_t m_committedPositionOffset = 0;
    uint32_t m_frameStamp = 0;
    paShaderDrawScope* m_scope = nullptr;
    float m_u = 0.0f;
    float m_v = 0.0f;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_open = false;                 // begin locked the streams; end draws
    uint32_t m_droppedFrame = UINT32_MAX; // the frame a batch past the capacity was logged
};

// Around a device reset: every instance's scene objects go, and every
// instance without them is built again with its render interface, name
// and capacity.
void releaseAllImmediateSceneObjects();
void rebuildAllImmediateSceneObjects();
int32_t immediateRenderInstanceCount();
