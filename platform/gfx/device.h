#pragma once
// The graphics device: one call of ours for each Direct3D 9 call the scene
// library's back end makes, with every Direct3D 9 rule kept inside the
// device. The headless device rasterises nothing: resources are real memory
// (locks, clears and read-back work byte for byte) and draws and state
// writes are recorded (Recorder). A rasterising device can implement the
// same interface; nothing above it needs to change.
#include "platform/gfx/checker.h"
#include "platform/gfx/recorder.h"
#include "platform/gfx/resources.h"
#include "platform/gfx/types.h"

#include <cstdint>

namespace plat::win {
struct Window;
}

namespace plat::gfx {

class Device;

// The adapter: its caps, display mode and format answers, set up by the
// program (or a test) before the device is made.
class System {
public:
    System();
    Result getDeviceCaps(Caps* caps) const;
    Result getAdapterDisplayMode(DisplayMode* mode) const;
    // Ok when the adapter offers the format for the usage and type; the
    // four-character formats answer as configured.
    Result checkDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format check) const;

    void setCaps(const Caps& caps) { m_caps = caps; }
    void setDeclTypes(uint32_t bits) { m_caps.declTypes = bits; }
    void setFormatSupported(Format format, bool supported);
    void setDisplayMode(const DisplayMode& mode) { m_mode = mode; }

    // The device for the window, presenting as the parameters say (a back
    // buffer size of 0 takes the window's client size; the parameters keep
    // the window). NotAvailable when the adapter refuses devices.
    Result createDevice(uint32_t adapter, DeviceType type, plat::win::Window* window, uint32_t behaviour,
                        PresentParameters* params, Device** out);
    // While set, createDevice answers NotAvailable (a card without the
    // driver, for tests).
    void setRefuseDevices(bool refuse) { m_refuseDevices = refuse; }

private:
    Caps m_caps;
    DisplayMode m_mode;
    bool m_nullTarget = true;
    bool m_intz = true;
    bool m_atoc = true;
    bool m_refuseDevices = false;
};

class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t addRef() = 0;
    // At the last release the live objects are reported and everything goes.
    virtual uint32_t release() = 0;

    virtual System* getDirect3D() = 0;
    virtual Result getDisplayMode(DisplayMode* mode) = 0;

    // Resources past 512 MiB answer OutOfMemory, as a card without the
    // memory would, and textures wider or higher than kMaxTextureSide
    // (volumes kMaxVolumeSide in any direction) InvalidCall, as a card's
    // limits would; neither is a rule broken. Textures may be made and
    // released on any thread.
    virtual Result createVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** out) = 0;
    virtual Result createIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** out) = 0;
    // At most kMaxDeclElements elements, the end marker not counted.
    virtual Result createVertexDeclaration(const VertexElement* elements, uint32_t count,
                                           VertexDeclaration** out) = 0;
    // The code is one of our shader blobs (fx/shader_blob.h) of the right
    // kind; anything else is refused with InvalidCall.
    virtual Result createVertexShader(const uint8_t* code, uint32_t size, Shader** out) = 0;
    virtual Result createPixelShader(const uint8_t* code, uint32_t size, Shader** out) = 0;
    virtual Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** out) = 0;
    virtual Result createCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     Texture** out) = 0;
    virtual Result createVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, Texture** out) = 0;
    // A "NULL" target has no storage.
    virtual Result createRenderTarget(uint32_t width, uint32_t height, Format format, Surface** out) = 0;
    virtual Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format, Surface** out) = 0;
    // A plain surface outside any texture: of the system-memory pool (which
    // the CPU locks, Surface::lockRect) or the default pool. Colour formats
    // with storage only.
    virtual Result createOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** out) = 0;

    // Read-back: copies a render target (a target surface or a level of a
    // target texture) into a system-memory plain surface of the same size
    // and format; anything else is InvalidCall and copies nothing.
    virtual Result getRenderTargetData(Surface* renderTarget, Surface* destination) = 0;
    // Scales `sourceRect` of a colour surface (null: all of it) into
    // `destRect` of a render target (null: all of it), both of one format
    // and inside their surfaces. kFilterPoint takes the nearest texel;
    // kFilterLinear blends the four nearest texel centres, clamped at the
    // rectangle's edges (formats of 8- and 10-bit channels and 32-bit
    // floats; half floats answer NotAvailable).
    virtual Result stretchRect(Surface* source, const Rect* sourceRect, Surface* destination, const Rect* destRect,
                               uint32_t filter) = 0;

    virtual Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result setIndices(IndexBuffer* buffer) = 0;
    virtual Result setVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result setVertexShader(Shader* shader) = 0;
    virtual Result setPixelShader(Shader* shader) = 0;
    // Float4 constant registers: the vertex file has kVertexConstantRegisters,
    // the pixel file kPixelConstantRegisters; a write that does not lie
    // wholly inside its file is refused and writes nothing.
    virtual Result setVertexShaderConstantF(uint32_t first, const float* values, uint32_t count) = 0;
    virtual Result setPixelShaderConstantF(uint32_t first, const float* values, uint32_t count) = 0;
    // Four floats per register of the file, as last written (0 initially).
    virtual const float* vertexShaderConstants() const = 0;
    virtual const float* pixelShaderConstants() const = 0;
    // Samplers 0-15 and 257-260.
    virtual Result setTexture(uint32_t sampler, Texture* texture) = 0;

    virtual Result drawPrimitive(Primitive primitive, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result drawIndexedPrimitive(Primitive primitive, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;
    virtual Result drawPrimitiveUP(Primitive primitive, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;

    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    // Fills the bound targets within the viewport (colour as alpha, red,
    // green, blue from the top byte down).
    virtual Result clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    virtual Result setViewport(const Viewport& viewport) = 0;
    virtual Result getViewport(Viewport* viewport) = 0;
    virtual Result setScissorRect(const Rect& rect) = 0;

    // Target 0 set resets the viewport and scissor to the whole target; a
    // null target 0 is an invalid call. Get answers a new reference.
    virtual Result setRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result getRenderTarget(uint32_t index, Surface** out) = 0;
    virtual Result setDepthStencilSurface(Surface* surface) = 0;
    virtual Result getDepthStencilSurface(Surface** out) = 0;

    virtual Result setRenderState(RenderState state, uint32_t value) = 0;
    virtual uint32_t getRenderState(RenderState state) const = 0;
    virtual Result setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
    virtual uint32_t getSamplerState(uint32_t sampler, SamplerState state) const = 0;

    // Performance markers with wide text. endEvent answers the depth left,
    // or -1 without a begin.
    virtual void setMarker(uint32_t colour, const char16_t* text) = 0;
    virtual int32_t beginEvent(uint32_t colour, const char16_t* text) = 0;
    virtual int32_t endEvent() = 0;

    // Shows the back buffer: counts the frame. DeviceLost while the device
    // is lost or waits for its reset (nothing is shown then).
    virtual Result present() = 0;
    // Ok, DeviceLost while lost, DeviceNotReset once it can be reset.
    virtual Result testCooperativeLevel() = 0;
    // Makes a device that waits for its reset usable again, with a new back
    // buffer when the size changes and every state and binding as a new
    // device has them. Refused (InvalidCall, a broken rule) while any
    // default-pool resource other than the back buffer is alive; DeviceLost
    // while still lost.
    virtual Result reset(const PresentParameters& params) = 0;
    // The parameters of the creation or the last successful reset.
    virtual const PresentParameters& presentParameters() const = 0;

    virtual Recorder& recorder() = 0;
    virtual Tracker& tracker() = 0;
};

struct DeviceDesc {
    plat::win::Window* window;
    uint32_t backBufferWidth;  // 0: the window's client size
    uint32_t backBufferHeight;
    Format backBufferFormat;   // Unknown: X8R8G8B8
};

// The headless device for the adapter (null when the back buffer cannot be
// made). The System must outlive it. TV_GFX_LOSE_AT_FRAME=n[,m] loses the
// device at its n-th present; it then reads lost for m checks of
// testCooperativeLevel (default 1) and needs a reset after that. The loss
// and the reset are told on stderr ("gfx loss: ...").
Device* createHeadlessDevice(System* system, const DeviceDesc& desc);

// Render and sampler states as a device starts: as the scene library's
// state caches expect, with depth testing on and a blend factor of 0.
uint32_t defaultRenderState(RenderState state);
uint32_t defaultSamplerState(SamplerState state);

} // namespace plat::gfx
