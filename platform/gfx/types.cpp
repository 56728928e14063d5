/*
 * Turns results and render states into printable names, and formats and vertex element types into
 * byte sizes. levelBytes builds on rowPitch, which uses formatBytes or, for the Dxt formats, whole
 * blocks. Surfaces size their storage with the first and step through rows with the second, so the
 * two must agree. Nothing here keeps state, and a value outside an enum gets a fallback such as 0
 * or "?".
 */
#include "platform/gfx/types.h"

namespace plat::gfx {

const char* resultName(Result result)
{
    // Without a default label a compiler can warn about an enumerator that has no case; the return
    // after the switch covers values outside the enum.
    switch (result) {
    case Result::Ok: return "Ok";
    case Result::InvalidCall: return "InvalidCall";
    case Result::NotAvailable: return "NotAvailable";
    case Result::OutOfMemory: return "OutOfMemory";
    case Result::DeviceLost: return "DeviceLost";
    case Result::DeviceNotReset: return "DeviceNotReset";
    }
    return "Unknown";
}

uint32_t formatBytes(Format format)
{
    switch (format) {
    case Format::X8R8G8B8:
    case Format::A8R8G8B8:
    case Format::A2R10G10B10:
    case Format::D24S8:
    case Format::D24X8:
    case Format::D32:
    case Format::FourccIntz:
    case Format::Index32: return 4;
    case Format::A16B16G16R16F: return 8;
    case Format::A32B32G32R32F: return 16;
    case Format::A8: return 1;
    case Format::D16:
    case Format::Index16: return 2;
    // 0 means no size per pixel: rowPitch sizes the Dxt formats by block, and the others come to 0
    // bytes in levelBytes.
    case Format::Unknown:
    case Format::FourccNull:
    case Format::FourccAtoc:
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5: return 0;
    }
    return 0;
}

bool isBlockFormat(Format format)
{
    return format == Format::Dxt1 || format == Format::Dxt3 || format == Format::Dxt5;
}

uint32_t rowPitch(Format format, uint32_t width)
{
    // Blocks are 4 pixels wide and a partial one counts whole: width 10 takes 3 blocks, 24 bytes
    // in Dxt1 or 48 in Dxt3 and Dxt5. The pitch then spans a row of blocks, not of pixels.
    if (isBlockFormat(format))
        return ((width + 3) / 4) * (format == Format::Dxt1 ? 8 : 16);
    return width * formatBytes(format);
}

uint64_t levelBytes(Format format, uint32_t width, uint32_t height)
{
    // Rows of blocks round up as well, so a 1 x 1 Dxt1 level still takes 8 bytes.
    const uint64_t rows = isBlockFormat(format) ? (uint64_t(height) + 3) / 4 : height;
    return rows * rowPitch(format, width);
}

bool isDepthFormat(Format format)
{
    return format == Format::D24S8 || format == Format::D24X8 || format == Format::D32 || format == Format::D16 ||
           format == Format::FourccIntz;
}

uint32_t declTypeBytes(DeclType type)
{
    switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::Colour:
    case DeclType::UByte4:
    case DeclType::Short2:
    case DeclType::UByte4N:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::UDec3:
    case DeclType::Dec3N:
    case DeclType::Float16_2: return 4;
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::UShort4N:
    case DeclType::Float16_4: return 8;
    case DeclType::Unused: return 0;
    }
    return 0;
}

const char* renderStateName(RenderState state)
{
    static const char* const names[] = {
        "AlphaBlendEnable", "SrcBlend", "DestBlend", "SeparateAlphaBlendEnable", "SrcBlendAlpha", "DestBlendAlpha",
        "BlendFactor", "BlendOp", "BlendOpAlpha", "AlphaTestEnable", "AlphaRef", "AlphaFunc", "AdaptiveTessY",
        "ZEnable", "ZFunc", "ZWriteEnable", "CullMode", "FillMode", "DepthBias", "SlopeScaleDepthBias",
        "ColourWriteEnable", "PointSize", "PointSpriteEnable", "NormalizeNormals", "StencilEnable",
        "TwoSidedStencilMode", "StencilFunc", "StencilFail", "StencilZFail", "StencilPass", "CcwStencilFunc",
        "CcwStencilFail", "CcwStencilZFail", "CcwStencilPass", "StencilRef", "StencilMask", "StencilWriteMask",
        "Lighting", "MultisampleAntialias", "ScissorTestEnable"};
    // The names are indexed by enum value and must follow its order; this check catches a missing
    // or extra name, but not two swapped ones.
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(RenderState::Count));
    const auto index = uint32_t(state);
    return index < uint32_t(RenderState::Count) ? names[index] : "?";
}

} // namespace plat::gfx
