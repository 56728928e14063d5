#pragma once
// What a device did, for tests and tools to read: every draw with a snapshot
// of what it would have drawn with, every render and sampler state write in
// call order, every clear, and the marker path. Each entry carries its place
// in one sequence over all four logs, so a reader can interleave them (the
// states in force at a draw, the clears between two draws). The state log
// has a count-only mode that keeps the counters and drops the entries.
#include "platform/gfx/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::gfx {

class IndexBuffer;
class Shader;
class Surface;
class Texture;
class VertexBuffer;
class VertexDeclaration;

struct StreamSnapshot {
    const VertexBuffer* buffer;
    uint32_t offset;
    uint32_t stride;
};

struct DrawRecord {
    enum class Kind : uint8_t { Primitive, Indexed, UserPointer };
    Kind kind;
    Primitive primitive;
    uint32_t primitiveCount;
    // Primitive: startVertex. Indexed: baseVertex, minIndex, vertexCount
    // (the hint), startIndex.
    uint32_t startVertex;
    int32_t baseVertex;
    uint32_t minIndex;
    uint32_t vertexCount;
    uint32_t startIndex;
    StreamSnapshot streams[kStreamCount];
    const IndexBuffer* indices;
    const VertexDeclaration* declaration;
    const Shader* vertexShader;
    const Shader* pixelShader;
    const Texture* textures[kPixelSamplers + kVertexSamplers];
    const Surface* targets[kTargetCount];
    const Surface* depth;
    Viewport viewport;
    Rect scissor;
    std::string markerPath; // "outer/inner", UTF-8
    // The constant registers in force, four floats each, up to the highest
    // register written so far in each file.
    std::vector<float> vertexConstants;
    std::vector<float> pixelConstants;
    // User-pointer draws: the vertex bytes and their stride.
    std::vector<uint8_t> vertices;
    uint32_t vertexStride;
    uint64_t sequence = 0; // set by the recorder
};

struct StateWrite {
    enum class Kind : uint8_t { Render, Sampler };
    Kind kind;
    uint32_t sampler; // sampler states: 0-15 or 257-260
    uint32_t state;   // RenderState or SamplerState
    uint32_t value;
    uint64_t sequence = 0;
};

struct MarkerEvent {
    enum class Kind : uint8_t { Set, Begin, End };
    Kind kind;
    uint32_t colour;
    std::u16string text;
    uint64_t sequence = 0;
};

// A clear as the device took it: the bound targets and viewport it filled.
struct ClearRecord {
    uint32_t flags;
    uint32_t colour; // A8R8G8B8
    float depth;
    uint32_t stencil;
    const Surface* targets[kTargetCount];
    const Surface* depth24; // the depth-stencil surface bound, or null
    Viewport viewport;
    uint64_t sequence = 0;
};

class Recorder {
public:
    void setCountOnly(bool countOnly) { m_countOnly = countOnly; }
    bool countOnly() const { return m_countOnly; }
    void clear();

    void addDraw(DrawRecord&& record);
    void addState(const StateWrite& write);
    void addMarker(MarkerEvent&& event);
    void addClear(const ClearRecord& record);

    const std::vector<DrawRecord>& draws() const { return m_draws; }
    const std::vector<StateWrite>& states() const { return m_states; }
    const std::vector<MarkerEvent>& markers() const { return m_markers; }
    const std::vector<ClearRecord>& clears() const { return m_clears; }
    uint64_t drawCount() const { return m_drawCount; }
    uint64_t stateWriteCount() const { return m_stateCount; }

    // The render-state writes of one state, in order.
    std::vector<uint32_t> renderWrites(RenderState state) const;
    std::vector<uint32_t> samplerWrites(uint32_t sampler, SamplerState state) const;

private:
    std::vector<DrawRecord> m_draws;
    std::vector<StateWrite> m_states;
    std::vector<MarkerEvent> m_markers;
    std::vector<ClearRecord> m_clears;
    uint64_t m_sequence = 0;
    uint64_t m_drawCount = 0;
    uint64_t m_stateCount = 0;
    bool m_countOnly = false;
};

} // namespace plat::gfx
