#pragma once
// The graphics layer's vocabulary: results, formats, pools, usages, lock
// flags, primitives, vertex element types and the render and sampler states
// the scene library's back end writes. The names are ours; where a value
// has a meaning callers rely on (the cull modes 1-3, the element type 17
// that marks an unusable element) it is that value.
#include <cstddef>
#include <cstdint>

namespace plat::gfx {

enum class Result : int32_t {
    Ok = 0,
    InvalidCall,   // a call that breaks the device's rules
    NotAvailable,  // a format or feature the device does not offer
    OutOfMemory,
    DeviceLost,
    DeviceNotReset,
};
const char* resultName(Result result);

enum class Format : uint32_t {
    Unknown = 0,
    X8R8G8B8,
    A8R8G8B8,
    A2R10G10B10,
    A16B16G16R16F,
    A32B32G32R32F,
    A8,
    D24S8,
    D24X8,
    D32,
    D16,
    Index16,
    Index32,
    FourccNull, // "NULL": a render target without storage
    FourccIntz, // "INTZ": a readable depth texture
    FourccAtoc, // "ATOC": the alpha-to-coverage switch
    Dxt1,       // 4 x 4 blocks of 8 bytes
    Dxt3,       // 4 x 4 blocks of 16 bytes
    Dxt5,
};
// Bytes per pixel (0 for formats without storage and for block formats,
// whose sizes levelBytes and rowPitch give).
uint32_t formatBytes(Format format);
bool isDepthFormat(Format format);
bool isBlockFormat(Format format);
// Bytes of one row of a level `width` texels wide (of 4-texel blocks for
// block formats), and of a whole width x height level.
uint32_t rowPitch(Format format, uint32_t width);
uint64_t levelBytes(Format format, uint32_t width, uint32_t height);
// The largest texture side a device makes; volumes are smaller.
constexpr uint32_t kMaxTextureSide = 8192;
constexpr uint32_t kMaxVolumeSide = 512;

enum class Pool : uint8_t { Default, Managed, SystemMemory };

// Usage bits.
constexpr uint32_t kUsageDynamic = 0x1;
constexpr uint32_t kUsageWriteOnly = 0x2;
constexpr uint32_t kUsageRenderTarget = 0x4;
constexpr uint32_t kUsageDepthStencil = 0x8;
constexpr uint32_t kUsageAutoGenMipMap = 0x10; // lower levels follow level 0 at each unlock

// Lock flags.
constexpr uint32_t kLockReadOnly = 0x1;
constexpr uint32_t kLockNoOverwrite = 0x2;
constexpr uint32_t kLockDiscard = 0x4;
constexpr uint32_t kLockNoDirtyUpdate = 0x8;

// Clear flags.
constexpr uint32_t kClearTarget = 0x1;
constexpr uint32_t kClearDepth = 0x2;
constexpr uint32_t kClearStencil = 0x4;

enum class Primitive : uint32_t { PointList = 1, LineList, LineStrip, TriangleList, TriangleStrip, TriangleFan };

enum class ResourceType : uint8_t { Surface, Texture, CubeTexture, VertexBuffer, IndexBuffer, VolumeTexture };

// Vertex element types; Unused (17) makes a declaration fail.
enum class DeclType : uint8_t {
    Float1 = 0,
    Float2,
    Float3,
    Float4,
    Colour,
    UByte4,
    Short2,
    Short4,
    UByte4N,
    Short2N,
    Short4N,
    UShort2N,
    UShort4N,
    UDec3,
    Dec3N,
    Float16_2,
    Float16_4,
    Unused = 17,
};
// Bytes an element of the type reads (0 for Unused).
uint32_t declTypeBytes(DeclType type);
// Caps bits of the optional element types.
constexpr uint32_t kDeclUByte4 = 0x1;
constexpr uint32_t kDeclUByte4N = 0x2;
constexpr uint32_t kDeclShort2N = 0x4;
constexpr uint32_t kDeclShort4N = 0x8;
constexpr uint32_t kDeclUShort2N = 0x10;
constexpr uint32_t kDeclUShort4N = 0x20;
constexpr uint32_t kDeclUDec3 = 0x40;
constexpr uint32_t kDeclDec3N = 0x80;
constexpr uint32_t kDeclFloat16_2 = 0x100;
constexpr uint32_t kDeclFloat16_4 = 0x200;
constexpr uint32_t kDeclAll = 0x3FF;

enum class DeclUsage : uint8_t {
    Position = 0,
    BlendWeight,
    BlendIndices,
    Normal,
    PointSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Colour,
    Fog,
    Depth,
    Sample,
};

// One element of a declaration, without the end marker.
struct VertexElement {
    uint16_t stream;
    uint16_t offset;
    DeclType type;
    uint8_t method;
    DeclUsage usage;
    uint8_t usageIndex;
};
constexpr uint32_t kMaxDeclElements = 7;
constexpr uint32_t kStreamCount = 16;
constexpr uint32_t kVertexConstantRegisters = 256;
constexpr uint32_t kPixelConstantRegisters = 224;
constexpr uint32_t kPixelSamplers = 16;
constexpr uint32_t kVertexSamplerBase = 257; // vertex samplers 257-260
constexpr uint32_t kVertexSamplers = 4;
constexpr uint32_t kTargetCount = 4;

enum class RenderState : uint32_t {
    AlphaBlendEnable,
    SrcBlend,
    DestBlend,
    SeparateAlphaBlendEnable,
    SrcBlendAlpha,
    DestBlendAlpha,
    BlendFactor,
    BlendOp,
    BlendOpAlpha,
    AlphaTestEnable,
    AlphaRef,
    AlphaFunc,
    AdaptiveTessY,
    ZEnable,
    ZFunc,
    ZWriteEnable,
    CullMode,
    FillMode,
    DepthBias,
    SlopeScaleDepthBias,
    ColourWriteEnable,
    PointSize,
    PointSpriteEnable,
    NormalizeNormals,
    StencilEnable,
    TwoSidedStencilMode,
    StencilFunc,
    StencilFail,
    StencilZFail,
    StencilPass,
    CcwStencilFunc,
    CcwStencilFail,
    CcwStencilZFail,
    CcwStencilPass,
    StencilRef,
    StencilMask,
    StencilWriteMask,
    Lighting,
    MultisampleAntialias,
    ScissorTestEnable,
    Count
};
const char* renderStateName(RenderState state);

enum class SamplerState : uint32_t {
    AddressU,
    AddressV,
    AddressW,
    BorderColour,
    MagFilter,
    MinFilter,
    MipFilter,
    MipLodBias,
    MaxMipLevel,
    MaxAnisotropy,
    SrgbTexture,
    Count
};

// Values of the states.
enum Compare : uint32_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
enum Blend : uint32_t {
    kBlendZero = 1, kBlendOne, kBlendSrcColour, kBlendInvSrcColour, kBlendSrcAlpha, kBlendInvSrcAlpha,
    kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColour, kBlendInvDestColour, kBlendSrcAlphaSat,
    kBlendFactor = 14, kBlendInvFactor,
};
enum BlendOp : uint32_t { kBlendOpAdd = 1, kBlendOpSubtract, kBlendOpRevSubtract, kBlendOpMin, kBlendOpMax };
enum Cull : uint32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };
enum Fill : uint32_t { kFillPoint = 1, kFillWireframe, kFillSolid };
enum StencilOp : uint32_t { kStencilKeep = 1, kStencilZero, kStencilReplace, kStencilIncrSat, kStencilDecrSat, kStencilInvert, kStencilIncr, kStencilDecr };
enum Address : uint32_t { kAddressWrap = 1, kAddressMirror, kAddressClamp, kAddressBorder };
enum Filter : uint32_t { kFilterNone = 0, kFilterPoint, kFilterLinear, kFilterAnisotropic };
// The four-character codes the render states and format checks take.
constexpr uint32_t fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct Viewport {
    uint32_t x, y, width, height;
    float minZ, maxZ;
};
struct Rect {
    int32_t left, top, right, bottom;
};
struct DisplayMode {
    uint32_t width, height, refreshRate;
    Format format;
};
// How the device is made (createDevice's behaviour word): the four bits
// whose sum 0x56 a windowed game passes.
constexpr uint32_t kCreateFpuPreserve = 0x02;
constexpr uint32_t kCreateMultithreaded = 0x04;
constexpr uint32_t kCreatePureDevice = 0x10;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;

enum class DeviceType : uint8_t { Hal };
enum class SwapEffect : uint8_t { Discard };
// Default waits for the vertical blank; Immediate does not.
enum class PresentInterval : uint8_t { Default, Immediate };

} // namespace plat::gfx

namespace plat::win {
struct Window;
}

namespace plat::gfx {

// What presentation is to be: the back buffer's size and format, the
// window, and the interval. A device made or reset with these keeps a copy.
struct PresentParameters {
    uint32_t backBufferWidth = 0; // 0: the window's client size
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multisample = 0;
    SwapEffect swapEffect = SwapEffect::Discard;
    plat::win::Window* window = nullptr;
    bool windowed = true;
    bool autoDepthStencil = false;
    uint32_t flags = 0;
    uint32_t refreshRate = 0;
    PresentInterval interval = PresentInterval::Default;
};

struct Caps {
    uint32_t vertexShaderVersion; // major << 8 | minor
    uint32_t pixelShaderVersion;
    uint32_t declTypes;           // kDecl* bits
    uint32_t maxStreams;
};

} // namespace plat::gfx
