/*
 * Keeps the render states, program links and render targets of one pass and moves them between
 * memory, a scene file and the renderer. A setter stores a state group, sets its bit in flags and
 * notifies the owning group; load fills the same fields and rebuilds flags from the groups it
 * finds whole, and save writes the groups whose bits are set. Enumerated states are integers in
 * memory and names in files, translated through shared tables. applyTargets and restoreTargets
 * bracket the drawing of a pass and share one static save area, so such brackets must not nest.
 */
#include "engine/scene/shaders/PShaderGroupPass.h"

#include "engine/scene/objects/PFileFormat.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/types/PElementTypes.h"

#include <cstring>

namespace {

// SHADERGROUPPASS's attributes in declaration order.
enum PassAttribute : int32_t {
    // The values are positions in the declared attribute list, so inserting or moving an entry
    // shifts what load and save address. Runs are also walked by offset: kPassBlendSourceColor + 3
    // is the destination alpha factor.
    kPassVertexProgram,
    kPassFragmentProgram,
    kPassBlendEnable,
    kPassBlendSource,
    kPassBlendDest,
    kPassBlendSourceColor,
    kPassBlendDestColor,
    kPassBlendSourceAlpha,
    kPassBlendDestAlpha,
    kPassBlendEquationColor,
    kPassBlendEquationAlpha,
    kPassAlphaTestEnable,
    kPassAlphaTestFunc,
    kPassAlphaTestRef,
    kPassAlphaToDitherEnable,
    kPassAlphaToDitherLevel,
    kPassDepthTestEnable,
    kPassDepthTestFunc,
    kPassDepthMaskEnable,
    kPassCullFaceType,
    kPassPolyFillType,
    kPassPolyOffsetEnable,
    kPassPolyOffsetFactor,
    kPassPolyOffsetUnits,
    kPassColorMaskRed, // then green, blue, alpha
    // Given outright because kPassColorMaskRed is 24 and the other three channels take 25 to 27.
    // The stencil sides then span 29 to 35 and 36 to 42.
    kPassStencilMode = 28,
    kPassStencilFront = 29, // seven each: func, ref, mask, failOp, zFailOp, zPassOp, stencilMask
    kPassStencilBack = 36,
    kPassPointSize = 43,
    kPassPointTexCoordMask,
    kPassRenderTargetMask,
    kPassClearMask,
    kPassNormalizeEnable,
    kPassLineWidth,
    kPassConfigMask,
};

// A name's position in names is its integer value; count must equal the array's length, as both
// lookups use it as their bound.
struct PassEnumTable {
    const char* const* names;
    int32_t count;
    int32_t defaultValue;
};

// The order must agree with PBlendFactor: SRC_ALPHA sits at 6 and ONE_MINUS_SRC_ALPHA at 7. The
// compare, equation and stencil tables are tied to their header enums in the same way.
constexpr const char* kBlendFactorNames[] = {
    "ZERO",      "ONE",           "SRC_COLOR",      "ONE_MINUS_SRC_COLOR",      "DST_COLOR",
    "ONE_MINUS_DST_COLOR", "SRC_ALPHA", "ONE_MINUS_SRC_ALPHA", "DST_ALPHA", "ONE_MINUS_DST_ALPHA",
    "CONSTANT_COLOR", "ONE_MINUS_CONSTANT_COLOR", "CONSTANT_ALPHA", "ONE_MINUS_CONSTANT_ALPHA",
    "SRC_ALPHA_SATURATE",
};
constexpr const char* kCompareNames[] = {"NEVER", "LESS", "LEQUAL", "EQUAL", "GREATER", "NOTEQUAL", "GEQUAL", "ALWAYS"};
constexpr const char* kBlendEquationNames[] = {"ADD", "SUBTRACT", "REVERSE_SUBTRACT", "MIN", "MAX"};
constexpr const char* kCullNames[] = {"NONE", "CCW", "CW"};
constexpr const char* kFillNames[] = {"POINT", "LINE", "SOLID"};
constexpr const char* kStencilOpNames[] = {"KEEP",      "ZERO",      "REPLACE", "INCR_NO_WRAP",
                                           "DECR_NO_WRAP", "INCR_WRAP", "DECR_WRAP", "INVERT"};
constexpr const char* kStencilModeNames[] = {"NONE", "STENCILTEST", "TWOSIDEDSTENCILTEST"};

// ORDER PASS ENUM
constexpr PassEnumTable kPassEnumTables[] = {
    {kBlendFactorNames, 15, 1}, {kCompareNames, 8, 7}, {kBlendEquationNames, 5, 0}, {kCullNames, 3, 0},
    {kFillNames, 3, 2},         {kStencilOpNames, 8, 0}, {kStencilModeNames, 3, 0},
};

uint32_t passAttribute(int32_t index) { return PTypes::SHADERGROUPPASS.attributeId(index); }

// Reads the attributes of one state group; `complete` stays true while every
// one was present.
class PassStateReader {
public:
    explicit PassStateReader(PFileFormat& file) : m_file(file) {}
    // Needed before each group, or a miss in one group would carry over into the next.
    void begin() { complete = true; }
    int32_t integer(int32_t attribute)
    {
        int32_t value = 0;
        // The read stands left of && so that it runs even after an earlier miss; once false,
        // complete stays false until begin().
        complete = m_file.getAttribute(passAttribute(attribute), &value) && complete;
        return value;
    }
    float real(int32_t attribute)
    {
        float value = 0.0f;
        complete = m_file.getAttribute(passAttribute(attribute), &value) && complete;
        return value;
    }
    // An unrecognised name still counts as present and reads as the kind's default. Matching is by
    // case: a compare function "GEQUAL" gives 6, while "gequal" gives the default 7, ALWAYS.
    int32_t enumeration(int32_t attribute, PPassEnum kind)
    {
        const char* text = nullptr;
        complete = m_file.getStringAttribute(passAttribute(attribute), &text) && complete;
        return passEnumValue(kind, text);
    }
    // A state group of one attribute: its field takes the value when present.
    bool one(int32_t attribute, int32_t& field)
    {
        begin();
        const int32_t value = integer(attribute);
        // The comma expression assigns the field after a successful read and yields true; a
        // missing attribute leaves the field as it was.
        return complete && ((field = value), true);
    }
    bool one(int32_t attribute, float& field)
    {
        begin();
        const float value = real(attribute);
        return complete && ((field = value), true);
    }
    bool one(int32_t attribute, PPassEnum kind, int32_t& field)
    {
        begin();
        const int32_t value = enumeration(attribute, kind);
        return complete && ((field = value), true);
    }
    // Probes without touching complete, so load can choose between two forms of the blend group
    // while reading it.
    bool has(int32_t attribute)
    {
        const char* text = nullptr;
        return m_file.getStringAttribute(passAttribute(attribute), &text);
    }

    bool complete = true;

private:
    PFileFormat& m_file;
};

// Reads seven consecutive attributes into a local, so a partial side changes nothing. It restarts
// complete and so discards the caller's earlier result; load therefore tests the stencil mode
// before calling.
bool readStencilSide(PassStateReader& read, int32_t first, PStencilSide& side)
{
    read.begin();
    PStencilSide s;
    s.func = read.enumeration(first, PPassEnum::kCompareFunction);
    s.ref = read.integer(first + 1);
    s.mask = read.integer(first + 2);
    s.failOp = read.enumeration(first + 3, PPassEnum::kStencilOperation);
    s.zFailOp = read.enumeration(first + 4, PPassEnum::kStencilOperation);
    s.zPassOp = read.enumeration(first + 5, PPassEnum::kStencilOperation);
    s.stencilMask = read.integer(first + 6);
    if (read.complete)
        side = s;
    return read.complete;
}

// Writes attributes until the first failure.
class PassWriter {
public:
    explicit PassWriter(PFileFormat& file) : m_file(file) {}
    // result keeps the first error and turns later calls into no-ops, so save can issue its writes
    // in a row and test once at the end.
    void integer(int32_t attribute, int32_t value)
    {
        if (result == kPOk)
            result = m_file.writeAttribute(passAttribute(attribute), kPValueInt, &value);
    }
    void real(int32_t attribute, float value)
    {
        if (result == kPOk)
            result = m_file.writeAttribute(passAttribute(attribute), kPValueFloat, &value);
    }
    void enumeration(int32_t attribute, PPassEnum kind, int32_t value)
    {
        // A value outside the table goes out as "UNKNOWN", which reads back as the kind's default
        // and not as the same number.
        if (result == kPOk)
            result = m_file.writeAttribute(passAttribute(attribute), kPValueString, passEnumName(kind, value));
    }
    void link(int32_t attribute, PShaderProgram* const* field)
    {
        PTypedLink<PShaderProgram> holder(const_cast<PShaderProgram**>(field));
        const char* pending = nullptr;
        // A null field is still written when linkText answers kPOk for it; otherwise the attribute
        // is left out, which load accepts.
        if (result == kPOk && (*field || linkText(holder, &pending) == kPOk))
            result = m_file.writeLinkAttribute(passAttribute(attribute), kPValueLink, holder);
    }
    // The offsets must match those in readStencilSide, as the two share the layout by position
    // alone.
    void stencilSide(int32_t first, const PStencilSide& side)
    {
        enumeration(first, PPassEnum::kCompareFunction, side.func);
        integer(first + 1, side.ref);
        integer(first + 2, side.mask);
        enumeration(first + 3, PPassEnum::kStencilOperation, side.failOp);
        enumeration(first + 4, PPassEnum::kStencilOperation, side.zFailOp);
        enumeration(first + 5, PPassEnum::kStencilOperation, side.zPassOp);
        integer(first + 6, side.stencilMask);
    }

    PResult result = kPOk;

private:
    PFileFormat& m_file;
};

// The targets a pass replaced, kept from applyTargets to restoreTargets:
// passes begin and end on the rendering thread, one at a time.
PBoundTarget s_savedPassTargets[PShaderGroupPass::kTargetCount];

} // namespace

// kind indexes the tables without a range check, so PPassEnum and kPassEnumTables must stay in the
// same order. A null name, as a missing attribute leaves it, takes the default too.
int32_t passEnumValue(PPassEnum kind, const char* name)
{
    const PassEnumTable& table = kPassEnumTables[int32_t(kind)];
    if (name)
        for (int32_t i = 0; i < table.count; ++i)
            if (std::strcmp(table.names[i], name) == 0)
                return i;
    return table.defaultValue;
}

const char* passEnumName(PPassEnum kind, int32_t value)
{
    const PassEnumTable& table = kPassEnumTables[int32_t(kind)];
    return value >= 0 && value < table.count ? table.names[value] : "UNKNOWN";
}

// Common tail of the setters. A bit of 0 reports a change without marking a state group, which the
// clear functions and program setters rely on; a pass without a group has nobody to notify.
PResult PShaderGroupPass::changed(uint32_t bit)
{
    flags |= bit;
    if (group)
        group->noteChange();
    return kPOk;
}

// One pair serves both channels: setBlend(1, 6, 7) stores 6 and 7 as the colour factors and again
// as the alpha factors.
PResult PShaderGroupPass::setBlend(int32_t enable, int32_t source, int32_t destination)
{
    return setBlendSeparate(enable, source, destination, source, destination);
}

PResult PShaderGroupPass::setBlendSeparate(int32_t enable, int32_t sourceColor, int32_t destinationColor,
                                           int32_t sourceAlpha, int32_t destinationAlpha)
{
    blendEnable = enable;
    blendSourceColor = sourceColor;
    blendDestColor = destinationColor;
    blendSourceAlpha = sourceAlpha;
    blendDestAlpha = destinationAlpha;
    return changed(kBlend);
}

// load replaces flags with bits that never include kBlendColor, so this state has to be set again
// after a load.
PResult PShaderGroupPass::setBlendColor(float red, float green, float blue, float alpha)
{
    blendColor[0] = red;
    blendColor[1] = green;
    blendColor[2] = blue;
    blendColor[3] = alpha;
    return changed(kBlendColor);
}

PResult PShaderGroupPass::setAlphaTest(int32_t enable, int32_t function, float reference)
{
    alphaTestEnable = enable;
    alphaTestFunc = function;
    alphaTestRef = reference;
    return changed(kAlphaTest);
}

PResult PShaderGroupPass::setBlendEquation(int32_t colour, int32_t alpha)
{
    blendEquationColor = colour;
    blendEquationAlpha = alpha;
    return changed(kBlendEquation);
}

PResult PShaderGroupPass::setDepthTest(int32_t enable, int32_t function)
{
    depthTestEnable = enable;
    depthTestFunc = function;
    return changed(kDepthTest);
}

PResult PShaderGroupPass::setDepthMask(int32_t enable)
{
    depthMaskEnable = enable;
    return changed(kDepthMask);
}

PResult PShaderGroupPass::setCullFace(int32_t mode)
{
    cullFaceType = mode;
    return changed(kCullFace);
}

PResult PShaderGroupPass::setColorMask(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    colorMask[0] = red;
    colorMask[1] = green;
    colorMask[2] = blue;
    colorMask[3] = alpha;
    return changed(kColorMask);
}

// Drops the presence bit but keeps the factor fields. changed(0) is still needed, or the group
// would not learn that the pass now sets less.
PResult PShaderGroupPass::clearBlend()
{
    flags &= ~kBlend;
    return changed(0);
}

PResult PShaderGroupPass::clearBlendEquation()
{
    flags &= ~kBlendEquation;
    return changed(0);
}

// The group is the holder of the link, not the pass. Without a group the pointer is stored bare
// and releaseLinks just nulls it, so group must not change while a program is linked.
PResult PShaderGroupPass::linkProgram(PShaderProgram** field, PShaderProgram* program, PCloneContext& linker)
{
    if (!group) {
        *field = program;
        return kPOk;
    }
    PTypedLink<PShaderProgram> link(field);
    return linker.cloneLink(link, group, program);
}

// The change is reported before linking, so the group is notified even when the link fails and its
// error is returned.
PResult PShaderGroupPass::setVertexProgram(PShaderProgram* program, PCloneContext& linker)
{
    changed(0);
    return linkProgram(&vertexProgram, program, linker);
}

PResult PShaderGroupPass::setFragmentProgram(PShaderProgram* program, PCloneContext& linker)
{
    changed(0);
    return linkProgram(&fragmentProgram, program, linker);
}

void PShaderGroupPass::releaseLinks()
{
    if (!group) {
        vertexProgram = fragmentProgram = nullptr;
        return;
    }
    PTypedLink<PShaderProgram> vertex(&vertexProgram);
    cancelLinks(group, vertex);
    PTypedLink<PShaderProgram> fragment(&fragmentProgram);
    cancelLinks(group, fragment);
}

// Copies the fields wholesale, then restores the target's group and makes the two links anew.
// target must be another pass, because its program fields are nulled before this pass's are read.
PResult PShaderGroupPass::cloneInto(PShaderGroupPass& target, PCloneContext& linker) const
{
    PShaderGroup* targetGroup = target.group;
    // Must come before the assignment, which overwrites the fields through which the old links are
    // cancelled.
    target.releaseLinks();
    target = *this;
    target.group = targetGroup;
    // The assignment brought over bare pointers with no link made for the target, so they are
    // dropped before linking.
    target.vertexProgram = nullptr;
    target.fragmentProgram = nullptr;
    PResult result = target.linkProgram(&target.vertexProgram, vertexProgram, linker);
    if (result == kPOk)
        result = target.linkProgram(&target.fragmentProgram, fragmentProgram, linker);
    // Reported even if linking failed, since the state fields have been replaced by then.
    if (targetGroup)
        targetGroup->noteChange();
    return result;
}

// Bits 0 to 3 of renderTargetMask select colour targets and bit 4 the depth target: with 0x11,
// colour 0 and depth are replaced while colours 1 to 3 stay as bound.
void PShaderGroupPass::applyTargets(PRenderInterface& renderer) const
{
    constexpr int32_t depth = kTargetCount - 1;
    for (int32_t i = 0; i < depth; ++i) {
        if (!(renderTargetMask & (1 << i)))
            continue;
        s_savedPassTargets[i] = PBoundTarget{};
        renderer.getRenderTarget(i, &s_savedPassTargets[i]);
        renderer.setRenderTarget(i, targets[i].texture, targets[i].face, targets[i].mip);
    }
    if (renderTargetMask & (1 << depth)) {
        s_savedPassTargets[depth] = PBoundTarget{};
        renderer.getDepthTarget(&s_savedPassTargets[depth]);
        renderer.setDepthTarget(targets[depth].texture, targets[depth].face, targets[depth].mip);
    }
    // Comes after the binding so that the new targets are cleared. With renderTargetMask 0 a
    // nonzero clearMask still clears, acting on whatever is bound already.
    if (clearMask)
        renderer.clear(uint32_t(clearMask));
}

// Relies on renderTargetMask being unchanged since applyTargets: a bit added in between would
// rebind whatever its slot last held, and a bit removed would leave the pass's target bound.
void PShaderGroupPass::restoreTargets(PRenderInterface& renderer) const
{
    constexpr int32_t depth = kTargetCount - 1;
    for (int32_t i = 0; i < depth; ++i) {
        if (renderTargetMask & (1 << i)) {
            const PBoundTarget& saved = s_savedPassTargets[i];
            renderer.setRenderTarget(i, saved.texture, saved.face, saved.level);
        }
    }
    if (renderTargetMask & (1 << depth)) {
        const PBoundTarget& saved = s_savedPassTargets[depth];
        renderer.setDepthTarget(saved.texture, saved.face, saved.level);
    }
}

// Each group is read into locals and reaches the fields once it is whole, so an incomplete group
// keeps its old values but loses its bit. An error can be returned after some fields have changed,
// so a caller must not take the pass as untouched then.
PResult PShaderGroupPass::load(PFileFormat& file)
{
    if (file.currentType() != &PTypes::SHADERGROUPPASS)
        return kPCorrupt;
    const char* text = nullptr;
    PShaderProgram** programs[2] = {&vertexProgram, &fragmentProgram};
    // The two program attributes are adjacent, so i selects both attribute and field. An absent
    // attribute leaves its field alone.
    for (int32_t i = 0; i < 2; ++i) {
        if (!file.getStringAttribute(passAttribute(kPassVertexProgram + i), &text))
            continue;
        // A link request needs a holder, so a pass that names a program must already belong to a
        // group; one naming none can load without.
        if (!group)
            return kPNullPointer;
        PTypedLink<PShaderProgram> link(programs[i]);
        if (const PResult result = requestLink(group, text, link))
            return result;
    }
    PassStateReader read(file);
    uint32_t found = 0;

    read.begin();
    const int32_t enable = read.integer(kPassBlendEnable);
    int32_t factors[4];
    // A file may give one factor pair for both channels or four separate factors, and the pair
    // wins when both halves exist. "ONE" with "ZERO" becomes {1, 0, 1, 0}. save writes the
    // four-factor form.
    if (read.has(kPassBlendSource) && read.has(kPassBlendDest)) {
        factors[0] = factors[2] = read.enumeration(kPassBlendSource, PPassEnum::kBlendFactor);
        factors[1] = factors[3] = read.enumeration(kPassBlendDest, PPassEnum::kBlendFactor);
    } else {
        for (int32_t i = 0; i < 4; ++i)
            factors[i] = read.enumeration(kPassBlendSourceColor + i, PPassEnum::kBlendFactor);
    }
    if (read.complete) {
        blendEnable = enable;
        blendSourceColor = factors[0];
        blendDestColor = factors[1];
        blendSourceAlpha = factors[2];
        blendDestAlpha = factors[3];
        found |= kBlend;
    }

    read.begin();
    const int32_t alphaEnable = read.integer(kPassAlphaTestEnable);
    const int32_t alphaFunc = read.enumeration(kPassAlphaTestFunc, PPassEnum::kCompareFunction);
    const float alphaRef = read.real(kPassAlphaTestRef);
    if (read.complete) {
        alphaTestEnable = alphaEnable;
        alphaTestFunc = alphaFunc;
        alphaTestRef = alphaRef;
        found |= kAlphaTest;
    }

    read.begin();
    const int32_t depthEnable = read.integer(kPassDepthTestEnable);
    const int32_t depthFunc = read.enumeration(kPassDepthTestFunc, PPassEnum::kCompareFunction);
    if (read.complete) {
        depthTestEnable = depthEnable;
        depthTestFunc = depthFunc;
        found |= kDepthTest;
    }

    found |= read.one(kPassDepthMaskEnable, depthMaskEnable) ? kDepthMask : 0;
    found |= read.one(kPassCullFaceType, PPassEnum::kCullMode, cullFaceType) ? kCullFace : 0;
    found |= read.one(kPassPolyFillType, PPassEnum::kFillMode, polyFillType) ? kPolyFill : 0;

    read.begin();
    const int32_t offsetEnable = read.integer(kPassPolyOffsetEnable);
    const float offsetFactor = read.real(kPassPolyOffsetFactor);
    const float offsetUnits = read.real(kPassPolyOffsetUnits);
    if (read.complete) {
        polyOffsetEnable = offsetEnable;
        polyOffsetFactor = offsetFactor;
        polyOffsetUnits = offsetUnits;
        found |= kPolyOffset;
    }

    read.begin();
    int32_t mask[4];
    for (int32_t i = 0; i < 4; ++i)
        mask[i] = read.integer(kPassColorMaskRed + i);
    if (read.complete) {
        // An exact byte copy, because both arrays hold four int32_t; another element type for
        // colorMask would break it.
        std::memcpy(colorMask, mask, sizeof colorMask);
        found |= kColorMask;
    }

    read.begin();
    const int32_t mode = read.enumeration(kPassStencilMode, PPassEnum::kStencilMode);
    if (read.complete) {
        // Working on copies means that a two-sided state with a whole back but an incomplete front
        // changes neither the sides nor the mode.
        PStencilSide front = stencilFront;
        PStencilSide back = stencilBack;
        // Mode NONE asks for no side attributes, so the group counts as found and both sides keep
        // their present values.
        bool sides = true;
        if (mode == kPStencilTwoSided)
            sides = readStencilSide(read, kPassStencilBack, back) && readStencilSide(read, kPassStencilFront, front);
        else if (mode == kPStencilTest)
            sides = readStencilSide(read, kPassStencilFront, front);
        if (sides) {
            stencilMode = mode;
            stencilFront = front;
            stencilBack = back;
            found |= kStencil;
        }
    }

    found |= read.one(kPassPointSize, pointSize) ? kPointSize : 0;
    found |= read.one(kPassPointTexCoordMask, pointTexCoordMask) ? kPointSprite : 0;
    found |= read.one(kPassNormalizeEnable, normalizeEnable) ? kNormalize : 0;
    found |= read.one(kPassLineWidth, lineWidth) ? kLineWidth : 0;

    read.begin();
    const int32_t ditherEnable = read.integer(kPassAlphaToDitherEnable);
    const int32_t ditherLevel = read.integer(kPassAlphaToDitherLevel);
    if (read.complete) {
        alphaToDitherEnable = ditherEnable;
        alphaToDitherLevel = ditherLevel;
        found |= kAlphaToDither;
    }

    read.begin();
    const int32_t equationColor = read.enumeration(kPassBlendEquationColor, PPassEnum::kBlendEquation);
    const int32_t equationAlpha = read.enumeration(kPassBlendEquationAlpha, PPassEnum::kBlendEquation);
    if (read.complete) {
        blendEquationColor = equationColor;
        blendEquationAlpha = equationAlpha;
        found |= kBlendEquation;
    }

    // Replaces rather than merges: bits set by setters before the load are lost unless the file
    // supplies those groups.
    flags = found;
    // The config mask is optional and falls back to 1, unlike the two masks below, whose absence
    // makes the element corrupt.
    int32_t config = 1;
    file.getAttribute(passAttribute(kPassConfigMask), &config);
    passConfigMask = uint32_t(config);
    if (!file.getAttribute(passAttribute(kPassRenderTargetMask), &renderTargetMask) ||
        !file.getAttribute(passAttribute(kPassClearMask), &clearMask))
        return kPCorrupt;
    // Render targets in files are not supported.
    if (renderTargetMask & kUnsupportedTargets)
        return kPUnsupported;
    // One notification for the whole load, as the fields were written directly and not through the
    // setters.
    if (group)
        group->noteChange();
    return kPOk;
}

PResult PShaderGroupPass::save(PFileFormat& file) const
{
    // Tested before beginElement, so a refused pass writes nothing. The mask 0x1f covers the four
    // colour bits and the depth bit.
    if (renderTargetMask & kUnsupportedTargets)
        return kPUnsupported;
    PassWriter write(file);
    // Seeds the writer with the outcome of opening the element, so a failure there suppresses the
    // writes below.
    write.result = file.beginElement(&PTypes::SHADERGROUPPASS);
    write.link(kPassVertexProgram, &vertexProgram);
    write.link(kPassFragmentProgram, &fragmentProgram);
    if (flags & kBlend) {
        write.integer(kPassBlendEnable, blendEnable);
        const int32_t factors[4] = {blendSourceColor, blendDestColor, blendSourceAlpha, blendDestAlpha};
        for (int32_t i = 0; i < 4; ++i)
            write.enumeration(kPassBlendSourceColor + i, PPassEnum::kBlendFactor, factors[i]);
    }
    if (flags & kAlphaTest) {
        write.integer(kPassAlphaTestEnable, alphaTestEnable);
        write.enumeration(kPassAlphaTestFunc, PPassEnum::kCompareFunction, alphaTestFunc);
        write.real(kPassAlphaTestRef, alphaTestRef);
    }
    if (flags & kDepthTest) {
        write.integer(kPassDepthTestEnable, depthTestEnable);
        write.enumeration(kPassDepthTestFunc, PPassEnum::kCompareFunction, depthTestFunc);
    }
    if (flags & kDepthMask)
        write.integer(kPassDepthMaskEnable, depthMaskEnable);
    if (flags & kCullFace)
        write.enumeration(kPassCullFaceType, PPassEnum::kCullMode, cullFaceType);
    if (flags & kPolyFill)
        write.enumeration(kPassPolyFillType, PPassEnum::kFillMode, polyFillType);
    if (flags & kPolyOffset) {
        write.integer(kPassPolyOffsetEnable, polyOffsetEnable);
        write.real(kPassPolyOffsetFactor, polyOffsetFactor);
        write.real(kPassPolyOffsetUnits, polyOffsetUnits);
    }
    if (flags & kColorMask)
        for (int32_t i = 0; i < 4; ++i)
            write.integer(kPassColorMaskRed + i, colorMask[i]);
    if (flags & kStencil) {
        write.enumeration(kPassStencilMode, PPassEnum::kStencilMode, stencilMode);
        // Writes the sides that load will ask for: both for two-sided, the front alone for the
        // plain test, neither for NONE.
        if (stencilMode == kPStencilTwoSided)
            write.stencilSide(kPassStencilBack, stencilBack);
        if (stencilMode == kPStencilTest || stencilMode == kPStencilTwoSided)
            write.stencilSide(kPassStencilFront, stencilFront);
    }
    if (flags & kPointSize)
        write.real(kPassPointSize, pointSize);
    if (flags & kPointSprite)
        write.integer(kPassPointTexCoordMask, pointTexCoordMask);
    if (flags & kNormalize)
        write.integer(kPassNormalizeEnable, normalizeEnable);
    if (flags & kLineWidth)
        write.real(kPassLineWidth, lineWidth);
    if (flags & kAlphaToDither) {
        write.integer(kPassAlphaToDitherEnable, alphaToDitherEnable);
        write.integer(kPassAlphaToDitherLevel, alphaToDitherLevel);
    }
    if (flags & kBlendEquation) {
        write.enumeration(kPassBlendEquationColor, PPassEnum::kBlendEquation, blendEquationColor);
        write.enumeration(kPassBlendEquationAlpha, PPassEnum::kBlendEquation, blendEquationAlpha);
    }
    // These three go out whatever flags holds, because load demands the target and clear masks.
    // load casts the config mask back to unsigned.
    write.integer(kPassConfigMask, int32_t(passConfigMask));
    write.integer(kPassRenderTargetMask, renderTargetMask);
    write.integer(kPassClearMask, clearMask);
    return write.result == kPOk ? file.closeElement() : write.result;
}
