#pragma once
// Render and sampler states of the Direct3D 9 back end. The immediate
// setters (the render interface's, called around engine draws) and the
// state blocks of passes both write through one process-wide cache, so a
// state reaches the device only when its value changes; `baseState` keeps
// what the immediate setters asked for, which a pass gives back when it
// ends. The library's enumerations become device values through fixed
// tables; a value outside its table answers 5 and writes nothing.
#include "engine/scene/types/PResult.h"
#include "platform/gfx/types.h"

#include <cstdint>

namespace plat::gfx {
class Device;
}
class PShaderGroupPass;
struct PSamplerState;

// One complete set of the states passes can set, in device values.
struct PD3DStateBlock {
    // The state groups of PShaderGroupPass's presence bits.
    static constexpr uint32_t kBlend = 0x1;
    static constexpr uint32_t kAlphaTest = 0x2;
    static constexpr uint32_t kDepthTest = 0x4;
    static constexpr uint32_t kDepthWrite = 0x8;
    static constexpr uint32_t kCull = 0x10;
    static constexpr uint32_t kFill = 0x20;
    static constexpr uint32_t kPolygonOffset = 0x40;
    static constexpr uint32_t kColourWrite = 0x80;
    static constexpr uint32_t kStencil = 0x100;
    static constexpr uint32_t kPointSize = 0x200;
    static constexpr uint32_t kPointSprite = 0x400;
    static constexpr uint32_t kNormalize = 0x800;
    static constexpr uint32_t kBlendColour = 0x2000;
    static constexpr uint32_t kBlendEquation = 0x8000;

    uint32_t alphaFunc;
    float alphaRef;
    uint32_t srcBlend, destBlend, srcBlendAlpha, destBlendAlpha;
    uint32_t blendFactor;
    uint32_t blendOp, blendOpAlpha;
    uint32_t depthFunc;
    uint32_t cullMode; // before any vertical flip
    uint32_t stencilMode;
    uint32_t frontStencilFunc, frontStencilFail, frontStencilDepthFail, frontStencilPass;
    uint32_t backStencilFunc, backStencilFail, backStencilDepthFail, backStencilPass;
    uint32_t stencilRef, stencilMask, stencilWriteMask;
    float depthBiasSlope, depthBias;
    float pointSize;
    uint32_t pointSprite, fillMode, colourWriteMask;
    uint8_t alphaTestEnable, alphaToCoverage, blendEnable, depthTestEnable, depthWriteEnable, stencilEnable,
        twoSidedStencil, depthBiasEnable, normalizeNormals, separateAlphaBlend;

    // The values both process-wide blocks start with.
    static PD3DStateBlock initial();
    // Writes the groups named by the flags through the cache, in the
    // device's group order.
    void apply(uint32_t flags) const;
    // The pass's states in device values; 5 when one of its enumerations
    // is outside its table (the block is then left as it was).
    PResult fromPass(const PShaderGroupPass& pass);
};

// The cache's process-wide state (one render interface at a time).
struct PD3DRenderStates {
    plat::gfx::Device* device = nullptr; // null: nothing is written
    PD3DStateBlock baseState = PD3DStateBlock::initial();
    PD3DStateBlock deviceState = PD3DStateBlock::initial();
    uint32_t appliedCullMode = plat::gfx::kCullCounterClockwise;
    bool cullSwapped = false;
    bool alphaToCoverageSupported = false;
    bool deviceSeparateAlpha = false;
    bool forcedLodBiasOn = false;
    float forcedLodBias = 0.0f;

    static PD3DRenderStates& get();
    // Every value back to its start, for the device given.
    static void reset(plat::gfx::Device* device);

    // The immediate setters, in library values.
    static PResult setBlendFunc(bool enable, int32_t source, int32_t destination);
    static PResult setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                        int32_t sourceAlpha, int32_t destinationAlpha);
    static PResult setBlendColor(float red, float green, float blue, float alpha);
    static PResult setAlphaTest(bool enable, int32_t function, float reference);
    static PResult setAlphaToCoverage(bool enable);
    static PResult setBlendEquation(int32_t colour, int32_t alpha);
    static PResult setDepthTest(bool enable, int32_t function);
    static PResult setDepthMask(bool enable);
    static PResult setCullFace(int32_t mode);
    static PResult setFillMode(int32_t mode);
    static PResult setPolygonOffset(bool enable, float factor, float units);
    static PResult setColorMask(bool red, bool green, bool blue, bool alpha);
    static PResult setPointSize(float size);
    static PResult setPointSprite(bool enable);
    struct StencilSide {
        int32_t function;
        uint32_t reference, mask, writeMask;
        int32_t fail, depthFail, pass;
    };
    static PResult setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back);
    // The cull direction exchanged (while a flipped texture is colour target 0).
    static void setCullSwapped(bool swapped);

    // The renderer services' level-of-detail override of every sampler.
    static void setForcedLodBias(float bias);
    static void disableForcedLodBias();

    // Through the cache: written only when it differs.
    static void writeState(plat::gfx::RenderState state, uint32_t value, uint32_t& cached);
    static void writeFloat(plat::gfx::RenderState state, float value, float& cached);
};

// The device's sampler states as last written, per sampler.
struct PD3DSamplerRecord {
    uint32_t values[uint32_t(plat::gfx::SamplerState::Count)];
    static PD3DSamplerRecord deviceDefaults();
    // The sampler states of the settings (only those that differ); 5 for a
    // wrap or filter code outside its table, with nothing written.
    PResult write(uint32_t sampler, const PSamplerState& settings);
};

// The translation tables: false for a value outside the table.
namespace PD3DTables {
bool compare(int32_t value, uint32_t* out);
bool blend(int32_t value, uint32_t* out);
bool blendEquation(int32_t value, uint32_t* out);
bool fill(int32_t value, uint32_t* out);
bool stencilOp(int32_t value, uint32_t* out);
bool cull(int32_t value, uint32_t* out);
bool wrap(int32_t value, uint32_t* out);
bool minFilter(int32_t value, uint32_t* minOut, uint32_t* mipOut);
bool magFilter(int32_t value, uint32_t* out);
// A colour's components, each x 255 truncated and clamped to 0-255, as
// alpha, red, green, blue from the top byte down.
uint32_t packColour(float red, float green, float blue, float alpha);
// An alpha reference as the device takes it: below 0 or not a number is 0,
// x 255 truncated, above 254 is 255.
uint32_t alphaReference(float reference);
} // namespace PD3DTables
