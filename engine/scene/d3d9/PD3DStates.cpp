/*
 * Turns engine render-state codes into Direct3D 9 values and sends them to the device, skipping
 * writes that would change nothing. State takes two paths: PD3DStateBlock::fromPass() converts a
 * group pass into a block whose apply() writes the flagged groups, while the PD3DRenderStates
 * setters write single states directly. Both share one PD3DRenderStates instance, where
 * deviceState mirrors the device and baseState holds the values passes give back to. Since writes
 * are filtered against the mirror, reset() has to come before the first write to a device.
 * PD3DSamplerRecord filters sampler states the same way, with its own cache.
 */
#include "engine/scene/d3d9/PD3DStates.h"

#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "platform/gfx/device.h"

#include <cstring>
#include <type_traits>

namespace gfx = plat::gfx;

namespace {

using RS = plat::gfx::RenderState;

// N comes from the table, so the range check follows when entries are added. The sign is tested
// before the cast to size_t, and a code outside the table leaves *out unchanged: with 8 entries, 7
// is the last code accepted.
template <size_t N>
bool lookUp(const uint32_t (&table)[N], int32_t value, uint32_t* out)
{
    if (value < 0 || size_t(value) >= N)
        return false;
    *out = table[value];
    return true;
}

// The device takes float states as 32-bit words, so the bits are copied rather than the value
// converted: 1.0f becomes 0x3F800000. memcpy does this without breaking the aliasing rules.
uint32_t floatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

uint32_t channel(float value)
{
    // NaN and below 0 are 0; truncated toward zero, clamped at 255.
    const float scaled = value * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// Without a device the write is dropped, yet callers update their cache all the same, so attaching
// a device has to go through reset().
void write(RS state, uint32_t value)
{
    if (gfx::Device* device = PD3DRenderStates::get().device)
        device->setRenderState(state, value);
}

// Both blocks' blend factors and the device writes of setBlendFunc(Separate).
void writeBlendFactors(PD3DStateBlock& cached, uint32_t src, uint32_t dst, uint32_t srcAlpha, uint32_t dstAlpha,
                       bool separate)
{
    PD3DRenderStates::writeState(RS::SrcBlend, src, cached.srcBlend);
    PD3DRenderStates::writeState(RS::DestBlend, dst, cached.destBlend);
    // Without separate alpha the device uses the colour factors for alpha as well, so the alpha
    // factors are neither written nor recorded, and their cache keeps the last values written.
    if (separate) {
        PD3DRenderStates::writeState(RS::SrcBlendAlpha, srcAlpha, cached.srcBlendAlpha);
        PD3DRenderStates::writeState(RS::DestBlendAlpha, dstAlpha, cached.destBlendAlpha);
    }
}

void writeByte(RS state, uint8_t value, uint8_t& cached)
{
    uint32_t wide = cached;
    PD3DRenderStates::writeState(state, value, wide);
    cached = uint8_t(wide);
}

// Writes one device state and keeps the value as the base state that passes
// give back to, for the setters whose device and base values are the same.
template <class T>
void writeBase(RS state, std::type_identity_t<T> value, T PD3DStateBlock::*field)
{
    // T is deduced from the field alone, as type_identity_t keeps value out of the deduction; a
    // bool or int argument then converts to the field's type. if constexpr is needed because the
    // cache reference would not bind in the branches meant for other types.
    PD3DRenderStates& s = PD3DRenderStates::get();
    if constexpr (std::is_same_v<T, float>)
        PD3DRenderStates::writeFloat(state, value, s.deviceState.*field);
    else if constexpr (std::is_same_v<T, uint8_t>)
        writeByte(state, value, s.deviceState.*field);
    else
        PD3DRenderStates::writeState(state, value, s.deviceState.*field);
    s.baseState.*field = value;
}

// The cull value written while the direction is exchanged.
uint32_t swappedCull(uint32_t mode, bool swapped)
{
    if (!swapped)
        return mode;
    return mode == gfx::kCullClockwise          ? gfx::kCullCounterClockwise
           : mode == gfx::kCullCounterClockwise ? gfx::kCullClockwise
                                                : mode;
}

// Two values are kept: deviceState.cullMode is the mode asked for, appliedCullMode the one sent.
// With the exchange on, asking for kCullClockwise stores that in the first and sends
// kCullCounterClockwise.
void writeCull(uint32_t mode)
{
    PD3DRenderStates& s = PD3DRenderStates::get();
    s.deviceState.cullMode = mode;
    PD3DRenderStates::writeState(RS::CullMode, swappedCull(mode, s.cullSwapped), s.appliedCullMode);
}

void writeAlphaTest(uint8_t enable, uint32_t function, float reference)
{
    PD3DStateBlock& d = PD3DRenderStates::get().deviceState;
    writeByte(RS::AlphaTestEnable, enable, d.alphaTestEnable);
    // With the test off, the function and reference have no effect, so they are not sent, and
    // their caches go on describing the device for the next enable.
    if (!enable)
        return;
    if (reference != d.alphaRef) {
        d.alphaRef = reference;
        write(RS::AlphaRef, PD3DTables::alphaReference(reference));
    }
    PD3DRenderStates::writeState(RS::AlphaFunc, function, d.alphaFunc);
}

// The Ccw states take effect with two-sided stencil on; in single-sided mode the device uses the
// other set for both windings. Both sets are written in either mode, and the cache removes
// repeats.
void writeStencil(const PD3DStateBlock& b)
{
    PD3DStateBlock& d = PD3DRenderStates::get().deviceState;
    PD3DRenderStates::writeState(RS::CcwStencilFunc, b.backStencilFunc, d.backStencilFunc);
    PD3DRenderStates::writeState(RS::CcwStencilFail, b.backStencilFail, d.backStencilFail);
    PD3DRenderStates::writeState(RS::CcwStencilZFail, b.backStencilDepthFail, d.backStencilDepthFail);
    PD3DRenderStates::writeState(RS::CcwStencilPass, b.backStencilPass, d.backStencilPass);
    PD3DRenderStates::writeState(RS::StencilFunc, b.frontStencilFunc, d.frontStencilFunc);
    PD3DRenderStates::writeState(RS::StencilFail, b.frontStencilFail, d.frontStencilFail);
    PD3DRenderStates::writeState(RS::StencilZFail, b.frontStencilDepthFail, d.frontStencilDepthFail);
    PD3DRenderStates::writeState(RS::StencilPass, b.frontStencilPass, d.frontStencilPass);
    PD3DRenderStates::writeState(RS::StencilRef, b.stencilRef, d.stencilRef);
    PD3DRenderStates::writeState(RS::StencilMask, b.stencilMask, d.stencilMask);
    PD3DRenderStates::writeState(RS::StencilWriteMask, b.stencilWriteMask, d.stencilWriteMask);
}

} // namespace

namespace PD3DTables {

bool compare(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kCmpNever,   gfx::kCmpLess,     gfx::kCmpLessEqual,    gfx::kCmpEqual,
                                     gfx::kCmpGreater, gfx::kCmpNotEqual, gfx::kCmpGreaterEqual, gfx::kCmpAlways};
    return lookUp(table, value, out);
}

// Codes 10 and 12 give the same factor, as do 11 and 13, because the device has a single constant
// blend factor. Code 14 is the last one accepted.
bool blend(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {
        gfx::kBlendZero,       gfx::kBlendOne,        gfx::kBlendSrcColour,  gfx::kBlendInvSrcColour,
        gfx::kBlendDestColour, gfx::kBlendInvDestColour, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha,
        gfx::kBlendDestAlpha,  gfx::kBlendInvDestAlpha, gfx::kBlendFactor,    gfx::kBlendInvFactor,
        gfx::kBlendFactor,     gfx::kBlendInvFactor,   gfx::kBlendSrcAlphaSat};
    return lookUp(table, value, out);
}

bool blendEquation(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kBlendOpAdd, gfx::kBlendOpSubtract, gfx::kBlendOpRevSubtract,
                                     gfx::kBlendOpMin, gfx::kBlendOpMax};
    return lookUp(table, value, out);
}

bool fill(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kFillPoint, gfx::kFillWireframe, gfx::kFillSolid};
    return lookUp(table, value, out);
}

bool stencilOp(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kStencilKeep,    gfx::kStencilZero,    gfx::kStencilReplace,
                                     gfx::kStencilIncrSat, gfx::kStencilDecrSat, gfx::kStencilIncr,
                                     gfx::kStencilDecr,    gfx::kStencilInvert};
    return lookUp(table, value, out);
}

bool cull(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kCullNone, gfx::kCullClockwise, gfx::kCullCounterClockwise};
    return lookUp(table, value, out);
}

bool wrap(int32_t value, uint32_t* out)
{
    // Mirroring is not offered: code 2 clamps as 0 does.
    static const uint32_t table[] = {gfx::kAddressClamp, gfx::kAddressWrap, gfx::kAddressClamp, gfx::kAddressBorder};
    return lookUp(table, value, out);
}

// One code carries two settings: odd codes filter linearly within a level, and each pair raises
// the mip filter from none to point to linear. Code 3 is therefore linear with point mips, code 4
// point with linear mips.
bool minFilter(int32_t value, uint32_t* minOut, uint32_t* mipOut)
{
    static const uint32_t minTable[] = {gfx::kFilterPoint, gfx::kFilterLinear, gfx::kFilterPoint,
                                        gfx::kFilterLinear, gfx::kFilterPoint, gfx::kFilterLinear};
    static const uint32_t mipTable[] = {gfx::kFilterNone,  gfx::kFilterNone,   gfx::kFilterPoint,
                                        gfx::kFilterPoint, gfx::kFilterLinear, gfx::kFilterLinear};
    return lookUp(minTable, value, minOut) && lookUp(mipTable, value, mipOut);
}

bool magFilter(int32_t value, uint32_t* out)
{
    static const uint32_t table[] = {gfx::kFilterPoint, gfx::kFilterLinear, gfx::kFilterPoint,
                                     gfx::kFilterLinear, gfx::kFilterPoint, gfx::kFilterLinear};
    return lookUp(table, value, out);
}

// Packs alpha, red, green and blue from the high byte down: red 1, green 0.5, blue 0 and alpha 1
// give 0xFFFF7F00.
uint32_t packColour(float red, float green, float blue, float alpha)
{
    return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// NaN and negative references give 0. Fractions are truncated, except that anything above 254
// becomes 255, which also caps references over 1: 0.5 gives 127, while 0.997 scales to 254.235 and
// gives 255.
uint32_t alphaReference(float reference)
{
    if (!(reference >= 0.0f))
        return 0;
    const float scaled = reference * 255.0f;
    return scaled > 254.0f ? 255u : uint32_t(scaled);
}

} // namespace PD3DTables

// The values are neutral: one times source plus zero times destination simply replaces the target,
// the "always" comparisons reject nothing, and mask 15 writes all four colour channels.
PD3DStateBlock PD3DStateBlock::initial()
{
    PD3DStateBlock b{};
    b.alphaFunc = gfx::kCmpAlways;
    b.alphaRef = 0.0f;
    b.srcBlend = b.srcBlendAlpha = gfx::kBlendOne;
    b.destBlend = b.destBlendAlpha = gfx::kBlendZero;
    b.blendFactor = 0;
    b.blendOp = b.blendOpAlpha = gfx::kBlendOpAdd;
    b.depthFunc = gfx::kCmpLessEqual;
    b.cullMode = gfx::kCullNone;
    b.stencilMode = 0;
    b.frontStencilFunc = b.backStencilFunc = gfx::kCmpAlways;
    b.frontStencilFail = b.frontStencilDepthFail = b.frontStencilPass = gfx::kStencilKeep;
    b.backStencilFail = b.backStencilDepthFail = b.backStencilPass = gfx::kStencilKeep;
    b.stencilRef = 0;
    b.stencilMask = b.stencilWriteMask = 0xFFFFFFFFu;
    b.depthBiasSlope = b.depthBias = 0.0f;
    b.pointSize = 1.0f;
    b.pointSprite = 0;
    b.fillMode = gfx::kFillSolid;
    b.colourWriteMask = 15;
    b.depthTestEnable = 1;
    b.depthWriteEnable = 1;
    return b;
}

PD3DRenderStates& PD3DRenderStates::get()
{
    static PD3DRenderStates states;
    return states;
}

// Everything returns to its member default, including the cull exchange, the forced bias and
// alphaToCoverageSupported, which therefore has to be set after this call. The device must really
// be in the state those defaults describe, because a write equal to the cache is skipped.
void PD3DRenderStates::reset(gfx::Device* device)
{
    PD3DRenderStates& s = get();
    s = PD3DRenderStates{};
    s.device = device;
}

void PD3DRenderStates::writeState(RS state, uint32_t value, uint32_t& cached)
{
    if (value == cached)
        return;
    cached = value;
    write(state, value);
}

void PD3DRenderStates::writeFloat(RS state, float value, float& cached)
{
    if (value == cached)
        return;
    cached = value;
    write(state, floatBits(value));
}

// Writes the groups named in flags. Where a switch is off, the settings that depend on it are
// mostly left alone, so deviceState tells what the device holds, not what this block asks for.
// baseState is untouched, which lets the base values be applied again after a pass.
void PD3DStateBlock::apply(uint32_t flags) const
{
    PD3DRenderStates& s = PD3DRenderStates::get();
    PD3DStateBlock& d = s.deviceState;
    if (flags & kBlend) {
        writeByte(RS::AlphaBlendEnable, blendEnable, d.blendEnable);
        if (blendEnable) {
            // Separate alpha is derived from the factors instead of read from a field: colour
            // factors one and zero with alpha factors one and one turn it on, because the
            // destination factors differ.
            const bool separate = srcBlendAlpha != srcBlend || destBlendAlpha != destBlend;
            d.separateAlphaBlend = separate;
            if (separate != s.deviceSeparateAlpha) {
                s.deviceSeparateAlpha = separate;
                write(RS::SeparateAlphaBlendEnable, separate ? 1 : 0);
            }
            writeBlendFactors(d, srcBlend, destBlend, srcBlendAlpha, destBlendAlpha, separate);
        }
    }
    if (flags & kBlendColour)
        PD3DRenderStates::writeState(RS::BlendFactor, blendFactor, d.blendFactor);
    if (flags & kBlendEquation) {
        PD3DRenderStates::writeState(RS::BlendOp, blendOp, d.blendOp);
        PD3DRenderStates::writeState(RS::BlendOpAlpha, blendOpAlpha, d.blendOpAlpha);
    }
    if (flags & kAlphaTest)
        writeAlphaTest(alphaTestEnable, alphaFunc, alphaRef);
    if (flags & kDepthTest) {
        writeByte(RS::ZEnable, depthTestEnable ? 1 : 0, d.depthTestEnable);
        if (depthTestEnable)
            PD3DRenderStates::writeState(RS::ZFunc, depthFunc, d.depthFunc);
    }
    if (flags & kDepthWrite)
        writeByte(RS::ZWriteEnable, depthWriteEnable, d.depthWriteEnable);
    if (flags & kCull)
        writeCull(cullMode);
    if (flags & kStencil) {
        writeByte(RS::TwoSidedStencilMode, twoSidedStencil, d.twoSidedStencil);
        writeByte(RS::StencilEnable, stencilEnable, d.stencilEnable);
        // Modes 1 and 2 are the ones fromPass() turns into stencilEnable; for other values the
        // functions, operations, reference and masks stay as the device has them.
        if (stencilMode == 1 || stencilMode == 2)
            writeStencil(*this);
    }
    if (flags & kPolygonOffset) {
        // Direct3D 9 has no switch for depth bias, so a disabled bias is written as zero slope and
        // zero bias.
        PD3DRenderStates::writeFloat(RS::SlopeScaleDepthBias, depthBiasEnable ? depthBiasSlope : 0.0f,
                                     d.depthBiasSlope);
        PD3DRenderStates::writeFloat(RS::DepthBias, depthBiasEnable ? depthBias : 0.0f, d.depthBias);
    }
    if (flags & kColourWrite)
        PD3DRenderStates::writeState(RS::ColourWriteEnable, colourWriteMask, d.colourWriteMask);
    if (flags & kNormalize)
        writeByte(RS::NormalizeNormals, normalizeNormals, d.normalizeNormals);
    if ((flags & kPointSize) && pointSize > 0.0f)
        PD3DRenderStates::writeFloat(RS::PointSize, pointSize, d.pointSize);
    // The block may hold a mask, but the device state is a switch: a mask of 4 is written and
    // cached as 1.
    if (flags & kPointSprite)
        PD3DRenderStates::writeState(RS::PointSpriteEnable, pointSprite != 0 ? 1 : 0, d.pointSprite);
    if (flags & kFill)
        PD3DRenderStates::writeState(RS::FillMode, fillMode, d.fillMode);
}

PResult PD3DStateBlock::fromPass(const PShaderGroupPass& pass)
{
    // The conversions go into a copy that replaces the block only when all codes are known, so one
    // bad code leaves the earlier states whole. Fields not assigned below keep the value they had.
    PD3DStateBlock b = *this;
    const bool ok =
        PD3DTables::blend(pass.blendSourceColor, &b.srcBlend) && PD3DTables::blend(pass.blendDestColor, &b.destBlend) &&
        PD3DTables::blend(pass.blendSourceAlpha, &b.srcBlendAlpha) &&
        PD3DTables::blend(pass.blendDestAlpha, &b.destBlendAlpha) &&
        PD3DTables::blendEquation(pass.blendEquationColor, &b.blendOp) &&
        PD3DTables::blendEquation(pass.blendEquationAlpha, &b.blendOpAlpha) &&
        PD3DTables::compare(pass.alphaTestFunc, &b.alphaFunc) && PD3DTables::compare(pass.depthTestFunc, &b.depthFunc) &&
        PD3DTables::cull(pass.cullFaceType, &b.cullMode) &&
        PD3DTables::compare(pass.stencilFront.func, &b.frontStencilFunc) &&
        PD3DTables::stencilOp(pass.stencilFront.failOp, &b.frontStencilFail) &&
        PD3DTables::stencilOp(pass.stencilFront.zFailOp, &b.frontStencilDepthFail) &&
        PD3DTables::stencilOp(pass.stencilFront.zPassOp, &b.frontStencilPass) &&
        PD3DTables::compare(pass.stencilBack.func, &b.backStencilFunc) &&
        PD3DTables::stencilOp(pass.stencilBack.failOp, &b.backStencilFail) &&
        PD3DTables::stencilOp(pass.stencilBack.zFailOp, &b.backStencilDepthFail) &&
        PD3DTables::stencilOp(pass.stencilBack.zPassOp, &b.backStencilPass) &&
        PD3DTables::fill(pass.polyFillType, &b.fillMode);
    if (!ok)
        return kPInvalid;
    b.blendEnable = pass.blendEnable != 0;
    b.blendFactor = PD3DTables::packColour(pass.blendColor[0], pass.blendColor[1], pass.blendColor[2],
                                           pass.blendColor[3]);
    b.alphaTestEnable = pass.alphaTestEnable != 0;
    b.alphaRef = pass.alphaTestRef;
    b.alphaToCoverage = pass.alphaToDitherEnable != 0;
    b.depthTestEnable = pass.depthTestEnable != 0;
    b.depthWriteEnable = pass.depthMaskEnable != 0;
    // Mode 1 enables the stencil with one set of operations, mode 2 with one per winding, and
    // other values leave it off. apply() tests the mode as well as the switches, so the three have
    // to agree.
    b.stencilMode = uint32_t(pass.stencilMode);
    b.stencilEnable = pass.stencilMode == 1 || pass.stencilMode == 2;
    b.twoSidedStencil = pass.stencilMode == 2;
    b.stencilRef = uint32_t(pass.stencilFront.ref);
    b.stencilMask = uint32_t(pass.stencilFront.mask);
    b.stencilWriteMask = uint32_t(pass.stencilFront.stencilMask);
    b.depthBiasEnable = pass.polyOffsetEnable != 0;
    b.depthBiasSlope = pass.polyOffsetFactor;
    b.depthBias = pass.polyOffsetUnits;
    b.pointSize = pass.pointSize;
    b.pointSprite = uint32_t(pass.pointTexCoordMask);
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a pass that writes colour but not alpha
    // gives 7.
    b.colourWriteMask = (pass.colorMask[0] ? 1u : 0u) | (pass.colorMask[1] ? 2u : 0u) | (pass.colorMask[2] ? 4u : 0u) |
                        (pass.colorMask[3] ? 8u : 0u);
    b.normalizeNormals = pass.normalizeEnable != 0;
    *this = b;
    return kPOk;
}

// Both codes are checked before the first write, even with enable false, so a bad code changes
// nothing. When disabling, the given factors are neither sent nor stored, and the base keeps its
// former ones.
PResult PD3DRenderStates::setBlendFunc(bool enable, int32_t source, int32_t destination)
{
    uint32_t src, dst;
    if (!PD3DTables::blend(source, &src) || !PD3DTables::blend(destination, &dst))
        return kPInvalid;
    writeBase(RS::AlphaBlendEnable, enable, &PD3DStateBlock::blendEnable);
    PD3DRenderStates& s = get();
    if (enable) {
        s.baseState.separateAlphaBlend = 0;
        writeBlendFactors(s.deviceState, src, dst, src, dst, false);
        s.baseState.srcBlend = s.baseState.srcBlendAlpha = src;
        s.baseState.destBlend = s.baseState.destBlendAlpha = dst;
    }
    return kPOk;
}

PResult PD3DRenderStates::setBlendFuncSeparate(bool enable, int32_t sourceColour, int32_t destinationColour,
                                               int32_t sourceAlpha, int32_t destinationAlpha)
{
    // Equal colour and alpha codes need no separate factors, so 6, 7, 6, 7 goes to setBlendFunc(),
    // while 6, 7, 1, 7 continues here.
    if (sourceAlpha == sourceColour && destinationAlpha == destinationColour)
        return setBlendFunc(enable, sourceColour, destinationColour);
    uint32_t src, dst, srcA, dstA;
    if (!PD3DTables::blend(sourceColour, &src) || !PD3DTables::blend(destinationColour, &dst) ||
        !PD3DTables::blend(sourceAlpha, &srcA) || !PD3DTables::blend(destinationAlpha, &dstA))
        return kPInvalid;
    writeBase(RS::AlphaBlendEnable, enable, &PD3DStateBlock::blendEnable);
    PD3DRenderStates& s = get();
    if (enable) {
        s.baseState.separateAlphaBlend = 1;
        writeBlendFactors(s.deviceState, src, dst, srcA, dstA, true);
        s.baseState.srcBlend = src;
        s.baseState.destBlend = dst;
        s.baseState.srcBlendAlpha = srcA;
        s.baseState.destBlendAlpha = dstA;
    }
    return kPOk;
}

PResult PD3DRenderStates::setBlendColor(float red, float green, float blue, float alpha)
{
    writeBase(RS::BlendFactor, PD3DTables::packColour(red, green, blue, alpha), &PD3DStateBlock::blendFactor);
    return kPOk;
}

PResult PD3DRenderStates::setAlphaTest(bool enable, int32_t function, float reference)
{
    uint32_t func;
    if (!PD3DTables::compare(function, &func))
        return kPInvalid;
    PD3DRenderStates& s = get();
    writeAlphaTest(enable, func, reference);
    s.baseState.alphaTestEnable = enable;
    s.baseState.alphaFunc = func;
    s.baseState.alphaRef = reference;
    return kPOk;
}

PResult PD3DRenderStates::setAlphaToCoverage(bool enable)
{
    PD3DRenderStates& s = get();
    // Without support the call succeeds and records nothing, so callers need not ask first.
    if (!s.alphaToCoverageSupported || uint8_t(enable) == s.deviceState.alphaToCoverage)
        return kPOk;
    // Direct3D 9 has no render state of its own for this; drivers that support it watch the
    // adaptive tessellation state for the code ATOC, and 0 switches it off again.
    write(RS::AdaptiveTessY, enable ? gfx::fourcc('A', 'T', 'O', 'C') : 0);
    s.deviceState.alphaToCoverage = enable;
    s.baseState.alphaToCoverage = enable;
    return kPOk;
}

PResult PD3DRenderStates::setBlendEquation(int32_t colour, int32_t alpha)
{
    uint32_t op, opAlpha;
    if (!PD3DTables::blendEquation(colour, &op) || !PD3DTables::blendEquation(alpha, &opAlpha))
        return kPInvalid;
    writeBase(RS::BlendOp, op, &PD3DStateBlock::blendOp);
    writeBase(RS::BlendOpAlpha, opAlpha, &PD3DStateBlock::blendOpAlpha);
    return kPOk;
}

PResult PD3DRenderStates::setDepthTest(bool enable, int32_t function)
{
    uint32_t func;
    if (!PD3DTables::compare(function, &func))
        return kPInvalid;
    writeBase(RS::ZEnable, enable ? 1 : 0, &PD3DStateBlock::depthTestEnable);
    // The function stays out of baseState: a pass gives back its own.
    if (enable)
        writeState(RS::ZFunc, func, get().deviceState.depthFunc);
    return kPOk;
}

PResult PD3DRenderStates::setDepthMask(bool enable)
{
    writeBase(RS::ZWriteEnable, enable, &PD3DStateBlock::depthWriteEnable);
    return kPOk;
}

PResult PD3DRenderStates::setCullFace(int32_t mode)
{
    uint32_t value;
    if (!PD3DTables::cull(mode, &value))
        return kPInvalid;
    // writeCull() applies the exchange, while the base keeps the mode asked for, so the base stays
    // right when setCullSwapped() is called later.
    writeCull(value);
    get().baseState.cullMode = value;
    return kPOk;
}

PResult PD3DRenderStates::setFillMode(int32_t mode)
{
    uint32_t value;
    if (!PD3DTables::fill(mode, &value))
        return kPInvalid;
    writeBase(RS::FillMode, value, &PD3DStateBlock::fillMode);
    return kPOk;
}

PResult PD3DRenderStates::setPolygonOffset(bool enable, float factor, float units)
{
    // Clearing both values makes the base agree with what apply() writes for a disabled bias.
    if (!enable)
        factor = units = 0.0f;
    writeBase(RS::SlopeScaleDepthBias, factor, &PD3DStateBlock::depthBiasSlope);
    writeBase(RS::DepthBias, units, &PD3DStateBlock::depthBias);
    get().baseState.depthBiasEnable = enable;
    return kPOk;
}

PResult PD3DRenderStates::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    const uint32_t mask = (red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u);
    writeBase(RS::ColourWriteEnable, mask, &PD3DStateBlock::colourWriteMask);
    return kPOk;
}

PResult PD3DRenderStates::setPointSize(float size)
{
    writeBase(RS::PointSize, size, &PD3DStateBlock::pointSize);
    return kPOk;
}

PResult PD3DRenderStates::setPointSprite(bool enable)
{
    writeState(RS::PointSpriteEnable, enable ? 1 : 0, get().deviceState.pointSprite);
    return kPOk;
}

PResult PD3DRenderStates::setStencilSeparate(bool enable, const StencilSide& front, const StencilSide& back)
{
    // Starting from the base lets the fields outside the stencil survive the assignment at the
    // end, and working on a copy means a bad code leaves both device and base unchanged.
    PD3DStateBlock b = get().baseState;
    if (!PD3DTables::compare(front.function, &b.frontStencilFunc) ||
        !PD3DTables::stencilOp(front.fail, &b.frontStencilFail) ||
        !PD3DTables::stencilOp(front.depthFail, &b.frontStencilDepthFail) ||
        !PD3DTables::stencilOp(front.pass, &b.frontStencilPass) ||
        !PD3DTables::compare(back.function, &b.backStencilFunc) ||
        !PD3DTables::stencilOp(back.fail, &b.backStencilFail) ||
        !PD3DTables::stencilOp(back.depthFail, &b.backStencilDepthFail) ||
        !PD3DTables::stencilOp(back.pass, &b.backStencilPass))
        return kPInvalid;
    // The back reference and masks have no device state of their own.
    b.stencilRef = front.reference;
    b.stencilMask = front.mask;
    b.stencilWriteMask = front.writeMask;
    b.stencilEnable = enable;
    b.twoSidedStencil = enable;
    PD3DRenderStates& s = get();
    writeByte(RS::TwoSidedStencilMode, b.twoSidedStencil, s.deviceState.twoSidedStencil);
    writeByte(RS::StencilEnable, b.stencilEnable, s.deviceState.stencilEnable);
    PD3DStateBlock& d = s.deviceState;
    writeState(RS::StencilRef, b.stencilRef, d.stencilRef);
    writeState(RS::StencilMask, b.stencilMask, d.stencilMask);
    writeState(RS::StencilWriteMask, b.stencilWriteMask, d.stencilWriteMask);
    writeState(RS::StencilFunc, b.frontStencilFunc, d.frontStencilFunc);
    writeState(RS::StencilFail, b.frontStencilFail, d.frontStencilFail);
    writeState(RS::StencilZFail, b.frontStencilDepthFail, d.frontStencilDepthFail);
    writeState(RS::StencilPass, b.frontStencilPass, d.frontStencilPass);
    writeState(RS::CcwStencilFunc, b.backStencilFunc, d.backStencilFunc);
    writeState(RS::CcwStencilFail, b.backStencilFail, d.backStencilFail);
    writeState(RS::CcwStencilZFail, b.backStencilDepthFail, d.backStencilDepthFail);
    writeState(RS::CcwStencilPass, b.backStencilPass, d.backStencilPass);
    s.baseState = b;
    return kPOk;
}

// Sends the current mode again at once. With kCullClockwise current, turning the exchange on sends
// kCullCounterClockwise; with kCullNone the value stays the same and writeState() sends nothing.
void PD3DRenderStates::setCullSwapped(bool swapped)
{
    PD3DRenderStates& s = get();
    if (s.cullSwapped == swapped)
        return;
    s.cullSwapped = swapped;
    writeState(RS::CullMode, swappedCull(s.deviceState.cullMode, swapped), s.appliedCullMode);
}

void PD3DRenderStates::setForcedLodBias(float bias)
{
    get().forcedLodBias = bias;
    get().forcedLodBiasOn = true;
}

// Samplers already written keep the forced bias until PD3DSamplerRecord::write() runs for them
// again, since nothing is sent here.
void PD3DRenderStates::disableForcedLodBias() { get().forcedLodBiasOn = false; }

// A record stands for what one sampler holds, so it starts from the device's defaults; a zeroed
// record could match a wanted value and suppress a write the sampler needs.
PD3DSamplerRecord PD3DSamplerRecord::deviceDefaults()
{
    PD3DSamplerRecord record{};
    for (uint32_t i = 0; i < uint32_t(gfx::SamplerState::Count); ++i)
        record.values[i] = gfx::defaultSamplerState(gfx::SamplerState(i));
    return record;
}

// The codes are checked before the first write, so a bad one changes nothing. The record has to be
// the one kept for this sampler index: sharing it between two samplers would skip writes the
// second one needs.
PResult PD3DSamplerRecord::write(uint32_t sampler, const PSamplerState& settings)
{
    using SS = gfx::SamplerState;
    uint32_t u, v, w, minF, mipF, magF;
    if (!PD3DTables::wrap(settings.wrapS, &u) || !PD3DTables::wrap(settings.wrapT, &v) ||
        !PD3DTables::wrap(settings.wrapR, &w) || !PD3DTables::minFilter(settings.minFilter, &minF, &mipF) ||
        !PD3DTables::magFilter(settings.magFilter, &magF))
        return kPInvalid;
    gfx::Device* device = PD3DRenderStates::get().device;
    auto put = [&](SS state, uint32_t value) {
        uint32_t& cached = values[uint32_t(state)];
        if (cached == value)
            return;
        cached = value;
        if (device)
            device->setSamplerState(sampler, state, value);
    };
    put(SS::AddressU, u);
    put(SS::AddressV, v);
    put(SS::AddressW, w);
    put(SS::BorderColour, settings.borderColor);
    // Anisotropy from 2 to 16 overrides the filter codes: 8 gives anisotropic minification, linear
    // magnification and a limit of 8, whereas 1 or 17 fall back to the codes.
    if (settings.maxAnisotropy >= 2 && settings.maxAnisotropy <= 16) {
        put(SS::MinFilter, gfx::kFilterAnisotropic);
        put(SS::MagFilter, gfx::kFilterLinear);
        put(SS::MaxAnisotropy, uint32_t(settings.maxAnisotropy));
    } else {
        put(SS::MinFilter, minF);
        put(SS::MagFilter, magF);
    }
    // The mip filter follows the minification code in both branches, so code 1 samples without
    // mips even under anisotropic filtering.
    put(SS::MipFilter, mipF);
    const PD3DRenderStates& s = PD3DRenderStates::get();
    // The forced bias replaces the sampler's own instead of adding to it: a forced -1 with a
    // lodBias of 0.5 sends -1, as float bits.
    put(SS::MipLodBias, floatBits(s.forcedLodBiasOn ? s.forcedLodBias : settings.lodBias));
    return kPOk;
}
