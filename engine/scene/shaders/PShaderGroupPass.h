#pragma once
// One pass of a shader group (the element SHADERGROUPPASS): its vertex and
// fragment programs, the render states it sets (each state group used only
// when its flag bit is set) and its render targets. Passes are held by
// value in their group's array; every change adds one to the group's change
// count, so that back ends can tell that their state objects are stale.
#include "engine/scene/types/PResult.h"

#include <cstdint>

class PCloneContext;
class PFileFormat;
class PRenderInterface;
class PShaderGroup;
class PShaderProgram;
class PTexture;

// The enumerations of the pass states: names with values, and the value a
// name outside the table reads as.
enum class PPassEnum : int32_t {
    kBlendFactor,
    kCompareFunction,
    kBlendEquation,
    kCullMode,
    kFillMode,
    kStencilOperation,
    kStencilMode,
};
// The value of the name; the kind's default for a name not in its table.
int32_t passEnumValue(PPassEnum kind, const char* name);
// The name of the value; "UNKNOWN" for a value not in the table.
const char* passEnumName(PPassEnum kind, int32_t value);

enum PBlendFactor : int32_t { kPBlendZero = 0, kPBlendOne = 1, kPBlendSrcAlpha = 6, kPBlendOneMinusSrcAlpha = 7 };
// Blend equations as the render interface and passes take them.
enum PBlendEquation : int32_t { kPBlendAdd = 0, kPBlendMin = 3, kPBlendMax = 4 };
enum PCompareFunction : int32_t { kPCompareLess = 1, kPCompareGreater = 4, kPCompareAlways = 7 };
enum PStencilOperation : int32_t { kPStencilKeep = 0, kPStencilReplace = 2 };
enum PStencilMode : int32_t { kPStencilNone = 0, kPStencilTest = 1, kPStencilTwoSided = 2 };

// A colour or depth target of a pass.
struct PShaderRenderTarget {
    PTexture* texture = nullptr;
    int32_t face = 0;
    int32_t mip = 0;
};

// One side of the stencil state.
struct PStencilSide {
    int32_t func = kPCompareAlways;
    int32_t ref = -1;
    int32_t mask = -1;
    int32_t failOp = 0;
    int32_t zFailOp = 0;
    int32_t zPassOp = 0;
    int32_t stencilMask = -1;
};

class PShaderGroupPass {
public:
    // Presence bits of the state groups.
    static constexpr uint32_t kBlend = 0x1;
    static constexpr uint32_t kAlphaTest = 0x2;
    static constexpr uint32_t kDepthTest = 0x4;
    static constexpr uint32_t kDepthMask = 0x8;
    static constexpr uint32_t kCullFace = 0x10;
    static constexpr uint32_t kPolyFill = 0x20;
    static constexpr uint32_t kPolyOffset = 0x40;
    static constexpr uint32_t kColorMask = 0x80;
    static constexpr uint32_t kStencil = 0x100;
    static constexpr uint32_t kPointSize = 0x200;
    static constexpr uint32_t kPointSprite = 0x400;
    static constexpr uint32_t kNormalize = 0x800;
    static constexpr uint32_t kLineWidth = 0x1000;
    static constexpr uint32_t kBlendColor = 0x2000; // set through its setter only: files have no attribute
    static constexpr uint32_t kAlphaToDither = 0x4000;
    static constexpr uint32_t kBlendEquation = 0x8000;
    static constexpr int32_t kTargetCount = 5; // colour targets 0-3, then the depth target
    static constexpr int32_t kUnsupportedTargets = 0x1f;

    // Each setter sets its flag bit, adds one to the group's change count
    // and answers 0.
    PResult setBlend(int32_t enable, int32_t source, int32_t destination);
    PResult setBlendSeparate(int32_t enable, int32_t sourceColor, int32_t destinationColor, int32_t sourceAlpha,
                             int32_t destinationAlpha);
    PResult setBlendColor(float red, float green, float blue, float alpha);
    PResult setAlphaTest(int32_t enable, int32_t function, float reference);
    PResult setBlendEquation(int32_t colour, int32_t alpha);
    PResult setDepthTest(int32_t enable, int32_t function);
    PResult setDepthMask(int32_t enable);
    PResult setCullFace(int32_t mode);
    PResult setColorMask(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    PResult clearBlend();
    PResult clearBlendEquation();
    // The link through the linker, after the change count rises.
    PResult setVertexProgram(PShaderProgram* program, PCloneContext& linker);
    PResult setFragmentProgram(PShaderProgram* program, PCloneContext& linker);

    // Binds the targets of the set bits of renderTargetMask, keeping the
    // current ones in one process-wide save area, then clears by clearMask.
    void applyTargets(PRenderInterface& renderer) const;
    // Rebinds the saved targets of the same bits.
    void restoreTargets(PRenderInterface& renderer) const;

    // Reads the SHADERGROUPPASS element the reader stands on (6 for another
    // element; 24 for render targets); the reader stays on it.
    PResult load(PFileFormat& file);
    PResult save(PFileFormat& file) const;
    // The target's programs linked to this pass's through the linker, every
    // other field copied; the target's group's change count rises.
    PResult cloneInto(PShaderGroupPass& target, PCloneContext& linker) const;
    // Releases both program links (holder: the group).
    void releaseLinks();

    uint32_t passConfigMask = 1;
    uint32_t flags = 0;
    PShaderGroup* group = nullptr;
    PShaderProgram* vertexProgram = nullptr;
    PShaderProgram* fragmentProgram = nullptr;
    PShaderRenderTarget targets[kTargetCount];
    int32_t renderTargetMask = 0;
    int32_t clearMask = 0;

    int32_t blendEnable = 0;
    int32_t blendSourceColor = kPBlendSrcAlpha;
    int32_t blendDestColor = kPBlendOneMinusSrcAlpha;
    int32_t blendSourceAlpha = kPBlendSrcAlpha;
    int32_t blendDestAlpha = kPBlendOneMinusSrcAlpha;
    int32_t alphaTestEnable = 0;
    int32_t alphaTestFunc = kPCompareAlways;
    float alphaTestRef = 0.0f;
    int32_t depthTestEnable = 0;
    int32_t depthTestFunc = kPCompareLess;
    int32_t depthMaskEnable = 1;
    int32_t cullFaceType = 0;
    int32_t polyFillType = 2;
    int32_t polyOffsetEnable = 0;
    float polyOffsetFactor = 0.0f;
    float polyOffsetUnits = 0.0f;
    int32_t colorMask[4] = {1, 1, 1, 1};
    int32_t stencilMode = kPStencilNone;
    PStencilSide stencilFront;
    PStencilSide stencilBack;
    float pointSize = 1.0f;
    int32_t pointTexCoordMask = 0;
    int32_t normalizeEnable = 0;
    float lineWidth = 1.0f;
    float blendColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t alphaToDitherEnable = 0;
    int32_t alphaToDitherLevel = 1;
    int32_t blendEquationColor = 0;
    int32_t blendEquationAlpha = 0;

private:
    PResult changed(uint32_t bit);
    PResult linkProgram(PShaderProgram** field, PShaderProgram* program, PCloneContext& linker);
};
