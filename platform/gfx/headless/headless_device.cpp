// The headless device: resources in memory, draws and state writes
// recorded, and the rules checked (checker.h).
#include "platform/gfx/device.h"
#include "platform/gfx/fx/shader_blob.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "platform/gfx/headless/state_device.h"
#include "platform/gfx/headless/surface_copy.h"
#include "platform/gfx/rasteriser.h"
#include "platform/win/screen.h"
#include "platform/win/window.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace plat::gfx {

// The caps carry kDeclAll and kStreamCount, which createVertexDeclaration reads back through
// getDeviceCaps to decide which element types and stream numbers it accepts. The display mode is a
// fixed one, as no real adapter is asked.
System::System()
    : m_caps{0x300, 0x300, kDeclAll, kStreamCount}, m_mode{1280, 720, 60, Format::X8R8G8B8}
{
}

// Copies the whole struct, so a caller that edits its copy changes nothing for later declaration
// checks.
Result System::getDeviceCaps(Caps* caps) const
{
    *caps = m_caps;
    return Result::Ok;
}

Result System::getAdapterDisplayMode(DisplayMode* mode) const
{
    *mode = m_mode;
    return Result::Ok;
}

// Switches one of the three FOURCC formats that checkDeviceFormat answers from a flag. Another
// format falls through without effect: its answer there is fixed, Ok for a known format and
// NotAvailable for Unknown.
void System::setFormatSupported(Format format, bool supported)
{
    if (format == Format::FourccNull)
        m_nullTarget = supported;
    else if (format == Format::FourccIntz)
        m_intz = supported;
    else if (format == Format::FourccAtoc)
        m_atoc = supported;
}

// Only the last argument counts. Adapter format, usage and resource type are ignored, so a format
// is either offered for everything or for nothing. createRenderTarget asks here before it makes a
// FourccNull target.
Result System::checkDeviceFormat(Format, uint32_t, ResourceType, Format check) const
{
    switch (check) {
    case Format::FourccNull: return m_nullTarget ? Result::Ok : Result::NotAvailable;
    case Format::FourccIntz: return m_intz ? Result::Ok : Result::NotAvailable;
    case Format::FourccAtoc: return m_atoc ? Result::Ok : Result::NotAvailable;
    case Format::Unknown: return Result::NotAvailable;
    default: return Result::Ok;
    }
}

// The Direct3D 9 starting values, written both by the constructor and by a successful reset, so a
// program finds the same state after either. A state without a case here starts at 0; a new state
// with another default needs its own case.
uint32_t defaultRenderState(RenderState state)
{
    switch (state) {
    case RenderState::SrcBlend:
    case RenderState::SrcBlendAlpha: return kBlendOne;
    case RenderState::DestBlend:
    case RenderState::DestBlendAlpha: return kBlendZero;
    case RenderState::StencilMask:
    case RenderState::StencilWriteMask: return 0xFFFFFFFFu;
    case RenderState::BlendOp:
    case RenderState::BlendOpAlpha: return kBlendOpAdd;
    case RenderState::AlphaFunc:
    case RenderState::StencilFunc:
    case RenderState::CcwStencilFunc: return kCmpAlways;
    case RenderState::ZFunc: return kCmpLessEqual;
    case RenderState::ZEnable:
    case RenderState::ZWriteEnable:
    case RenderState::Lighting:
    case RenderState::MultisampleAntialias: return 1;
    case RenderState::CullMode: return kCullCounterClockwise;
    case RenderState::FillMode: return kFillSolid;
    // Four set bits, one per channel in the order channelBytes reads them, so a clear writes red,
    // green, blue and alpha until the program narrows the mask.
    case RenderState::ColourWriteEnable: return 15;
    case RenderState::PointSize: return 0x3F800000u; // 1.0f
    case RenderState::StencilFail:
    case RenderState::StencilZFail:
    case RenderState::StencilPass:
    case RenderState::CcwStencilFail:
    case RenderState::CcwStencilZFail:
    case RenderState::CcwStencilPass: return kStencilKeep;
    default: return 0;
    }
}

// The sampler counterpart of defaultRenderState, applied to each slot by the constructor and by
// reset. States not listed start at 0, which leaves them off or at their lowest level.
uint32_t defaultSamplerState(SamplerState state)
{
    switch (state) {
    case SamplerState::AddressU:
    case SamplerState::AddressV:
    case SamplerState::AddressW: return kAddressWrap;
    case SamplerState::MagFilter:
    case SamplerState::MinFilter: return kFilterPoint;
    case SamplerState::MaxAnisotropy: return 1;
    default: return 0;
    }
}

namespace {

// The video memory one resource may take: a larger request is out of
// memory, as a card would answer (sizes come from scene files).
constexpr uint64_t kMaxResourceBytes = 512ull << 20;

// Sampler number to slot (0-19), or -1.
int32_t samplerSlot(uint32_t sampler)
{
    // Pixel samplers keep their number as slot, and vertex samplers follow directly after them:
    // kVertexSamplerBase + 1 becomes slot kPixelSamplers + 1. Numbers between the two ranges, or
    // past the second, have no slot and give -1, which callers must test before they index
    // m_textures or m_samplerStates.
    if (sampler < kPixelSamplers)
        return int32_t(sampler);
    if (sampler >= kVertexSamplerBase && sampler < kVertexSamplerBase + kVertexSamplers)
        return int32_t(kPixelSamplers + sampler - kVertexSamplerBase);
    return -1;
}

// Writes one depth pixel in place and touches only what the flags name. The old value is read
// first, so that clearing depth alone keeps the stencil byte and clearing stencil alone keeps the
// depth bits. The stencil value is written for D24S8 only.
void putDepth(uint8_t* at, Format format, float depth, uint32_t stencil, uint32_t flags)
{
    // Depth is limited to 0..1 before scaling, since converting a float outside the integer's
    // range is undefined in C++.
    const float clamped = depth < 0.0f ? 0.0f : depth > 1.0f ? 1.0f : depth;
    if (format == Format::D16) {
        if (flags & kClearDepth) {
            // Adding 0.5 before the cast rounds to nearest: depth 0.5 gives 32767.5 + 0.5, stored
            // as 32768.
            const auto value = uint16_t(clamped * 65535.0f + 0.5f);
            memcpy(at, &value, 2);
        }
        // A 16-bit pixel ends here. The code below reads and writes four bytes and would run into
        // the neighbouring pixel.
        return;
    }
    uint32_t value;
    memcpy(&value, at, 4);
    if (format == Format::D32) {
        // Done in double because a float has 24 significant bits: the factor 4294967295 would
        // round up to 2^32, and a depth of 1 would then overflow the cast.
        if (flags & kClearDepth)
            value = uint32_t(double(clamped) * 4294967295.0 + 0.5);
    } else {
        if (flags & kClearDepth)
            value = (value & 0xFFu) | uint32_t(clamped * 16777215.0f + 0.5f) << 8;
        if ((flags & kClearStencil) && format == Format::D24S8)
            value = (value & ~0xFFu) | (stencil & 0xFFu);
    }
    memcpy(at, &value, 4);
}

// The colour in the surface's format; false when the format has none.
bool encodeColour(Format format, uint32_t colour, uint8_t* out)
{
    // The clear colour arrives packed as alpha, red, green, blue from the top byte down. Each
    // channel is spread to 0..1 here, for the formats below that do not store plain 8-bit
    // channels.
    const float a = float(colour >> 24) / 255.0f, r = float((colour >> 16) & 0xFF) / 255.0f,
                g = float((colour >> 8) & 0xFF) / 255.0f, b = float(colour & 0xFF) / 255.0f;
    switch (format) {
    case Format::A8R8G8B8: memcpy(out, &colour, 4); return true;
    case Format::X8R8G8B8: {
        const uint32_t value = colour | 0xFF000000u; // the unused byte reads as opaque
        memcpy(out, &value, 4);
        return true;
    }
    case Format::A8: out[0] = uint8_t(colour >> 24); return true;
    case Format::A2R10G10B10: {
        // Each channel is scaled to its own width and rounded. An alpha of 128 gives 128 / 255 * 3
        // + 0.5, about 2.006, so 2 is stored in the top two bits; a red of 255 gives 1023.
        const uint32_t value = uint32_t(a * 3.0f + 0.5f) << 30 | uint32_t(r * 1023.0f + 0.5f) << 20 |
                               uint32_t(g * 1023.0f + 0.5f) << 10 | uint32_t(b * 1023.0f + 0.5f);
        memcpy(out, &value, 4);
        return true;
    }
    case Format::A32B32G32R32F: {
        // This format lies in memory as red, green, blue, alpha, the reverse of the packed input.
        // channelBytes relies on the same order, four bytes to a channel.
        const float value[4] = {r, g, b, a};
        memcpy(out, value, 16);
        return true;
    }
    default: return false;
    }
}

// Which bytes of a pixel of the format the colour write mask (bit 0 red,
// 1 green, 2 blue, 3 alpha) lets a clear write, as a Direct3D 9 clear
// honours it. Packed formats whose channels share bytes are written whole
// unless the mask is empty.
void channelBytes(Format format, uint32_t mask, bool* written)
{
    const bool r = mask & 1, g = mask & 2, b = mask & 4, a = mask & 8;
    // The starting answer serves the packed formats: all bytes when the mask names at least one
    // channel, none when it is 0. The cases below replace it where a byte belongs to one channel.
    for (int i = 0; i < 16; ++i)
        written[i] = mask != 0;
    switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
        // The 32-bit value is little-endian in memory, so blue comes first and alpha last. A mask
        // of 7 (red, green, blue) sets bytes 0 to 2 and leaves byte 3 of the old pixel as it was.
        written[0] = b, written[1] = g, written[2] = r, written[3] = a;
        break;
    // The single byte is alpha, so a mask of 7 writes nothing to such a target even though the
    // mask is not empty.
    case Format::A8: written[0] = a; break;
    case Format::A32B32G32R32F:
        for (int i = 0; i < 4; ++i)
            written[i] = r, written[4 + i] = g, written[8 + i] = b, written[12 + i] = a;
        break;
    default: break;
    }
}

// A back buffer size of 0 takes the window's client size; false (the size
// as resolved left in place) when the result is empty or too large.
bool resolveBackBufferSize(plat::win::Window* window, uint32_t* width, uint32_t* height)
{
    // One missing side is enough to replace both: 0x720 with a client area of 1024x768 becomes
    // 1024x768. Without a window the zero stays and the function returns false.
    if ((*width == 0 || *height == 0) && window) {
        int w = 0, h = 0;
        plat::win::getClientSize(window, &w, &h);
        *width = w > 0 ? uint32_t(w) : 0;
        *height = h > 0 ? uint32_t(h) : 0;
    }
    // Called for creation and for reset alike, so both accept the same sizes. The callers print
    // the resolved width and height when this fails, which is why they are left in place.
    return *width != 0 && *height != 0 && *width <= 16384 && *height <= 16384;
}

// Unknown means the caller left the choice open. It is settled before the surface is made, because
// reset compares the result with the present back buffer's format to decide whether it can keep
// that surface.
Format backBufferFormatOrDefault(Format format) { return format == Format::Unknown ? Format::X8R8G8B8 : format; }

// Each call is checked, then changes the state kept in DeviceState, then goes to m_recorder and,
// where there is one, to m_rasteriser. A broken rule is reported to m_tracker and the call
// refused, leaving the state as it was; reset is the exception, as it drops the bindings before it
// checks. Sizes over the memory limit and malformed shader bytes are refused without a report. The
// create calls clear *out first, so a refusal leaves null there.
class HeadlessDevice final : public Device, private DeviceState {
    // First, so that it outlives every object the members refer to.
    Tracker m_tracker;

public:
    // Makes a device that can take calls at once: back buffer first, then default states, then
    // target 0 with its viewport. createStateDevice passes no rasteriser here and sets the member
    // later, because the function that makes one needs the finished back buffer and the tracker.
    HeadlessDevice(System* system, uint32_t width, uint32_t height, Format format, Rasteriser* rasteriser)
        : m_system(system)
    {
        m_rasteriser = rasteriser;
        Surface* backBuffer = makeBackBuffer(width, height, format);
        m_backBuffer = backBuffer;
        for (uint32_t i = 0; i < uint32_t(RenderState::Count); ++i)
            m_renderStates[i] = defaultRenderState(RenderState(i));
        for (auto& sampler : m_samplerStates)
            for (uint32_t i = 0; i < uint32_t(SamplerState::Count); ++i)
                sampler[i] = defaultSamplerState(SamplerState(i));
        m_targets[0] = backBuffer;
        // Target slot 0 takes its own reference besides the creation reference kept for
        // m_backBuffer. Without it, binding another target would release the back buffer's only
        // reference while m_backBuffer still points at it.
        backBuffer->addRef();
        resetViewportTo(backBuffer);
    }

    uint32_t addRef() override { return m_refs.fetch_add(1) + 1; }
    // Returns the references left. The last one takes the device apart in a fixed order:
    // rasteriser, bindings, back buffer, then whatever the tracker still holds. hold looks into
    // the bound objects while it unbinds them, so the bindings go before the tracker lets its
    // objects go.
    uint32_t release() override
    {
        const uint32_t left = m_refs.fetch_sub(1) - 1;
        if (left == 0) {
            // The rasteriser's copies go before the objects they copy.
            delete m_rasteriser;
            m_rasteriser = nullptr;
            dropBindings();
            m_backBuffer->release();
            m_tracker.releaseAll();
            delete this;
        }
        // The count was copied to a local because no member may be read once the device has
        // deleted itself.
        return left;
    }

    System* getDirect3D() override { return m_system; }
    // Takes the adapter's mode but puts the back buffer's size in it, so the answer follows a
    // reset that changes the size.
    Result getDisplayMode(DisplayMode* mode) override
    {
        Result result = m_system->getAdapterDisplayMode(mode);
        mode->width = m_backBuffer->desc().width;
        mode->height = m_backBuffer->desc().height;
        return result;
    }

    // A length of exactly kMaxResourceBytes is still accepted. Too large a request gives
    // OutOfMemory without a report, since a program may run into that with valid calls; a length
    // of 0 is a broken rule and is reported.
    Result createVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out) override
    {
        *out = nullptr;
        if (length > kMaxResourceBytes)
            return Result::OutOfMemory;
        if (length == 0) {
            m_tracker.report(Violation::InvalidArgument, "createVertexBuffer of 0 bytes");
            return Result::InvalidCall;
        }
        *out = new VertexBuffer(&m_tracker, BufferDesc{length, usage, pool, Format::Unknown});
        return Result::Ok;
    }

    // Only the two index formats are accepted, because indicesOk divides the buffer's length by
    // the size of one index.
    Result createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out) override
    {
        *out = nullptr;
        if (length > kMaxResourceBytes)
            return Result::OutOfMemory;
        if (length == 0 || (format != Format::Index16 && format != Format::Index32)) {
            m_tracker.report(Violation::InvalidArgument, "createIndexBuffer of %u bytes, format %u", length,
                             uint32_t(format));
            return Result::InvalidCall;
        }
        *out = new IndexBuffer(&m_tracker, BufferDesc{length, usage, pool, format});
        return Result::Ok;
    }

    // Tests every element before an object is made, so one bad element refuses the whole
    // declaration. The stream test has a second use: indicesOk later indexes m_streams with the
    // element's stream number and does not test it again.
    Result createVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** out) override
    {
        *out = nullptr;
        // No report here: this refusal is asked for by a test through refuseDeclarations and is
        // not the program's mistake.
        if (m_refuseDeclarations)
            return Result::InvalidCall;
        if (count == 0 || count > kMaxDeclElements) {
            m_tracker.report(Violation::InvalidArgument, "declaration of %u elements", count);
            return Result::InvalidCall;
        }
        Caps caps;
        m_system->getDeviceCaps(&caps);
        for (uint32_t i = 0; i < count; ++i) {
            const VertexElement& e = elements[i];
            // Offsets must be multiples of 4: 12 passes, while 6 leaves 2 in the low bits and is
            // refused. typeOffered comes last, so it sees only types below DeclType::Unused.
            if (e.stream >= caps.maxStreams || uint8_t(e.type) >= uint8_t(DeclType::Unused) ||
                (e.offset & 3) != 0 || uint8_t(e.usage) > uint8_t(DeclUsage::Sample) || !typeOffered(caps, e.type)) {
                m_tracker.report(Violation::InvalidArgument,
                                 "declaration element %u: stream %u offset %u type %u usage %u refused", i, e.stream,
                                 e.offset, uint32_t(e.type), uint32_t(e.usage));
                return Result::InvalidCall;
            }
        }
        *out = new VertexDeclaration(&m_tracker, elements, count);
        return Result::Ok;
    }

    // Shares createShader with the pixel variant. The kind passed along must match the kind
    // written in the blob, so a pixel program offered here is refused.
    Result createVertexShader(const uint8_t* code, uint32_t size, Shader** out) override
    {
        return createShader(Object::Kind::VertexShader, code, size, out);
    }
    Result createPixelShader(const uint8_t* code, uint32_t size, Shader** out) override
    {
        return createShader(Object::Kind::PixelShader, code, size, out);
    }

    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** out) override
    {
        return createAnyTexture(ResourceType::Texture, width, height, 1, levels, usage, format, pool, out);
    }

    // A cube is passed on as a square with a depth of 1; its six faces are counted in
    // createAnyTexture when the memory limit is tested.
    Result createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             Texture** out) override
    {
        return createAnyTexture(ResourceType::CubeTexture, edge, edge, 1, levels, usage, format, pool, out);
    }

    Result createVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, Texture** out) override
    {
        return createAnyTexture(ResourceType::VolumeTexture, width, height, depth, levels, usage, format, pool, out);
    }

    // The common path of the three texture calls. Sides are limited first, with a smaller limit
    // for volumes, so the byte count further down works with bounded numbers. Too large a side is
    // refused without a report.
    Result createAnyTexture(ResourceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                            uint32_t usage, Format format, Pool pool, Texture** out)
    {
        *out = nullptr;
        const uint32_t largest = type == ResourceType::VolumeTexture ? kMaxVolumeSide : kMaxTextureSide;
        if (width > largest || height > largest || depth > largest)
            return Result::InvalidCall;
        // textureArgumentsOk reports its own refusals, so only a depth of 0, which is tested
        // before it and skips it, gets a report in this block. A volume texture used as render
        // target or depth surface is refused without one.
        if (depth == 0 || !textureArgumentsOk(width, height, usage, format, pool) ||
            (type == ResourceType::VolumeTexture && (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0)) {
            if (depth == 0)
                m_tracker.report(Violation::InvalidArgument, "volume texture of depth 0 refused");
            return Result::InvalidCall;
        }
        const uint64_t faces = type == ResourceType::CubeTexture ? 6 : 1;
        // Only the top level is counted, times depth and faces; the smaller levels are not. A top
        // level of 64 MiB makes a cube of 384 MiB, which passes, while 128 MiB a face makes 768
        // MiB and is refused.
        if (levelBytes(format, width, height) * depth * faces > kMaxResourceBytes)
            return Result::OutOfMemory;
        // The tracker adopts under its own lock, so any thread may create.
        *out = new Texture(&m_tracker, type, width, height, levels, usage, format, pool, depth);
        return Result::Ok;
    }

    // Depth formats belong to createDepthStencilSurface and are refused here. FourccNull passes
    // only while the system offers it, so setFormatSupported decides whether a program can take
    // that path.
    Result createRenderTarget(uint32_t width, uint32_t height, Format format, Surface** out) override
    {
        *out = nullptr;
        if (width == 0 || height == 0 || isDepthFormat(format) ||
            (format == Format::FourccNull && m_system->checkDeviceFormat(Format::X8R8G8B8, kUsageRenderTarget,
                                                                         ResourceType::Surface, format) != Result::Ok)) {
            m_tracker.report(Violation::InvalidArgument, "createRenderTarget %ux%u format %u", width, height,
                             uint32_t(format));
            return Result::InvalidCall;
        }
        // The cast makes the whole product 64-bit. In 32 bits, 65536 x 65536 would wrap to 0 and
        // pass the limit.
        if (uint64_t(width) * height * formatBytes(format) > kMaxResourceBytes)
            return Result::OutOfMemory;
        *out = new Surface(&m_tracker,
                           SurfaceDesc{format, ResourceType::Surface, kUsageRenderTarget, Pool::Default, width, height, 1},
                           nullptr);
        return Result::Ok;
    }

    // The mirror of createRenderTarget: only depth formats pass. The surface gets the depth usage
    // and not the target usage, so setRenderTarget refuses it.
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** out) override
    {
        *out = nullptr;
        if (width == 0 || height == 0 || !isDepthFormat(format)) {
            m_tracker.report(Violation::InvalidArgument, "createDepthStencilSurface %ux%u format %u", width, height,
                             uint32_t(format));
            return Result::InvalidCall;
        }
        *out = new Surface(&m_tracker,
                           SurfaceDesc{format, ResourceType::Surface, kUsageDepthStencil, Pool::Default, width, height, 1},
                           nullptr);
        return Result::Ok;
    }

    // Makes a surface with usage 0, which setRenderTarget and stretchRect therefore refuse as a
    // target. In the system-memory pool it can serve as destination of getRenderTargetData. A
    // format whose pixel has no byte size is refused, and so is the managed pool.
    Result createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** out) override
    {
        *out = nullptr;
        if (width == 0 || height == 0 || formatBytes(format) == 0 || isDepthFormat(format) ||
            pool == Pool::Managed) {
            m_tracker.report(Violation::InvalidArgument, "createOffscreenPlainSurface %ux%u format %u", width, height,
                             uint32_t(format));
            return Result::InvalidCall;
        }
        if (uint64_t(width) * height * formatBytes(format) > kMaxResourceBytes)
            return Result::OutOfMemory;
        *out = new Surface(&m_tracker, SurfaceDesc{format, ResourceType::Surface, 0, pool, width, height, 1}, nullptr);
        return Result::Ok;
    }

    // Copies a render target into a system-memory surface of the same size and format; nothing is
    // scaled or converted. The destination must stand alone, not as part of a texture, and must
    // not be locked.
    Result getRenderTargetData(Surface* renderTarget, Surface* destination) override
    {
        // Both objects are checked for being alive before their descriptions are read, so a stale
        // pointer is reported and not used further.
        if (!m_tracker.checkAlive(renderTarget, "getRenderTargetData") ||
            !m_tracker.checkAlive(destination, "getRenderTargetData"))
            return Result::InvalidCall;
        if (!renderTarget || !destination || (renderTarget->desc().usage & kUsageRenderTarget) == 0 ||
            !renderTarget->pixels() || destination->container() || destination->desc().pool != Pool::SystemMemory ||
            destination->isLocked()) {
            m_tracker.report(Violation::InvalidArgument,
                             "getRenderTargetData needs a render target and an unlocked system-memory surface");
            return Result::InvalidCall;
        }
        const SurfaceDesc& from = renderTarget->desc();
        const SurfaceDesc& to = destination->desc();
        if (from.width != to.width || from.height != to.height || from.format != to.format) {
            m_tracker.report(Violation::InvalidArgument, "getRenderTargetData from %ux%u format %u to %ux%u format %u",
                             from.width, from.height, uint32_t(from.format), to.width, to.height,
                             uint32_t(to.format));
            return Result::InvalidCall;
        }
        // Drawn pixels live with the rasteriser; its copy comes first.
        if (m_rasteriser && !m_rasteriser->readBack(renderTarget))
            return Result::InvalidCall;
        // One copy of the source's byteCount is enough because width, height and format were found
        // equal above.
        memcpy(destination->pixels(), renderTarget->pixels(), renderTarget->byteCount());
        return Result::Ok;
    }

    // Copies or scales between two surfaces of one colour format. Without a rectangle the whole
    // surface is taken. Wrong surfaces and rectangles are reported; a linear filter the format
    // cannot have, or a refusal by the rasteriser, gives NotAvailable without a report.
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destRect,
                       uint32_t filter) override
    {
        if (!m_tracker.checkAlive(source, "stretchRect") || !m_tracker.checkAlive(destination, "stretchRect"))
            return Result::InvalidCall;
        const auto whole = [](const Surface* s) { return Rect{0, 0, int32_t(s->desc().width), int32_t(s->desc().height)}; };
        // Right and bottom are exclusive: on a 640x480 surface {0,0,640,480} passes and a right
        // edge of 641 does not. The tests for left and top come first and, with left < right and
        // top < bottom, ensure that the casts to unsigned never see a negative number.
        const auto inside = [](const Rect& r, const Surface* s) {
            return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
                   uint32_t(r.right) <= s->desc().width && uint32_t(r.bottom) <= s->desc().height;
        };
        // The null tests stand first because the rest of the condition reads through both
        // pointers. Source and destination must differ, so the copy never reads pixels it has just
        // written.
        if (!source || !destination || source == destination || !source->pixels() || !destination->pixels() ||
            (destination->desc().usage & kUsageRenderTarget) == 0 || source->desc().pool == Pool::SystemMemory ||
            source->desc().format != destination->desc().format || isDepthFormat(source->desc().format) ||
            (filter != kFilterNone && filter != kFilterPoint && filter != kFilterLinear)) {
            m_tracker.report(Violation::InvalidArgument, "stretchRect between these surfaces refused");
            return Result::InvalidCall;
        }
        const Rect from = sourceRect ? *sourceRect : whole(source);
        const Rect to = destRect ? *destRect : whole(destination);
        if (!inside(from, source) || !inside(to, destination)) {
            m_tracker.report(Violation::InvalidArgument, "stretchRect rectangle outside its surface or empty");
            return Result::InvalidCall;
        }
        const bool linear = filter == kFilterLinear;
        if (linear && !pixels::canFilterLinear(source->desc().format))
            return Result::NotAvailable;
        // The rasteriser goes first and may refuse; then the pixels in memory are still untouched.
        // When it accepts, the same stretch is done on the memory copy as well, so both hold the
        // result.
        if (m_rasteriser && !m_rasteriser->stretch(source, from, destination, to, linear))
            return Result::NotAvailable;
        pixels::stretchPixels(*source, from, *destination, to, linear);
        return Result::Ok;
    }

    // Offset and stride are stored as given, even with a null buffer. They are compared with the
    // buffer's length only at an indexed draw, and only while checkStreamCapacity is on.
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override
    {
        if (stream >= kStreamCount) {
            m_tracker.report(Violation::InvalidArgument, "setStreamSource on stream %u", stream);
            return Result::InvalidCall;
        }
        if (!m_tracker.checkAlive(buffer, "setStreamSource"))
            return Result::InvalidCall;
        hold(m_streams[stream].buffer, buffer);
        m_streams[stream].offset = offset;
        m_streams[stream].stride = stride;
        return Result::Ok;
    }

    // The buffer matters even to draws that do not use indices: drawAllowed refuses every kind of
    // draw while the bound index buffer is locked.
    Result setIndices(IndexBuffer* buffer) override
    {
        if (!m_tracker.checkAlive(buffer, "setIndices"))
            return Result::InvalidCall;
        hold(m_indices, buffer);
        return Result::Ok;
    }

    // drawAllowed refuses draws until a declaration is bound, so unbinding with null is accepted
    // here and shows up only at the next draw.
    Result setVertexDeclaration(VertexDeclaration* declaration) override
    {
        if (!m_tracker.checkAlive(declaration, "setVertexDeclaration"))
            return Result::InvalidCall;
        hold(m_declaration, declaration);
        return Result::Ok;
    }

    // Both shader kinds share one C++ type, so the compiler cannot catch a mix-up and the kind is
    // compared here. Null unbinds the shader, after which drawAllowed refuses draws.
    Result setVertexShader(Shader* shader) override
    {
        if (!m_tracker.checkAlive(shader, "setVertexShader"))
            return Result::InvalidCall;
        if (shader && shader->kind() != Object::Kind::VertexShader)
            return Result::InvalidCall;
        hold(m_vertexShader, shader);
        return Result::Ok;
    }

    Result setPixelShader(Shader* shader) override
    {
        if (!m_tracker.checkAlive(shader, "setPixelShader"))
            return Result::InvalidCall;
        if (shader && shader->kind() != Object::Kind::PixelShader)
            return Result::InvalidCall;
        hold(m_pixelShader, shader);
        return Result::Ok;
    }

    // Counts in registers of four floats, not in floats: first 4 with count 2 writes floats 16 to
    // 23. The range rules are in writeConstants.
    Result setVertexShaderConstantF(uint32_t first, const float* values, uint32_t count) override
    {
        return writeConstants(m_vertexConstants, kVertexConstantRegisters, &m_vertexConstantsUsed, first, values,
                              count);
    }
    Result setPixelShaderConstantF(uint32_t first, const float* values, uint32_t count) override
    {
        return writeConstants(m_pixelConstants, kPixelConstantRegisters, &m_pixelConstantsUsed, first, values,
                              count);
    }
    // Points at the device's own array, not at a copy, so later constant writes show through it.
    const float* vertexShaderConstants() const override { return m_vertexConstants; }
    const float* pixelShaderConstants() const override { return m_pixelConstants; }

    // A texture that is also a current target may be bound here. The conflict is looked for at
    // draw time, so a program can rebind textures and targets in either order between draws.
    Result setTexture(uint32_t sampler, Texture* texture) override
    {
        const int32_t slot = samplerSlot(sampler);
        if (slot < 0) {
            m_tracker.report(Violation::InvalidArgument, "setTexture on sampler %u", sampler);
            return Result::InvalidCall;
        }
        if (!m_tracker.checkAlive(texture, "setTexture"))
            return Result::InvalidCall;
        hold(m_textures[slot], texture);
        return Result::Ok;
    }

    // A draw is checked, recorded, then passed to the rasteriser. The fields special to this kind
    // are set before addDraw, because the record is moved away there.
    Result drawPrimitive(Primitive primitive, uint32_t startVertex, uint32_t primitiveCount) override
    {
        if (!drawAllowed("drawPrimitive", primitive))
            return Result::InvalidCall;
        DrawRecord record = snapshot(DrawRecord::Kind::Primitive, primitive, primitiveCount);
        record.startVertex = startVertex;
        m_recorder.addDraw(std::move(record));
        // DrawCall is filled by position. After the vertex count come start vertex, base vertex,
        // start index, user vertices and their stride; each draw kind sets its own and leaves the
        // others 0 or null.
        if (m_rasteriser)
            m_rasteriser->draw(*this, DrawCall{DrawCall::Kind::Primitive, primitive, primitiveCount,
                                               uint32_t(vertexCountOf(primitive, primitiveCount)), startVertex, 0, 0,
                                               nullptr, 0});
        return Result::Ok;
    }

    // Needs a bound index buffer besides what drawAllowed asks. minIndex and vertexCount are only
    // recorded: the checks in indicesOk and the rasteriser's call work from the start index and
    // the primitive count.
    Result drawIndexedPrimitive(Primitive primitive, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t startIndex, uint32_t primitiveCount) override
    {
        if (!drawAllowed("drawIndexedPrimitive", primitive))
            return Result::InvalidCall;
        if (!m_indices) {
            m_tracker.report(Violation::InvalidArgument, "drawIndexedPrimitive without an index buffer");
            return Result::InvalidCall;
        }
        if (!indicesOk(primitive, baseVertex, startIndex, primitiveCount))
            return Result::InvalidCall;
        DrawRecord record = snapshot(DrawRecord::Kind::Indexed, primitive, primitiveCount);
        record.baseVertex = baseVertex;
        record.minIndex = minIndex;
        record.vertexCount = vertexCount;
        record.startIndex = startIndex;
        m_recorder.addDraw(std::move(record));
        if (m_rasteriser)
            m_rasteriser->draw(*this, DrawCall{DrawCall::Kind::Indexed, primitive, primitiveCount,
                                               uint32_t(vertexCountOf(primitive, primitiveCount)), 0, baseVertex,
                                               startIndex, nullptr, 0});
        return Result::Ok;
    }

    // Draws from the caller's memory, with no vertex buffer bound for it. drawAllowed still
    // applies in full, so a locked buffer on another stream refuses this draw too.
    Result drawPrimitiveUP(Primitive primitive, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override
    {
        if (!drawAllowed("drawPrimitiveUP", primitive))
            return Result::InvalidCall;
        if (!vertices || stride == 0) {
            m_tracker.report(Violation::InvalidArgument, "drawPrimitiveUP without vertices");
            return Result::InvalidCall;
        }
        DrawRecord record = snapshot(DrawRecord::Kind::UserPointer, primitive, primitiveCount);
        const uint64_t count = vertexCountOf(primitive, primitiveCount);
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        // The vertices are copied because the caller may reuse its memory as soon as the call
        // returns, while the record stays. A list of 2 triangles with a stride of 20 copies 6 * 20
        // = 120 bytes.
        record.vertices.assign(bytes, bytes + count * stride);
        record.vertexStride = stride;
        m_recorder.addDraw(std::move(record));
        if (m_rasteriser)
            m_rasteriser->draw(*this, DrawCall{DrawCall::Kind::UserPointer, primitive, primitiveCount, uint32_t(count),
                                               0, 0, 0, vertices, stride});
        // As the device does: the stream 0 binding is gone afterwards.
        hold(m_streams[0].buffer, static_cast<VertexBuffer*>(nullptr));
        // hold has already given up the reference to the buffer, so clearing the whole binding
        // loses none. Offset and stride go too; a later draw from stream 0 needs a new
        // setStreamSource.
        m_streams[0] = {};
        return Result::Ok;
    }

    // m_inScene is what drawAllowed tests before a draw. Scenes do not nest, so a second call is
    // refused and the first scene stays open.
    Result beginScene() override
    {
        if (m_inScene) {
            m_tracker.report(Violation::NestedScene, "beginScene inside a scene");
            return Result::InvalidCall;
        }
        m_inScene = true;
        return Result::Ok;
    }

    // Closes the scene; draws are refused again until the next beginScene. A call without an open
    // scene changes nothing.
    Result endScene() override
    {
        if (!m_inScene) {
            m_tracker.report(Violation::EndSceneWithoutBegin, "endScene without beginScene");
            return Result::InvalidCall;
        }
        m_inScene = false;
        return Result::Ok;
    }

    // Clears the area of the viewport in the colour targets and the depth surface, in memory first
    // and then through the rasteriser. No open scene is needed. Asking for depth or stencil
    // without a depth surface refuses the whole call, so the colour is not cleared either and no
    // record is made.
    Result clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        if ((flags & (kClearDepth | kClearStencil)) != 0 && !m_depth) {
            m_tracker.report(Violation::InvalidArgument, "clear of depth or stencil without a depth surface");
            return Result::InvalidCall;
        }
        const Viewport& v = m_viewport;
        ClearRecord record{flags, colour, depth, stencil, {}, m_depth, v};
        for (uint32_t i = 0; i < kTargetCount; ++i)
            record.targets[i] = m_targets[i];
        m_recorder.addClear(record);
        if (flags & kClearTarget) {
            for (Surface* target : m_targets) {
                // An empty target slot or a surface without pixels in memory is passed over here.
                // The rasteriser still gets the clear below.
                if (!target || !target->pixels())
                    continue;
                uint8_t encoded[16];
                const Format format = target->desc().format;
                // A format encodeColour cannot write leaves this target's memory as it is, and the
                // loop goes on with the next target.
                if (!encodeColour(format, colour, encoded))
                    continue;
                bool written[16];
                // The mask is read from the current render state: with ColourWriteEnable at 7 the
                // clear keeps the alpha of A8R8G8B8 pixels.
                channelBytes(format, getRenderState(RenderState::ColourWriteEnable), written);
                fillRect(target, v, encoded, written, formatBytes(format));
            }
        }
        if ((flags & (kClearDepth | kClearStencil)) && m_depth->pixels()) {
            const uint32_t bytes = formatBytes(m_depth->desc().format);
            // setViewport tests the viewport against target 0 only, so a smaller depth surface
            // needs this limit: a viewport 1280 wide on a surface 1024 wide stops at 1024. The sum
            // cannot wrap, as setViewport has already bounded it.
            const uint32_t right = std::min(v.x + v.width, m_depth->desc().width);
            const uint32_t bottom = std::min(v.y + v.height, m_depth->desc().height);
            // Depth and stencil both written: every row is the first one.
            const bool whole = (flags & (kClearDepth | kClearStencil)) == (kClearDepth | kClearStencil);
            for (uint32_t y = v.y; y < bottom; ++y) {
                uint8_t* row = m_depth->pixels() + size_t(y) * m_depth->pitch() + size_t(v.x) * bytes;
                // The first row is written pixel by pixel and serves as the pattern for the
                // others. right > v.x matters when the viewport begins beyond the depth surface:
                // the unsigned difference would wrap to a huge length for memcpy.
                if (whole && y > v.y && right > v.x) {
                    memcpy(row, m_depth->pixels() + size_t(v.y) * m_depth->pitch() + size_t(v.x) * bytes,
                           size_t(right - v.x) * bytes);
                    continue;
                }
                // Used for the first row, and for each row when only depth or only stencil is
                // cleared, because then every pixel keeps a part of its own old value.
                for (uint32_t x = v.x; x < right; ++x)
                    putDepth(row + size_t(x - v.x) * bytes, m_depth->desc().format, depth, stencil, flags);
            }
        }
        if (m_rasteriser)
            m_rasteriser->clear(*this, flags, colour, depth, stencil);
        return Result::Ok;
    }

    // Refuses a viewport that leaves target 0. Other calls build on this: clear and fillRect add x
    // and width in 32 bits and rely on the sum being within the target.
    Result setViewport(const Viewport& viewport) override
    {
        // Target 0 can be read without a null test: setRenderTarget refuses null for index 0, and
        // reset binds the back buffer again on each way out after it has dropped the bindings.
        const SurfaceDesc& t = m_targets[0]->desc();
        // Added in 64 bits, since x 0xFFFFFFF0 with width 32 would wrap to 16 and pass in 32 bits.
        if (uint64_t(viewport.x) + viewport.width > t.width || uint64_t(viewport.y) + viewport.height > t.height) {
            m_tracker.report(Violation::InvalidArgument, "viewport %u,%u %ux%u outside the %ux%u target",
                             viewport.x, viewport.y, viewport.width, viewport.height, t.width, t.height);
            return Result::InvalidCall;
        }
        m_viewport = viewport;
        return Result::Ok;
    }

    Result getViewport(Viewport* viewport) override
    {
        *viewport = m_viewport;
        return Result::Ok;
    }

    // Only the order of the edges is tested. An empty rectangle passes, and so does one reaching
    // outside the target.
    Result setScissorRect(const Rect& rect) override
    {
        if (rect.left > rect.right || rect.top > rect.bottom) {
            m_tracker.report(Violation::InvalidArgument, "scissor with negative size");
            return Result::InvalidCall;
        }
        m_scissor = rect;
        return Result::Ok;
    }

    // Slot 0 must have a surface; the other slots accept null to switch a target off. The surface
    // needs the render target usage, whichever create call made it.
    Result setRenderTarget(uint32_t index, Surface* surface) override
    {
        if (index >= kTargetCount || (index == 0 && !surface)) {
            m_tracker.report(Violation::InvalidArgument, "setRenderTarget %u with %s", index,
                             surface ? "a surface" : "none");
            return Result::InvalidCall;
        }
        if (!m_tracker.checkAlive(surface, "setRenderTarget"))
            return Result::InvalidCall;
        if (surface && (surface->desc().usage & kUsageRenderTarget) == 0) {
            m_tracker.report(Violation::InvalidArgument, "setRenderTarget %u with a surface that is no target",
                             index);
            return Result::InvalidCall;
        }
        hold(m_targets[index], surface);
        // As in Direct3D 9, a new target 0 sets viewport and scissor to its full size. A program
        // must therefore set its own viewport after this call, not before.
        if (index == 0)
            resetViewportTo(surface);
        return Result::Ok;
    }

    // Hands out a new reference, which the caller must release. If it keeps one on a default-pool
    // target other than the back buffer, reset refuses. An empty slot or an index out of range
    // gives null and NotAvailable.
    Result getRenderTarget(uint32_t index, Surface** out) override
    {
        *out = index < kTargetCount ? m_targets[index] : nullptr;
        if (!*out)
            return Result::NotAvailable;
        (*out)->addRef();
        return Result::Ok;
    }

    // Null unbinds the depth surface, after which clear refuses depth and stencil flags. The
    // viewport does not change, and the surface's size is not compared with the target's.
    Result setDepthStencilSurface(Surface* surface) override
    {
        if (!m_tracker.checkAlive(surface, "setDepthStencilSurface"))
            return Result::InvalidCall;
        if (surface && !isDepthFormat(surface->desc().format)) {
            m_tracker.report(Violation::InvalidArgument, "setDepthStencilSurface with a colour surface");
            return Result::InvalidCall;
        }
        hold(m_depth, surface);
        return Result::Ok;
    }

    // Like getRenderTarget: the caller gets a reference of its own to release, or null with
    // NotAvailable when no depth surface is bound.
    Result getDepthStencilSurface(Surface** out) override
    {
        *out = m_depth;
        if (!m_depth)
            return Result::NotAvailable;
        m_depth->addRef();
        return Result::Ok;
    }

    // Recorded even when the value does not change, so the recorder sees the writes the program
    // makes and not just the changes. Only the state number is checked; the value is stored as it
    // comes.
    Result setRenderState(RenderState state, uint32_t value) override
    {
        if (uint32_t(state) >= uint32_t(RenderState::Count))
            return Result::InvalidCall;
        m_renderStates[uint32_t(state)] = value;
        m_recorder.addState(StateWrite{StateWrite::Kind::Render, 0, uint32_t(state), value});
        return Result::Ok;
    }

    // A state number out of range reads as 0. Many states also default to 0, so the result cannot
    // tell the two apart.
    uint32_t getRenderState(RenderState state) const override
    {
        return uint32_t(state) < uint32_t(RenderState::Count) ? m_renderStates[uint32_t(state)] : 0;
    }

    // The value is stored by slot but recorded under the sampler number the program used, so
    // vertex samplers appear in the records with their original numbers.
    Result setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override
    {
        const int32_t slot = samplerSlot(sampler);
        if (slot < 0 || uint32_t(state) >= uint32_t(SamplerState::Count)) {
            m_tracker.report(Violation::InvalidArgument, "setSamplerState on sampler %u", sampler);
            return Result::InvalidCall;
        }
        m_samplerStates[slot][uint32_t(state)] = value;
        m_recorder.addState(StateWrite{StateWrite::Kind::Sampler, sampler, uint32_t(state), value});
        return Result::Ok;
    }

    uint32_t getSamplerState(uint32_t sampler, SamplerState state) const override
    {
        const int32_t slot = samplerSlot(sampler);
        return slot >= 0 && uint32_t(state) < uint32_t(SamplerState::Count) ? m_samplerStates[slot][uint32_t(state)]
                                                                          : 0;
    }

    // A single mark with no effect on m_markerStack, so unlike beginEvent it does not show in the
    // marker path of later draws.
    void setMarker(uint32_t colour, const char16_t* text) override
    {
        m_recorder.addMarker(MarkerEvent{MarkerEvent::Kind::Set, colour, text ? text : u""});
    }

    // Returns the zero-based depth of the new event: the first gives 0, one nested in it gives 1.
    // The name stays on the stack until endEvent and becomes part of each full draw snapshot made
    // meanwhile.
    int32_t beginEvent(uint32_t colour, const char16_t* text) override
    {
        m_markerStack.emplace_back(text ? text : u"");
        m_recorder.addMarker(MarkerEvent{MarkerEvent::Kind::Begin, colour, m_markerStack.back()});
        return int32_t(m_markerStack.size()) - 1;
    }

    // Returns how many events are still open, so two nested events end with 1 and then 0. Without
    // an open event the result is -1 and nothing is recorded.
    int32_t endEvent() override
    {
        if (m_markerStack.empty()) {
            m_tracker.report(Violation::EndEventWithoutBegin, "endEvent without beginEvent");
            return -1;
        }
        m_markerStack.pop_back();
        m_recorder.addMarker(MarkerEvent{MarkerEvent::Kind::End, 0, u""});
        return int32_t(m_markerStack.size());
    }

    // A window on a display shows the back buffer as drawn.
    void showOnScreen()
    {
        // Does nothing without a window or before the screen has started, so present can call it
        // without a test.
        if (!m_params.window || !plat::win::screenStarted())
            return;
        const Format format = m_backBuffer->desc().format;
        // Only colour formats of four bytes a pixel are passed to the screen; with another format
        // the present goes on and the window is simply not updated.
        if (formatBytes(format) != 4 || isDepthFormat(format) || !m_backBuffer->pixels())
            return;
        // Drawn pixels are with the rasteriser, so they must be copied to the back buffer's memory
        // before that memory is shown. If this fails, the window keeps its former picture.
        if (m_rasteriser && !m_rasteriser->readBack(m_backBuffer))
            return;
        plat::win::screen::present(m_params.window, m_backBuffer->pixels(), int(m_backBuffer->desc().width),
                                   int(m_backBuffer->desc().height), int(m_backBuffer->pitch()));
    }

    // A lost device, or one waiting for its reset, refuses to present, and such calls are not
    // counted. The rasteriser's present comes before showOnScreen reads the back buffer.
    Result present() override
    {
        if (m_lost || m_needsReset)
            return Result::DeviceLost;
        ++m_presentCount;
        m_lastInterval = m_params.interval;
        if (m_rasteriser)
            m_rasteriser->present(*this, m_backBuffer);
        showOnScreen();
        // Tested after the frame is out, so the present that triggers the loss still returns Ok.
        // With a loss set at 3, the third call succeeds and the fourth gives DeviceLost. The count
        // goes on through a reset, so the same loss does not strike again.
        if (m_loseAtPresent != 0 && m_presentCount == m_loseAtPresent) {
            lose(m_lostChecks);
            if (m_reportLoss)
                fprintf(stderr, "gfx loss: lost at present %u\n", m_presentCount);
        }
        return Result::Ok;
    }

    // Steps the device through its loss, one check at a time. With two lost checks, two calls
    // return DeviceLost and the third returns DeviceNotReset, which then stays until a reset
    // succeeds. With 0 the first call already returns DeviceNotReset.
    Result testCooperativeLevel() override
    {
        if (m_lost) {
            if (m_lostChecksLeft > 0) {
                --m_lostChecksLeft;
                return Result::DeviceLost;
            }
            m_lost = false;
            m_needsReset = true;
        }
        return m_needsReset ? Result::DeviceNotReset : Result::Ok;
    }

    // Brings the device back to its starting state with new parameters. The bindings are dropped
    // before the checks, so a refusal after that point still costs the program its bindings; only
    // target 0 is bound again.
    Result reset(const PresentParameters& params) override
    {
        // The program must call testCooperativeLevel until it returns DeviceNotReset, because only
        // that call clears m_lost.
        if (m_lost)
            return Result::DeviceLost;
        // What the device holds for its bindings is its own; what the
        // program still holds in the default pool is what it forgot.
        dropBindings();
        // The back buffer is passed so that it is left out of the list: the device holds it on
        // purpose and replaces it below.
        const std::vector<std::string> live = m_tracker.liveDefaultPoolObjects(m_backBuffer);
        if (!live.empty()) {
            for (const std::string& line : live)
                m_tracker.report(Violation::LiveDefaultPoolAtReset, "reset with %s alive", line.c_str());
            // Needed on this way out as on the later ones: target 0 is empty after dropBindings,
            // and setViewport and the next draw rely on it.
            restoreBackBufferTarget();
            return Result::InvalidCall;
        }
        if (m_failResets) {
            restoreBackBufferTarget();
            return Result::DeviceLost;
        }
        uint32_t width = params.backBufferWidth, height = params.backBufferHeight;
        // Tested while the old back buffer still exists, so a refused size leaves the device with
        // a surface it can bind again.
        if (!resolveBackBufferSize(params.window, &width, &height)) {
            m_tracker.report(Violation::InvalidArgument, "reset with a back buffer of %ux%u", width, height);
            restoreBackBufferTarget();
            return Result::InvalidCall;
        }
        const Format format = backBufferFormatOrDefault(params.backBufferFormat);
        // With equal size and format the old surface stays, and pointers to it stay good.
        // Otherwise the target slot has already let go of it, and releasing the creation reference
        // gives up the device's last hold on it.
        if (width != m_backBuffer->desc().width || height != m_backBuffer->desc().height ||
            format != m_backBuffer->desc().format) {
            m_backBuffer->release();
            m_backBuffer = makeBackBuffer(width, height, format);
        }
        for (uint32_t i = 0; i < uint32_t(RenderState::Count); ++i)
            m_renderStates[i] = defaultRenderState(RenderState(i));
        for (auto& sampler : m_samplerStates)
            for (uint32_t i = 0; i < uint32_t(SamplerState::Count); ++i)
                sampler[i] = defaultSamplerState(SamplerState(i));
        // Must follow the exchange above, so that target 0, viewport and scissor take the new back
        // buffer.
        restoreBackBufferTarget();
        m_params = params;
        // The resolved size replaces the requested one, so presentParameters gives real numbers
        // even where the program passed 0.
        m_params.backBufferWidth = width;
        m_params.backBufferHeight = height;
        m_needsReset = false;
        ++m_resetCount;
        // Comes last, when the new back buffer is bound and the states have their defaults again.
        if (m_rasteriser)
            m_rasteriser->reset(m_backBuffer);
        if (m_reportLoss)
            fprintf(stderr, "gfx loss: reset after present %u\n", m_presentCount);
        return Result::Ok;
    }

    const PresentParameters& presentParameters() const override { return m_params; }

    // Only marks the loss. Bindings and resources stay as they are until reset, and present
    // refuses from now on. Called by present for a scheduled loss and by the test hook for an
    // immediate one.
    void lose(uint32_t lostChecks)
    {
        m_lost = true;
        m_lostChecksLeft = lostChecks;
    }

    Recorder& recorder() override { return m_recorder; }
    Tracker& tracker() override { return m_tracker; }

    // The parameters of the last creation or successful reset, with the back buffer size as
    // resolved. showOnScreen takes the window from here, and present the interval.
    PresentParameters m_params;
    // Only stored, for behaviourFlags to read; no call of the device depends on it. It stays 0
    // unless System::createDevice made the device.
    uint32_t m_behaviour = 0;
    // Counts accepted presents since creation. Reset does not set it back, since scheduled losses
    // are measured against it.
    uint32_t m_presentCount = 0;
    uint32_t m_resetCount = 0;
    PresentInterval m_lastInterval = PresentInterval::Default;
    uint32_t m_loseAtPresent = 0;
    // The number of lost checks a scheduled loss will get. lose copies it to m_lostChecksLeft,
    // which is the one that counts down.
    uint32_t m_lostChecks = 1;
    // A loss the environment asked for is told on stderr, past the program's
    // own log (whose sinks may hold a line back while start-up runs).
    bool m_reportLoss = false;
    uint32_t m_lostChecksLeft = 0;
    // First half of a loss: reset is refused too. testCooperativeLevel turns it into m_needsReset,
    // the half that a successful reset ends.
    bool m_lost = false;
    bool m_needsReset = false;
    bool m_failResets = false;
    bool m_refuseDeclarations = false;
    bool m_checkStreamCapacity = false;
    // Holds the creation reference, separate from the one in target slot 0, so the back buffer
    // survives when the program binds another target.
    Surface* m_backBuffer = nullptr;
    Rasteriser* m_rasteriser = nullptr; // owned; null for the headless device

private:
    // The back buffer is the device's own: the count the device holds is
    // its creation reference, and the target slot takes another.
    Surface* makeBackBuffer(uint32_t width, uint32_t height, Format format)
    {
        return new Surface(
            &m_tracker, SurfaceDesc{format, ResourceType::Surface, kUsageRenderTarget, Pool::Default, width, height, 1},
            nullptr);
    }

    void restoreBackBufferTarget()
    {
        hold(m_targets[0], m_backBuffer);
        resetViewportTo(m_backBuffer);
    }

    using Stream = StreamBinding;

    // The device holds a reference on what is bound, as Direct3D 9 does.
    template <typename T>
    void hold(T*& slot, T* object)
    {
        // Binding the same object again must leave its count alone; a reference added here without
        // one released would keep the object alive for good.
        if (slot == object)
            return;
        // The new object gets its reference before the old one loses its own, so nothing released
        // below can take the new object with it.
        if (object)
            object->addRef();
        // A program may have released the bound object once too often. Its count is then already
        // used up, and the device must not lower it again.
        if (slot && !slot->isReleased())
            slot->release();
        slot = object;
    }

    // Leaves target 0 empty, which the rest of the device does not expect. A caller must bind the
    // back buffer again, as reset does, or be destroying the device, as release is.
    void dropBindings()
    {
        for (Stream& stream : m_streams)
            hold(stream.buffer, static_cast<VertexBuffer*>(nullptr));
        hold(m_indices, static_cast<IndexBuffer*>(nullptr));
        hold(m_declaration, static_cast<VertexDeclaration*>(nullptr));
        hold(m_vertexShader, static_cast<Shader*>(nullptr));
        hold(m_pixelShader, static_cast<Shader*>(nullptr));
        for (Texture*& texture : m_textures)
            hold(texture, static_cast<Texture*>(nullptr));
        for (Surface*& target : m_targets)
            hold(target, static_cast<Surface*>(nullptr));
        hold(m_depth, static_cast<Surface*>(nullptr));
    }

    // Tells whether the caps offer an element type. Types without a case do not depend on a caps
    // bit and are accepted; a new optional type needs its own case, or it would pass on any caps.
    static bool typeOffered(const Caps& caps, DeclType type)
    {
        switch (type) {
        case DeclType::UByte4: return caps.declTypes & kDeclUByte4;
        case DeclType::UByte4N: return caps.declTypes & kDeclUByte4N;
        case DeclType::Short2N: return caps.declTypes & kDeclShort2N;
        case DeclType::Short4N: return caps.declTypes & kDeclShort4N;
        case DeclType::UShort2N: return caps.declTypes & kDeclUShort2N;
        case DeclType::UShort4N: return caps.declTypes & kDeclUShort4N;
        case DeclType::UDec3: return caps.declTypes & kDeclUDec3;
        case DeclType::Dec3N: return caps.declTypes & kDeclDec3N;
        case DeclType::Float16_2: return caps.declTypes & kDeclFloat16_2;
        case DeclType::Float16_4: return caps.declTypes & kDeclFloat16_4;
        default: return true;
        }
    }

    // Makes a shader in three steps: the blob must parse, its kind must match the call, and the
    // rasteriser, if there is one, must accept it. The object is made last, so a refusal leaves
    // nothing to undo.
    Result createShader(Object::Kind kind, const uint8_t* code, uint32_t size, Shader** out)
    {
        *out = nullptr;
        if (!code || size == 0) {
            m_tracker.report(Violation::InvalidArgument, "shader without code");
            return Result::InvalidCall;
        }
        // Malformed bytes come from files: refused, not a broken rule.
        fx::ShaderDesc desc;
        if (!fx::readShaderBlob(code, size, &desc) ||
            (desc.kind == fx::ShaderKind::Vertex) != (kind == Object::Kind::VertexShader))
            return Result::InvalidCall;
        std::string why;
        // Without a rasteriser nothing runs the program, so a well-formed blob is enough. A
        // refusal is printed with its reason, because the caller gets only InvalidCall.
        if (m_rasteriser && !m_rasteriser->acceptShader(code, size, &why)) {
            fprintf(stderr, "gfx: %s program refused: %s\n",
                    kind == Object::Kind::VertexShader ? "vertex" : "pixel", why.c_str());
            return Result::InvalidCall;
        }
        *out = new Shader(&m_tracker, kind, code, size);
        return Result::Ok;
    }

    static Result writeConstants(float* file, uint32_t registers, uint32_t* used, uint32_t first, const float* values,
                                 uint32_t count)
    {
        // Written as a subtraction because first + count could wrap; first < registers, tested
        // before it, keeps the difference positive. With 256 registers, first 250 and count 10
        // compares 10 with 6 and is refused. A refused write changes nothing.
        if (!values || first >= registers || count > registers - first)
            return Result::InvalidCall;
        std::memcpy(file + size_t(first) * 4, values, size_t(count) * 4 * sizeof(float));
        *used = std::max(*used, first + count);
        return Result::Ok;
    }

    // Checks what the three texture kinds have in common and reports a refusal itself, so its
    // caller must not report again. Target and depth usages need the default pool, and a depth
    // usage needs a depth format.
    bool textureArgumentsOk(uint32_t width, uint32_t height, uint32_t usage, Format format, Pool pool)
    {
        const bool target = (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0;
        if (width == 0 || height == 0 || (target && pool != Pool::Default) ||
            ((usage & kUsageDepthStencil) && !isDepthFormat(format)) || format == Format::Unknown) {
            m_tracker.report(Violation::InvalidArgument, "texture %ux%u usage %u format %u refused", width, height,
                             usage, uint32_t(format));
            return false;
        }
        return true;
    }

    void resetViewportTo(const Surface* target)
    {
        // Covers the whole surface with the full depth range 0 to 1. Used whenever target 0
        // changes, so viewport and scissor fit the target at that moment.
        m_viewport = Viewport{0, 0, target->desc().width, target->desc().height, 0.0f, 1.0f};
        m_scissor = Rect{0, 0, int32_t(target->desc().width), int32_t(target->desc().height)};
    }

    // Lists use separate vertices, strips and fans share them: 4 triangles take 12 vertices as a
    // list and 6 as a strip. The count is 64-bit because 2,000,000,000 triangles as a list need
    // 6,000,000,000 vertices, more than 32 bits hold.
    static uint64_t vertexCountOf(Primitive primitive, uint64_t primitives)
    {
        switch (primitive) {
        case Primitive::PointList: return primitives;
        case Primitive::LineList: return primitives * 2;
        case Primitive::LineStrip: return primitives + 1;
        case Primitive::TriangleList: return primitives * 3;
        case Primitive::TriangleStrip:
        case Primitive::TriangleFan: return primitives + 2;
        }
        return 0;
    }

    // The checks common to the three draw calls. After a valid primitive type it goes through all
    // of them instead of stopping at the first, so one bad draw reports everything wrong with it;
    // a single failure refuses the draw.
    bool drawAllowed(const char* call, Primitive primitive)
    {
        bool ok = true;
        // Returns at once, unlike the checks below. The range test works because the valid types
        // are numbered without a gap from PointList to TriangleFan, and it keeps vertexCountOf
        // away from types it does not know.
        if (uint32_t(primitive) < uint32_t(Primitive::PointList) || uint32_t(primitive) > uint32_t(Primitive::TriangleFan)) {
            m_tracker.report(Violation::InvalidArgument, "%s with primitive %u", call, uint32_t(primitive));
            return false;
        }
        if (!m_inScene) {
            m_tracker.report(Violation::DrawOutsideScene, "%s outside beginScene/endScene", call);
            ok = false;
        }
        if (!m_declaration) {
            m_tracker.report(Violation::DrawWithoutDeclaration, "%s without a vertex declaration", call);
            ok = false;
        }
        if (!m_vertexShader || !m_pixelShader) {
            // When both shaders are absent there is one report, and it names the vertex shader.
            m_tracker.report(Violation::DrawWithoutShaders, "%s without a %s shader", call,
                             m_vertexShader ? "pixel" : "vertex");
            ok = false;
        }
        // Looks at every bound stream, whether or not the declaration reads from it, so a buffer
        // left locked on an unused stream refuses the draw as well.
        for (uint32_t i = 0; i < kStreamCount; ++i) {
            if (m_streams[i].buffer && m_streams[i].buffer->isLocked()) {
                m_tracker.report(Violation::LockedWhileDrawn, "%s with stream %u's buffer locked", call, i);
                ok = false;
            }
        }
        if (m_indices && m_indices->isLocked()) {
            m_tracker.report(Violation::LockedWhileDrawn, "%s with the index buffer locked", call);
            ok = false;
        }
        for (uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
            const Texture* texture = m_textures[slot];
            if (!texture)
                continue;
            // Four targets and the depth surface are listed by hand. If kTargetCount grows, the
            // new slots must be added here, or they go unchecked without an error.
            const Surface* targets[kTargetCount + 1] = {m_targets[0], m_targets[1], m_targets[2], m_targets[3],
                                                        m_depth};
            for (const Surface* target : targets) {
                // A surface that belongs to a texture names it as its container, so binding one
                // level as target conflicts with sampling the whole texture, whichever level is
                // read.
                if (target && target->container() == texture) {
                    m_tracker.report(Violation::SampledWhileTarget, "%s samples texture #%u on slot %u while it is "
                                     "a target", call, texture->serial(), slot);
                    ok = false;
                }
            }
        }
        return ok;
    }

    // Checks that an indexed draw stays within its buffers. The first test needs only counts; the
    // second, switched on by checkStreamCapacity, reads the indices themselves.
    // drawIndexedPrimitive has already made sure that m_indices is set.
    bool indicesOk(Primitive primitive, int32_t baseVertex, uint32_t startIndex, uint32_t primitiveCount)
    {
        const uint64_t count = vertexCountOf(primitive, primitiveCount);
        const uint32_t width = m_indices->indexBytes();
        const uint64_t available = m_indices->length() / width;
        // Two triangles as a list need 6 indices: from index 3 they end at 9, so a buffer of 8 is
        // refused. The 64-bit sum cannot wrap. The end printed in the report is exclusive.
        if (uint64_t(startIndex) + count > available) {
            m_tracker.report(Violation::IndexOutsideBuffer,
                             "indices %u..%llu outside the buffer of %llu", startIndex,
                             (unsigned long long)(uint64_t(startIndex) + count), (unsigned long long)available);
            return false;
        }
        if (!m_checkStreamCapacity || !m_declaration)
            return true;
        uint32_t highest = 0;
        const uint8_t* bytes = m_indices->bytes() + size_t(startIndex) * width;
        for (uint64_t i = 0; i < count; ++i) {
            uint32_t index = 0;
            // Copies 2 or 4 bytes into a variable set to 0, so a 16-bit index fills the low half
            // on a little-endian machine and the high half stays 0.
            memcpy(&index, bytes + i * width, width);
            highest = std::max(highest, index);
        }
        // Signed and 64-bit, because the base vertex may be negative: highest index 5 with base -8
        // gives -3, which is refused below.
        const int64_t last = int64_t(highest) + baseVertex;
        for (const VertexElement& element : m_declaration->elements()) {
            const Stream& stream = m_streams[element.stream];
            if (!stream.buffer)
                continue;
            // The end of the last vertex's element in bytes. With offset 0, stride 32, last vertex
            // 10 and a 12-byte element at offset 12, that is 320 + 12 + 12 = 344, so the buffer
            // must have 344 bytes or more.
            const uint64_t end = uint64_t(stream.offset) + uint64_t(last) * stream.stride + element.offset +
                                 declTypeBytes(element.type);
            // last < 0 is tested first because a negative value makes the unsigned product above
            // meaningless. Only the highest index is needed, as the end grows with the index.
            if (last < 0 || end > stream.buffer->length()) {
                m_tracker.report(Violation::IndexOutsideStream, "index %lld reads past stream %u's %u bytes",
                                 (long long)last, element.stream, stream.buffer->length());
                return false;
            }
        }
        return true;
    }

    // Collects the state a draw sees into a record; the caller then adds the fields special to its
    // kind. The state has to be copied now, since the program may change it before anyone reads
    // the record.
    DrawRecord snapshot(DrawRecord::Kind kind, Primitive primitive, uint32_t primitiveCount)
    {
        DrawRecord record{};
        record.kind = kind;
        record.primitive = primitive;
        record.primitiveCount = primitiveCount;
        // In count-only mode the state is left out, which spares copying the constants for each
        // draw.
        if (m_recorder.countOnly())
            return record;
        for (uint32_t i = 0; i < kStreamCount; ++i)
            record.streams[i] = StreamSnapshot{m_streams[i].buffer, m_streams[i].offset, m_streams[i].stride};
        record.indices = m_indices;
        record.declaration = m_declaration;
        record.vertexShader = m_vertexShader;
        record.pixelShader = m_pixelShader;
        for (uint32_t i = 0; i < kSamplerSlots; ++i)
            record.textures[i] = m_textures[i];
        for (uint32_t i = 0; i < kTargetCount; ++i)
            record.targets[i] = m_targets[i];
        record.depth = m_depth;
        // Copies only up to the highest register written so far, four floats each: with registers
        // up to 9 written, 10 * 4 = 40 floats.
        record.vertexConstants.assign(m_vertexConstants, m_vertexConstants + size_t(m_vertexConstantsUsed) * 4);
        record.pixelConstants.assign(m_pixelConstants, m_pixelConstants + size_t(m_pixelConstantsUsed) * 4);
        record.viewport = m_viewport;
        record.scissor = m_scissor;
        // Joins the open events from outermost to innermost, so "frame" with "shadows" inside
        // gives frame/shadows. UTF-16 units outside ASCII become a question mark each, so a
        // character made of two units gives two.
        for (const std::u16string& name : m_markerStack) {
            if (!record.markerPath.empty())
                record.markerPath += '/';
            for (char16_t c : name)
                record.markerPath += c < 0x80 ? char(c) : '?';
        }
        return record;
    }

    // One row is filled, then copied down.
    // Writes the bytes of each pixel the write mask lets through.
    static void fillRect(Surface* target, const Viewport& v, const uint8_t* encoded, const bool* written,
                         uint32_t bytes)
    {
        // Targets other than 0 may be smaller than the viewport, so the area is cut to this
        // surface. The test below then catches a viewport that lies wholly outside it.
        const uint32_t right = std::min(v.x + v.width, target->desc().width);
        const uint32_t bottom = std::min(v.y + v.height, target->desc().height);
        if (right <= v.x || bottom <= v.y)
            return;
        // Rows can be copied only if every byte of a pixel is written. With a partial mask, a
        // copied row would carry the first row's protected bytes into the others.
        const bool whole = std::all_of(written, written + bytes, [](bool w) { return w; });
        const size_t span = size_t(right - v.x) * bytes;
        uint8_t* first = target->pixels() + size_t(v.y) * target->pitch() + size_t(v.x) * bytes;
        for (uint32_t y = v.y; y < bottom; ++y) {
            uint8_t* row = target->pixels() + size_t(y) * target->pitch() + size_t(v.x) * bytes;
            if (whole && y > v.y) {
                memcpy(row, first, span);
                continue;
            }
            for (uint32_t x = v.x; x < right; ++x)
                for (uint32_t i = 0; i < bytes; ++i)
                    if (written[i])
                        row[size_t(x - v.x) * bytes + i] = encoded[i];
        }
    }

    // Starts at 1 for whoever created the device. Atomic, so references may be taken and dropped
    // on different threads.
    std::atomic<uint32_t> m_refs{1};
    Recorder m_recorder;
    // Not owned, and no reference is taken: the system must outlive the device, which asks it for
    // caps, formats and the display mode.
    System* m_system;
    std::vector<std::u16string> m_markerStack;
    // One past the highest vertex register written, not the number of writes. It only grows, so
    // snapshot may include registers in between that were not written.
    uint32_t m_vertexConstantsUsed = 0;
    uint32_t m_pixelConstantsUsed = 0;
    bool m_inScene = false;
};

// An unchecked cast: a device of another class passed here, or to a test hook that uses it, is
// undefined behaviour.
HeadlessDevice* headless(Device* device) { return static_cast<HeadlessDevice*>(device); }

} // namespace

// Passes no rasteriser and nowhere to put a reason, so null, returned for an empty or too large
// back buffer, is all the caller learns.
Device* createHeadlessDevice(System* system, const DeviceDesc& desc)
{
    return createStateDevice(system, desc, nullptr, nullptr);
}

namespace {
// Read by System::createDevice only; createHeadlessDevice ignores it. Atomic, so it may be set on
// one thread while another creates a device. Devices that exist already keep what they have.
std::atomic<MakeRasteriser> g_processRasteriser{nullptr};
} // namespace

void setProcessRasteriser(MakeRasteriser make) { g_processRasteriser.store(make); }
MakeRasteriser processRasteriser() { return g_processRasteriser.load(); }
// Null for a device made without one. The device keeps ownership, so the caller must not delete
// the result or use it after the device's last release.
Rasteriser* rasteriserOf(Device* device) { return headless(device)->m_rasteriser; }

// The one place where a device is built. The size is resolved first, so a bad one costs nothing;
// then come the device, the rasteriser and the parameters. Returns null on failure and gives the
// reason if why is set.
Device* createStateDevice(System* system, const DeviceDesc& desc, MakeRasteriser make, std::string* why)
{
    uint32_t width = desc.backBufferWidth, height = desc.backBufferHeight;
    if (!resolveBackBufferSize(desc.window, &width, &height)) {
        if (why)
            *why = "no back buffer of " + std::to_string(width) + "x" + std::to_string(height);
        return nullptr;
    }
    const Format format = backBufferFormatOrDefault(desc.backBufferFormat);
    HeadlessDevice* device = new HeadlessDevice(system, width, height, format, nullptr);
    if (make) {
        std::string reason;
        // Works on the finished device, since the maker needs its back buffer and its tracker.
        device->m_rasteriser = make(device->m_backBuffer, &device->tracker(), &reason);
        if (!device->m_rasteriser) {
            if (why)
                *why = reason;
            // Drops the only reference, which destroys the half-made device with its back buffer.
            // The rasteriser pointer is null here, and deleting null does nothing.
            device->release();
            return nullptr;
        }
    }
    device->m_params.backBufferWidth = width;
    device->m_params.backBufferHeight = height;
    device->m_params.backBufferFormat = format;
    device->m_params.window = desc.window;
    // Lets a loss be scheduled from outside, without a test hook. "5,2" loses the device at
    // present 5 for two checks; "5" alone keeps one check. Text that does not start with a number
    // is ignored.
    if (const char* text = getenv("TV_GFX_LOSE_AT_FRAME")) {
        unsigned at = 0, checks = 1;
        if (sscanf(text, "%u,%u", &at, &checks) >= 1) {
            device->m_loseAtPresent = at;
            device->m_lostChecks = checks;
            device->m_reportLoss = true;
        }
    }
    return device;
}

// The program's way to a device, using the rasteriser set for the process. Only adapter 0 exists;
// the device type is ignored.
Result System::createDevice(uint32_t adapter, DeviceType, plat::win::Window* window, uint32_t behaviour,
                            PresentParameters* params, Device** out)
{
    *out = nullptr;
    if (m_refuseDevices || adapter != 0 || !params)
        return Result::NotAvailable;
    std::string why;
    Device* device = createStateDevice(
        this, DeviceDesc{window, params->backBufferWidth, params->backBufferHeight, params->backBufferFormat},
        processRasteriser(), &why);
    // A reason given by createStateDevice or the maker becomes NotAvailable; a maker that fails
    // without a reason becomes InvalidCall.
    if (!device)
        return why.empty() ? Result::InvalidCall : Result::NotAvailable;
    HeadlessDevice* made = headless(device);
    const PresentParameters given = *params;
    // Replaces the parameters createStateDevice filled in, so the interval and the other requested
    // fields are kept. That also brings back the requested size, perhaps 0, so the next lines put
    // in the back buffer's real one.
    made->m_params = given;
    made->m_params.backBufferWidth = made->m_backBuffer->desc().width;
    made->m_params.backBufferHeight = made->m_backBuffer->desc().height;
    made->m_params.window = window;
    made->m_behaviour = behaviour;
    // Writes the window back to the caller's struct, so passing the same struct to reset later
    // names the window the device was made for.
    params->window = window;
    *out = device;
    return Result::Ok;
}

namespace testing {

void refuseDeclarations(Device* device, bool refuse) { headless(device)->m_refuseDeclarations = refuse; }
void checkStreamCapacity(Device* device, bool check) { headless(device)->m_checkStreamCapacity = check; }
const uint8_t* bufferBytes(const Buffer* buffer) { return buffer->bytes(); }
Surface* backBuffer(Device* device) { return headless(device)->m_backBuffer; }

// Takes effect through present, which compares for equality: a number the count has already
// reached is not met again.
void scheduleLoss(Device* device, uint32_t atPresent, uint32_t lostChecks)
{
    headless(device)->m_loseAtPresent = atPresent;
    headless(device)->m_lostChecks = lostChecks;
}
// Goes straight to lose, so the scheduled loss and its own number of checks stay as they were.
void loseDevice(Device* device, uint32_t lostChecks) { headless(device)->lose(lostChecks); }
void failResets(Device* device, bool fail) { headless(device)->m_failResets = fail; }
uint32_t presentCount(Device* device) { return headless(device)->m_presentCount; }
PresentInterval lastPresentInterval(Device* device) { return headless(device)->m_lastInterval; }
uint32_t resetCount(Device* device) { return headless(device)->m_resetCount; }
uint32_t behaviourFlags(Device* device) { return headless(device)->m_behaviour; }

// Writes a description with only its kind set, using the writer that belongs to the reader in
// createShader, so the bytes parse there. The kind must fit the create call that gets the blob.
std::vector<uint8_t> emptyShaderBlob(bool vertex)
{
    fx::ShaderDesc desc;
    desc.kind = vertex ? fx::ShaderKind::Vertex : fx::ShaderKind::Pixel;
    std::vector<uint8_t> blob;
    fx::writeShaderBlob(desc, &blob);
    return blob;
}

} // namespace testing

} // namespace plat::gfx
