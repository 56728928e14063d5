#pragma once
// What a device that draws pixels is told. The state-keeping device (the
// headless one) checks every call, keeps the state tables and records; a
// rasteriser given to it is then told each accepted draw, clear, present
// and reset with the state in force, so both devices keep one set of rules,
// one recorder and one tracker, and answer getRenderState alike.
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

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

// Samplers 0-15 then the four vertex samplers.
constexpr uint32_t kSamplerSlots = kPixelSamplers + kVertexSamplers;

// The device's bindings and state tables as a draw sees them.
struct DeviceState {
    StreamBinding m_streams[kStreamCount];
    IndexBuffer* m_indices = nullptr;
    VertexDeclaration* m_declaration = nullptr;
    Shader* m_vertexShader = nullptr;
    Shader* m_pixelShader = nullptr;
    Texture* m_textures[kSamplerSlots] = {};
    Surface* m_targets[kTargetCount] = {};
    Surface* m_depth = nullptr;
    Viewport m_viewport{};
    Rect m_scissor{};
    uint32_t m_renderStates[uint32_t(RenderState::Count)] = {};
    uint32_t m_samplerStates[kSamplerSlots][uint32_t(SamplerState::Count)] = {};
    float m_vertexConstants[kVertexConstantRegisters * 4] = {};
    float m_pixelConstants[kPixelConstantRegisters * 4] = {};
};

struct DrawCall {
    enum class Kind : uint8_t { Primitive, Indexed, UserPointer };
    Kind kind;
    Primitive primitive;
    uint32_t primitiveCount;
    uint32_t vertexCount;     // vertices (or indices) the primitives take
    uint32_t startVertex;     // Primitive
    int32_t baseVertex;       // Indexed
    uint32_t startIndex;      // Indexed
    const void* userVertices; // UserPointer, with its stride
    uint32_t userStride;
};

class Rasteriser {
public:
    virtual ~Rasteriser() = default;
    // Whether the rasteriser can run the program the blob holds (the blob
    // itself is already checked); false with the reason otherwise.
    virtual bool acceptShader(const uint8_t* code, uint32_t size, std::string* why) = 0;
    virtual void draw(const DeviceState& state, const DrawCall& call) = 0;
    // Within the state's viewport, as the device clears its memory copies.
    virtual void clear(const DeviceState& state, uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    // A present the device accepted; the back buffer is `backBuffer`.
    virtual void present(const DeviceState& state, Surface* backBuffer) = 0;
    // After a successful reset (the back buffer may be a new one).
    virtual void reset(Surface* backBuffer) = 0;
    // The surface's pixels as drawn, copied into its memory (false when the
    // rasteriser cannot read it back).
    virtual bool readBack(Surface* surface) = 0;
    // The scaled rectangle copy the device accepted (one format, rectangles
    // inside their surfaces); false when the rasteriser cannot copy these.
    virtual bool stretch(Surface* source, const Rect& from, Surface* destination, const Rect& to, bool linear) = 0;
};

} // namespace plat::gfx
