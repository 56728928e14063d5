// Shader groups and passes: the pass file form state by state, the pass
// setters and the change count, pass arrays, render targets, the group file
// form round trip, platform shaders under a group and the default groups.
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/render/PRenderContext.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShader.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "tests/engine/scene/recording_shader.h"
#include "tests/engine/scene/shader_fixture.h"
#include "tests/support/recording_render_interface.h"

#include <cstring>

namespace {

class ShaderGroups : public ShaderSceneTest {
protected:
    // One group holding one pass with the attributes given.
    PResult loadPass(const std::string& attributes, PShaderGroup** group)
    {
        // A test may call this many times while one library is running, so the number gives every
        // load a database name of its own.
        static int32_t serial = 0;
        const std::string name = "pass" + std::to_string(++serial);
        PDatabase* db = nullptr;
        const PResult result = loadInto(name.c_str(),
                                        "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" "
                                        "parameterStreamCount=\"0\" defaultRenderSortPriority=\"0\" passCount=\"1\" "
                                        "id=\"g\" >\n<SHADERGROUPPASS " +
                                            attributes + " />\n</SHADERGROUP>\n",
                                        &db);
        *group = db ? asShaderGroup(db->findObject("g")) : nullptr;
        return result;
    }
};

// A pass must state both masks or its load fails as corrupt, so tests about other pass states
// append this text.
constexpr const char* kNoTargets = "renderTargetMask=\"0\" clearMask=\"0\"";

// A state such as blend or alpha test counts only when all the attributes it needs are there. If
// one is missing the state is left out, its flag stays clear, and the load still succeeds.
TEST_F(ShaderGroups, PassStateGroupsAreSetOnlyWhenWhole)
{
    struct Row {
        const char* what;
        const char* attributes;
        uint32_t flags;
    };
    // Each row gives the attributes and the exact flags expected, so a state that was switched on
    // by mistake fails as well. Mode NONE is whole by itself, while STENCILTEST also needs its
    // front values.
    const Row rows[] = {
        {"blend without blendDest", "blendEnable=\"1\" blendSource=\"ONE\"", 0},
        {"blend by source and dest", "blendEnable=\"1\" blendSource=\"ZERO\" blendDest=\"DST_COLOR\"",
         PShaderGroupPass::kBlend},
        {"stencil mode NONE", "stencilMode=\"NONE\"", PShaderGroupPass::kStencil},
        {"stencil test without its front", "stencilMode=\"STENCILTEST\" 2SidedStencilFrontFunc=\"LESS\"", 0},
        {"alpha test without its reference", "alphaTestEnable=\"1\" alphaTestFunc=\"LESS\"", 0},
        {"depth test and mask", "depthTestEnable=\"1\" depthTestFunc=\"LEQUAL\" depthMaskEnable=\"0\"",
         PShaderGroupPass::kDepthTest | PShaderGroupPass::kDepthMask},
        {"three of four colour masks", "colorMaskRed=\"0\" colorMaskGreen=\"0\" colorMaskBlue=\"0\"", 0},
    };
    for (const Row& row : rows) {
        PShaderGroup* group = nullptr;
        ASSERT_EQ(loadPass(std::string(row.attributes) + " " + kNoTargets, &group), kPOk) << row.what;
        ASSERT_NE(group, nullptr);
        const PShaderGroupPass& pass = group->getPass(0);
        EXPECT_EQ(pass.flags, row.flags) << row.what;
        // The first row names a blendSource but no blendDest. Checking the factors here shows that
        // such a half-given state is not half applied: the source stays at its default and does
        // not become ONE.
        if (!(pass.flags & PShaderGroupPass::kBlend)) {
            EXPECT_EQ(pass.blendSourceColor, kPBlendSrcAlpha) << row.what << ": default factors kept";
            EXPECT_EQ(pass.blendDestAlpha, kPBlendOneMinusSrcAlpha) << row.what;
        }
    }
    PShaderGroup* group = nullptr;
    // The short form has a single source and a single destination. ZERO must arrive as 0 in the
    // source alpha too, and DST_COLOR as 4 in both the colour and the alpha destination.
    ASSERT_EQ(loadPass(std::string("blendEnable=\"1\" blendSource=\"ZERO\" blendDest=\"DST_COLOR\" ") + kNoTargets,
                       &group),
              kPOk);
    const PShaderGroupPass& pass = group->getPass(0);
    EXPECT_EQ(pass.blendSourceAlpha, 0) << "one factor serves colour and alpha";
    EXPECT_EQ(pass.blendDestColor, 4);
    EXPECT_EQ(pass.blendDestAlpha, 4);
    // NONE sets the stencil flag but brings no values, so the front and back must hold their
    // defaults.
    ASSERT_EQ(loadPass(std::string("stencilMode=\"NONE\" ") + kNoTargets, &group), kPOk);
    EXPECT_EQ(group->getPass(0).stencilFront.ref, -1) << "default stencil values";
    EXPECT_EQ(group->getPass(0).stencilBack.func, kPCompareAlways);
}

TEST_F(ShaderGroups, RenderTargetsAndMissingMasksFailThePass)
{
    PShaderGroup* group = nullptr;
    // Mask 1 has bit 0 set and asks for a render target, which the file form does not support.
    // Mask 32 is binary 100000 and has none of the five low bits, so it loads.
    EXPECT_EQ(loadPass("renderTargetMask=\"1\" clearMask=\"0\"", &group), kPUnsupported);
    EXPECT_EQ(loadPass("renderTargetMask=\"32\" clearMask=\"0\"", &group), kPOk) << "only the five low bits";
    // Leaving out either mask is a different failure from asking for a target: the pass is
    // corrupt, not unsupported.
    EXPECT_EQ(loadPass("clearMask=\"0\"", &group), kPCorrupt);
    EXPECT_EQ(loadPass("renderTargetMask=\"0\"", &group), kPCorrupt);

    PShaderGroup* saved = makeGroup("targets");
    // The mask is written straight into the pass because saving is what must refuse it. The result
    // is passed to saveXml, which would otherwise drop the error.
    saved->getPass(0).renderTargetMask = 1;
    PResult result = kPOk;
    saveXml(m_db, &result);
    EXPECT_EQ(result, kPUnsupported);
}

TEST_F(ShaderGroups, EnumerationsReadUnknownNamesAsDefaultsAndWriteUnknownValues)
{
    EXPECT_EQ(passEnumValue(PPassEnum::kBlendFactor, "SRC_ALPHA_SATURATE"), 14);
    // An unknown name is not an error. Each enumeration falls back to its own default, ONE for
    // blend factors and ALWAYS for compare functions, and a null name is treated the same way.
    EXPECT_EQ(passEnumValue(PPassEnum::kBlendFactor, "bogus"), kPBlendOne);
    EXPECT_EQ(passEnumValue(PPassEnum::kCompareFunction, nullptr), kPCompareAlways);
    EXPECT_EQ(passEnumValue(PPassEnum::kFillMode, "wire"), 2);
    EXPECT_STREQ(passEnumName(PPassEnum::kStencilMode, 2), "TWOSIDEDSTENCILTEST");
    // Values outside the table, above it or below zero, give a fixed text, so the caller never has
    // to handle a null name.
    EXPECT_STREQ(passEnumName(PPassEnum::kCullMode, 3), "UNKNOWN");
    EXPECT_STREQ(passEnumName(PPassEnum::kStencilOperation, -1), "UNKNOWN");

    PShaderGroup* group = makeGroup("unknown");
    // The setter takes 99 without checking it, so a bad value first shows when the group is saved.
    // The save then writes UNKNOWN and carries on.
    group->getPass(0).setBlend(1, 99, kPBlendZero);
    const std::string text = saveXml(m_db);
    EXPECT_NE(text.find("blendSourceColor=\"UNKNOWN\""), std::string::npos) << text;
}

TEST_F(ShaderGroups, EverySetterAddsOneToTheChangeCount)
{
    PShaderGroup* group = makeGroup("setters");
    PShaderGroupPass& pass = group->getPass(0);
    struct Row {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the rows capture nothing.
        void (*set)(PShaderGroupPass&);
        uint32_t flag;
    };
    // All rows work on the same pass, so their order matters. The clearing rows come after those
    // that set blend and the blend equation, which is what the check after the loop relies on. A
    // flag of 0 means that only the change count is tested.
    const Row rows[] = {
        {"blend", [](PShaderGroupPass& p) { p.setBlend(1, 1, 0); }, PShaderGroupPass::kBlend},
        {"blend separate", [](PShaderGroupPass& p) { p.setBlendSeparate(1, 1, 0, 2, 3); }, PShaderGroupPass::kBlend},
        {"blend colour", [](PShaderGroupPass& p) { p.setBlendColor(1, 0, 0, 1); }, PShaderGroupPass::kBlendColor},
        {"alpha test", [](PShaderGroupPass& p) { p.setAlphaTest(1, 4, 0.5f); }, PShaderGroupPass::kAlphaTest},
        {"blend equation", [](PShaderGroupPass& p) { p.setBlendEquation(1, 2); }, PShaderGroupPass::kBlendEquation},
        {"depth test", [](PShaderGroupPass& p) { p.setDepthTest(1, 2); }, PShaderGroupPass::kDepthTest},
        {"depth mask", [](PShaderGroupPass& p) { p.setDepthMask(0); }, PShaderGroupPass::kDepthMask},
        {"cull face", [](PShaderGroupPass& p) { p.setCullFace(1); }, PShaderGroupPass::kCullFace},
        {"colour mask", [](PShaderGroupPass& p) { p.setColorMask(1, 0, 1, 0); }, PShaderGroupPass::kColorMask},
        {"clear blend", [](PShaderGroupPass& p) { p.clearBlend(); }, 0},
        {"clear blend equation", [](PShaderGroupPass& p) { p.clearBlendEquation(); }, 0},
        {"vertex program", [](PShaderGroupPass& p) { p.setVertexProgram(nullptr, plainCloneContext()); }, 0},
        {"fragment program", [](PShaderGroupPass& p) { p.setFragmentProgram(nullptr, plainCloneContext()); }, 0},
    };
    for (const Row& row : rows) {
        const uint32_t before = group->getChangeCount();
        row.set(pass);
        // The count must rise by exactly one. A setter that called another counting setter would
        // add two, and one that skipped null programs would add none.
        EXPECT_EQ(group->getChangeCount(), before + 1) << row.what;
        if (row.flag)
            EXPECT_NE(pass.flags & row.flag, 0u) << row.what;
    }
    EXPECT_EQ(pass.flags & (PShaderGroupPass::kBlend | PShaderGroupPass::kBlendEquation), 0u) << "cleared";
    // Clearing blend leaves the blend colour alone, since that is a state of its own with its own
    // flag.
    EXPECT_EQ(pass.blendColor[0], 1.0f);
}

TEST_F(ShaderGroups, GrowingThePassesKeepsTheOldOnesAndDefaultsTheNew)
{
    // Both old passes get values that differ from the defaults, so a pass that was rebuilt and not
    // carried over would show.
    PShaderGroup* group = makeGroup("grow", 0, 2);
    group->getPass(0).setCullFace(2);
    group->getPass(1).setDepthTest(1, 6);
    group->getPass(1).passConfigMask = 8;
    ASSERT_EQ(group->setPassCount(3), kPOk);
    // The passes are fetched again after the count has changed, and no reference from before is
    // used.
    EXPECT_EQ(group->getPass(0).cullFaceType, 2);
    EXPECT_EQ(group->getPass(1).depthTestFunc, 6);
    EXPECT_EQ(group->getPass(1).passConfigMask, 8u);
    const PShaderGroupPass& fresh = group->getPass(2);
    // A new pass must point back to its group, because the pass setters raise the change count of
    // that group.
    EXPECT_EQ(fresh.group, group);
    EXPECT_EQ(fresh.flags, 0u);
    EXPECT_EQ(fresh.blendSourceColor, kPBlendSrcAlpha);
    EXPECT_EQ(fresh.blendDestColor, kPBlendOneMinusSrcAlpha);
    EXPECT_EQ(fresh.depthTestFunc, kPCompareLess);
    EXPECT_EQ(fresh.depthMaskEnable, 1);
    for (int32_t channel : fresh.colorMask)
        EXPECT_EQ(channel, 1);
    // A fresh pass answers to configuration bit 0 only, until its mask is changed.
    EXPECT_EQ(fresh.passConfigMask, 1u);
    // Zero is a valid count and leaves the group without passes.
    ASSERT_EQ(group->setPassCount(0), kPOk);
    EXPECT_EQ(group->getPassCount(), 0);
}

TEST_F(ShaderGroups, PassTargetsAreBoundAndGivenBack)
{
    PShaderGroup* group = makeGroup("targets");
    PShaderGroupPass& pass = group->getPass(0);
    PTexture colour;
    PTexture depth;
    pass.targets[1].texture = &colour;
    pass.targets[4].texture = &depth;
    // 0x12 is binary 10010, so bits 1 and 4 match the two slots filled above. Slot 1 is bound as a
    // colour target and slot 4 as the depth target.
    pass.renderTargetMask = 0x12;
    pass.clearMask = int32_t(PRenderInterface::kClearDepth);
    tvtest::RecordingRenderInterface renderer;
    pass.applyTargets(renderer);
    // Only the one colour slot in use is asked for its current target, so that it can be put back
    // later. The recorded word is the slot number, 1.
    ASSERT_EQ(renderer.count("getRenderTarget"), 1);
    EXPECT_EQ(renderer.last("getRenderTarget")->word, 1u);
    EXPECT_EQ(renderer.last("setRenderTarget")->object, &colour);
    EXPECT_EQ(renderer.last("setDepthTarget")->object, &depth);
    EXPECT_EQ(renderer.last("clear")->word, PRenderInterface::kClearDepth);
    pass.restoreTargets(renderer);
    // The first call bound the texture and the second puts back what was there before. Nothing had
    // been bound, so both targets return to null.
    EXPECT_EQ(renderer.count("setRenderTarget"), 2);
    EXPECT_EQ(renderer.last("setRenderTarget")->object, nullptr) << "the saved target comes back";
    EXPECT_EQ(renderer.last("setDepthTarget")->object, nullptr);
}

// A group that uses every part of the file form. The counts must agree with the elements: three
// definitions, two saved values, two streams and two passes. The values come in the order 1, 0, so
// they must be matched by parameterID and not by position, and parameter 2 has none. A lodBias of
// 20 and a maxAnisotropy of 3.6 test the limits on reading. Some attribute names begin with a
// digit, which standard XML does not allow, so a strict parser would refuse this text.
const char kRoundTripGroup[] =
    "<SHADERGROUP parameterCount=\"3\" parameterSavedCount=\"2\" parameterStreamCount=\"2\" "
    "defaultRenderSortPriority=\"1073741824\" passCount=\"2\" instancesRequireSorting=\"1\" id=\"group\" >\n"
    "<SHADERINPUTDEFINITION name=\"diffuse\" type=\"TEXTURE2D\" />\n"
    "<SHADERINPUTDEFINITION name=\"tint\" type=\"color\" format=\"float4\" />\n"
    "<SHADERINPUTDEFINITION type=\"nonsense\" />\n"
    "<SHADERINPUT parameterID=\"1\" type=\"color\" format=\"float4\" >0.25 0.5 0.75 1 </SHADERINPUT>\n"
    "<SHADERINPUT parameterID=\"0\" type=\"texture2d\" wrapS=\"2\" wrapT=\"1\" wrapR=\"1\" minFilter=\"5\" "
    "magFilter=\"1\" lodBias=\"20\" maxAnisotropy=\"3.6\" srgb=\"1\" />\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"Vertex\" name=\"position\" />\n"
    "<SHADERSTREAMDEFINITION renderTypeName=\"ST\" name=\"uv\" />\n"
    "<LAYER name=\"roundTripOpaque\" />\n"
    "<LAYER name=\"roundTripShadow\" />\n"
    "<SHADERGROUPPASS blendEnable=\"1\" blendSource=\"SRC_ALPHA\" blendDest=\"ONE\" stencilMode=\"STENCILTEST\" "
    "2SidedStencilFrontFunc=\"EQUAL\" 2SidedStencilFrontRef=\"3\" 2SidedStencilFrontMask=\"255\" "
    "2SidedStencilFrontFailOp=\"ZERO\" 2SidedStencilFrontZFailOp=\"INVERT\" 2SidedStencilFrontZPassOp=\"REPLACE\" "
    "2SidedStencilFrontStencilMask=\"15\" passConfigMask=\"2\" renderTargetMask=\"0\" clearMask=\"0\" />\n"
    "<SHADERGROUPPASS stencilMode=\"TWOSIDEDSTENCILTEST\" 2SidedStencilBackFunc=\"NEVER\" 2SidedStencilBackRef=\"1\" "
    "2SidedStencilBackMask=\"2\" 2SidedStencilBackFailOp=\"INCR_WRAP\" 2SidedStencilBackZFailOp=\"DECR_WRAP\" "
    "2SidedStencilBackZPassOp=\"KEEP\" 2SidedStencilBackStencilMask=\"7\" 2SidedStencilFrontFunc=\"GREATER\" "
    "2SidedStencilFrontRef=\"4\" 2SidedStencilFrontMask=\"5\" 2SidedStencilFrontFailOp=\"KEEP\" "
    "2SidedStencilFrontZFailOp=\"KEEP\" 2SidedStencilFrontZPassOp=\"INCR_NO_WRAP\" "
    "2SidedStencilFrontStencilMask=\"6\" depthTestEnable=\"1\" depthTestFunc=\"LEQUAL\" cullFaceType=\"CW\" "
    "passConfigMask=\"4\" renderTargetMask=\"0\" clearMask=\"1\" />\n"
    "</SHADERGROUP>\n";

// Compares two groups field by field. The counts use ASSERT so that a mismatch leaves the function
// before b is indexed past its end. That ends only this function, and the calling test goes on.
void expectSameGroups(const PShaderGroup& a, const PShaderGroup& b)
{
    ASSERT_EQ(a.getParameterCount(), b.getParameterCount());
    for (int32_t i = 0; i < a.getParameterCount(); ++i) {
        const PShaderParameterDefinition* x = a.getParameter(i);
        const PShaderParameterDefinition* y = b.getParameter(i);
        // A parameter may have no name, so both must lack one or both must have one before the
        // texts are compared.
        EXPECT_EQ(x->name == nullptr, y->name == nullptr) << i;
        if (x->name && y->name)
            EXPECT_STREQ(x->name, y->name);
        EXPECT_EQ(x->type, y->type) << i;
        EXPECT_EQ(x->format, y->format) << i;
        const PShaderParameterValue* u = a.getDefaultValues().getValue(i);
        const PShaderParameterValue* v = b.getDefaultValues().getValue(i);
        ASSERT_EQ(u == nullptr, v == nullptr) << i;
        // This compares every byte of the value, also those that its type does not use. A load or
        // clone must therefore leave the unused bytes the same too.
        if (u)
            EXPECT_EQ(std::memcmp(&u->value, &v->value, sizeof u->value), 0) << i;
    }
    ASSERT_EQ(a.getStreamDefinitionCount(), b.getStreamDefinitionCount());
    for (int32_t i = 0; i < a.getStreamDefinitionCount(); ++i) {
        EXPECT_STREQ(a.getStreamDefinition(i).name, b.getStreamDefinition(i).name);
        // Render types are compared by pointer, which works across databases because both sides
        // look them up in the same library.
        EXPECT_EQ(a.getStreamDefinition(i).renderType, b.getStreamDefinition(i).renderType);
    }
    ASSERT_EQ(a.getPassCount(), b.getPassCount());
    for (int32_t i = 0; i < a.getPassCount(); ++i) {
        const PShaderGroupPass& p = a.getPass(i);
        const PShaderGroupPass& q = b.getPass(i);
        // The flags tell which states are set. The values below are compared whether or not their
        // flag is set, so defaults must match as well.
        EXPECT_EQ(p.flags, q.flags) << i;
        EXPECT_EQ(p.passConfigMask, q.passConfigMask) << i;
        EXPECT_EQ(p.clearMask, q.clearMask) << i;
        EXPECT_EQ(std::memcmp(&p.stencilFront, &q.stencilFront, sizeof p.stencilFront), 0) << i;
        EXPECT_EQ(std::memcmp(&p.stencilBack, &q.stencilBack, sizeof p.stencilBack), 0) << i;
        EXPECT_EQ(p.stencilMode, q.stencilMode) << i;
        EXPECT_EQ(p.blendSourceColor, q.blendSourceColor) << i;
        EXPECT_EQ(p.blendDestAlpha, q.blendDestAlpha) << i;
        EXPECT_EQ(p.depthTestFunc, q.depthTestFunc) << i;
        EXPECT_EQ(p.cullFaceType, q.cullFaceType) << i;
    }
    // The union and the layer mask are figures for the whole group, gathered from its passes and
    // layers, so they show whether those were gathered again after a load or clone.
    EXPECT_EQ(a.getPassConfigUnion(), b.getPassConfigUnion());
    EXPECT_EQ(a.getLayerMask(), b.getLayerMask());
    EXPECT_EQ(a.getDefaultRenderSortPriority(), b.getDefaultRenderSortPriority());
    EXPECT_EQ(a.getInstancesRequireSorting(), b.getInstancesRequireSorting());
}

TEST_F(ShaderGroups, AGroupLoadsSavesAndReloadsTheSame)
{
    PDatabase* first = nullptr;
    ASSERT_EQ(loadInto("roundTrip", kRoundTripGroup, &first), kPOk);
    const PShaderGroup* group = asShaderGroup(first->findObject("group"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getParameter(0)->type, kPParamTexture2D) << "type names are case-blind";
    // An unknown type name still loads, as a parameter of unknown type, unlike a definition that
    // has no type at all.
    EXPECT_EQ(group->getParameter(2)->type, kPParamUnknown);
    EXPECT_EQ(group->getParameter(2)->name, nullptr);
    // The two passes have the masks 2 and 4, and 2 | 4 is 6.
    EXPECT_EQ(group->getPassConfigUnion(), 6u);
    EXPECT_EQ(group->getPass(0).flags, PShaderGroupPass::kBlend | PShaderGroupPass::kStencil);
    EXPECT_EQ(group->getPass(0).blendDestColor, kPBlendOne);
    EXPECT_EQ(group->getPass(1).stencilBack.failOp, 5);
    EXPECT_EQ(group->getPass(1).stencilFront.zPassOp, 3);
    // This value stands second in the file but has parameterID 0, so it must be found at index 0.
    const PShaderParameterValue* texture = group->getDefaultValues().getValue(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->value.texture.sampler.lodBias, 0.0f) << "a bias outside [-16, 16) reads as 0";
    EXPECT_EQ(texture->value.texture.sampler.maxAnisotropy, 4) << "rounded";
    EXPECT_EQ(texture->value.texture.sampler.wrapS, 2);
    EXPECT_EQ(group->getDefaultValues().getValue(1)->value.vector[2], 0.75f);
    EXPECT_EQ(group->getDefaultValues().getValue(2), nullptr);
    // Nothing in this test makes these layers, so finding them shows that loading the group does.
    const PLayer* opaque = findLayer("roundTripOpaque");
    const PLayer* shadow = findLayer("roundTripShadow");
    ASSERT_TRUE(opaque && shadow);
    EXPECT_EQ(group->getLayerMask(), opaque->mask | shadow->mask);

    const std::string text = saveXml(first);
    PDatabase* second = nullptr;
    // loadInto adds the file wrapper itself, so the saved text has to be cut down to its body
    // first.
    ASSERT_EQ(loadInto("roundTripBack", bodyOf(text), &second), kPOk) << text;
    const PShaderGroup* back = asShaderGroup(second->findObject("group"));
    ASSERT_NE(back, nullptr) << text;
    expectSameGroups(*group, *back);

    PResult result = kPOk;
    // The copy goes into the second database, which already holds a "group". The cast is needed
    // because clone is not const, while the test otherwise only reads the group.
    PShaderGroup* copy = asShaderGroup(const_cast<PShaderGroup*>(group)->clone(second, &result));
    ASSERT_EQ(result, kPOk);
    ASSERT_NE(copy, nullptr);
    expectSameGroups(*group, *copy);

    PDatabase* third = PDatabase::find(PDatabase::create("roundTripBinary", nullptr));
    // loadInto can only build XML, so the binary form is loaded into its database directly.
    SceneMemoryStream binary(saveBinary(first));
    ASSERT_EQ(third->load(binary), kPOk);
    expectSameGroups(*group, *asShaderGroup(third->findObject("group")));
}

TEST_F(ShaderGroups, CorruptGroupsFailWithSix)
{
    struct Row {
        const char* what;
        std::string body;
    };
    // Each row breaks one rule and keeps the rest of the group in order, so the failure can be
    // traced to that rule. An unknown render type is an error here, unlike the pass enumerations,
    // which fall back to a default.
    const Row rows[] = {
        {"no passCount",
         "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
         "defaultRenderSortPriority=\"0\" id=\"g\" />\n"},
        {"a parameter count past the file",
         "<SHADERGROUP parameterCount=\"100000000\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
         "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"g\" />\n"},
        {"a negative pass count",
         "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
         "defaultRenderSortPriority=\"0\" passCount=\"-1\" id=\"g\" />\n"},
        {"an unknown render type",
         "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"1\" "
         "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"g\" >\n"
         "<SHADERSTREAMDEFINITION renderTypeName=\"Nowhere\" name=\"x\" />\n</SHADERGROUP>\n"},
        {"a definition without a type",
         "<SHADERGROUP parameterCount=\"1\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
         "defaultRenderSortPriority=\"0\" passCount=\"0\" id=\"g\" >\n"
         "<SHADERINPUTDEFINITION name=\"x\" />\n</SHADERGROUP>\n"},
        {"a pass that is not one",
         "<SHADERGROUP parameterCount=\"0\" parameterSavedCount=\"0\" parameterStreamCount=\"0\" "
         "defaultRenderSortPriority=\"0\" passCount=\"1\" id=\"g\" >\n"
         "<LAYERX />\n</SHADERGROUP>\n"},
    };
    int32_t n = 0;
    for (const Row& row : rows)
        EXPECT_EQ(loadInto(("corrupt" + std::to_string(n++)).c_str(), row.body), kPCorrupt) << row.what;
}

// A failure is only recorded and the null pointer is still returned, so a test that uses the
// result goes on with it.
RecordingShader* makeShader(PDatabase* database, const char* id)
{
    RecordingShader* shader = RecordingShader::make(database, id);
    EXPECT_NE(shader, nullptr);
    return shader;
}

TEST_F(ShaderGroups, PlatformShadersTakeTheGroupAndItsCounts)
{
    PShaderGroup* group = makeGroup("owner", 2, 2);
    // The counts are set before the shader is added, which shows that adding copies them over. The
    // later change to four parameters shows that the group also passes on new counts.
    ASSERT_EQ(group->setStreamDefinitionCount(3), kPOk);
    RecordingShader* shader = makeShader(m_db, "shader");
    ASSERT_EQ(group->addShader(shader), kPOk);
    EXPECT_EQ(group->firstShader(), shader);
    EXPECT_EQ(shader->getGroup(), group);
    EXPECT_EQ(shader->getStreamCount(), 3u);
    EXPECT_EQ(shader->getParameterCount(), 2u);
    ASSERT_EQ(group->setParameterCount(4), kPOk);
    EXPECT_EQ(shader->getParameterCount(), 4u) << "count changes reach the platform shaders";

    group->getPass(1).passConfigMask = 6;
    PRenderContext context;
    // A pass is enabled when its mask shares a bit with the context. Pass 1 has 6, and 6 & 4 is 4,
    // so it runs. Pass 0 still has the default 1, and 1 & 4 is 0.
    context.passMask = 4;
    EXPECT_FALSE(shader->isPassEnabled(&context, 0));
    EXPECT_TRUE(shader->isPassEnabled(&context, 1));
    EXPECT_FALSE(shader->isPassEnabled(&context, 2)) << "no such pass";

    PDatabase* other = PDatabase::find(PDatabase::create("otherShaders", nullptr));
    RecordingShader* stranger = makeShader(other, "stranger");
    EXPECT_EQ(group->addShader(stranger), kPInvalid) << "another database";
    // A refusal must leave both sides as they were: the stranger gets no owner and the list still
    // starts with the first shader.
    EXPECT_EQ(stranger->getOwner(), nullptr);
    EXPECT_EQ(group->firstShader(), shader) << "a refused shader is not kept in the list";
    // The group under a shader would make an owner cycle.
    RecordingShader* above = makeShader(m_db, "above");
    group->setOwner(above);
    EXPECT_EQ(group->addShader(above), kPInvalid);
    // The group is taken out from under the shader again, and the list must be unchanged after the
    // refusal.
    group->setOwner(nullptr);
    EXPECT_EQ(group->firstShader(), shader);
}

TEST_F(ShaderGroups, TheSixDefaultGroupsAreMadeAtStartUp)
{
    PDatabase* internal = PDatabase::find(PDatabase::internalHandle());
    ASSERT_NE(internal, nullptr);
    struct Row {
        const char* name;
        // Unused places stay null, and a null parameter name means that the group has no
        // parameter.
        const char* streams[3];
        const char* parameter;
        // The type is unsigned because priorities from 0x80000000 up do not fit a signed 32-bit
        // integer.
        uint32_t priority;
        uint8_t sorting;
    };
    // The rows must stand in the order of the default group indices, since row i is compared with
    // defaultShaderGroup(i). The two groups with transparency are the ones that require sorting.
    const Row rows[] = {
        {"DefaultUntexturedShader_tex2", {"ScreenVertex"}, "diffuse", 0x20000000u, 0},
        {"DefaultPrelitUntexturedShader_tex2", {"ScreenVertex", "Color"}, nullptr, 0x40000000u, 0},
        {"DefaultTexturedShader_tex2", {"ScreenVertex", "TexCoord"}, "texture2d", 0x60000000u, 0},
        {"DefaultPrelitTexturedShader_tex2", {"ScreenVertex", "TexCoord", "Color"}, "texture2d", 0xA0000000u, 0},
        {"DefaultTexturedWithTransparencyShader_tex2", {"ScreenVertex", "TexCoord"}, "texture2d", 0x80000000u, 1},
        {"DefaultPrelitTexturedWithTransparencyShader_tex2",
         {"ScreenVertex", "TexCoord", "Color"},
         "texture2d",
         0xC0000000u,
         1},
    };
    for (int32_t i = 0; i < kPDefaultShaderGroupCount; ++i) {
        const Row& row = rows[i];
        const PShaderGroup* group = asShaderGroup(internal->findObject(row.name));
        ASSERT_NE(group, nullptr) << row.name;
        EXPECT_EQ(defaultShaderGroup(i), group);
        EXPECT_EQ(group->getPassCount(), 1);
        EXPECT_EQ(group->getDefaultRenderSortPriority(), row.priority) << row.name;
        EXPECT_EQ(group->getInstancesRequireSorting(), row.sorting) << row.name;
        int32_t streams = 0;
        // The bound is tested before the entry is read. Rows with three streams have no null at
        // the end, so without it the loop would read past the array.
        while (streams < 3 && row.streams[streams])
            ++streams;
        ASSERT_EQ(group->getStreamDefinitionCount(), streams) << row.name;
        for (int32_t s = 0; s < streams; ++s)
            EXPECT_STREQ(group->getStreamDefinition(s).name, row.streams[s]) << row.name;
        EXPECT_EQ(group->getStreamDefinition(0).renderType, PRenderType::find("ScreenVertex"));
        // The stream's name and its render type differ here: "TexCoord" is bound to "ST". The text
        // is compared because the second stream of one group is "Color".
        if (streams > 1 && std::strcmp(row.streams[1], "TexCoord") == 0)
            EXPECT_EQ(group->getStreamDefinition(1).renderType, PRenderType::find("ST"));
        EXPECT_EQ(group->getParameterCount(), row.parameter ? 1 : 0) << row.name;
        if (row.parameter)
            EXPECT_STREQ(group->getParameter(0)->name, row.parameter);
    }
    const PShaderGroup* untextured = defaultShaderGroup(kPDefaultUntextured);
    // The untextured group must work without any instance values, so its colour comes with a
    // default.
    const PShaderParameterValue* diffuse = untextured->getDefaultValues().getValue(0);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->format, 3) << "float4";
    EXPECT_EQ(diffuse->value.vector[3], 0.5f);
    EXPECT_EQ(defaultShaderGroup(kPDefaultTextured)->getParameter(0)->type, kPParamTexture2D);
}

// The two programs declare three parameters between them, and the group must end up with two.
// Inputs are collected only on request, after both programs have been set on the pass.
TEST_F(ShaderGroups, ProgramsMergeTheirInputsIntoTheGroup)
{
    PResult result = kPOk;
    PShaderProgram* vertex = createShaderProgram(m_db, "vertex", "void main() {}", "main", 1, 2,
                                                 findCodeType("HLSLSource"), &result, 0);
    ASSERT_NE(vertex, nullptr) << result;
    PShaderProgramCode& block = vertex->getCodeBlock(0);
    // The count comes first, because setStream and setParameter fill places that must already
    // exist.
    ASSERT_EQ(block.setStreamCount(2), kPOk);
    ASSERT_EQ(block.setStream(0, "input.position", PRenderType::find("Vertex"), 2), kPOk);
    ASSERT_EQ(block.setStream(1, "input.uv", PRenderType::find("ST"), 1), kPOk);
    ASSERT_EQ(block.setParameterCount(2), kPOk);
    ASSERT_EQ(block.setParameter(0, "tint", kPParamColor, 3), kPOk);
    // Without a name this parameter cannot be matched by name, yet it must still reach the group
    // with its type.
    block.parameters[1].type = kPParamConstant; // unnamed
    PShaderProgram* fragment = createShaderProgram(m_db, "fragment", "void main() {}", "main", 1, 2,
                                                   findCodeType("HLSLSource"), &result, 0);
    ASSERT_NE(fragment, nullptr);
    ASSERT_EQ(fragment->getCodeBlock(0).setParameterCount(1), kPOk);
    // Same name, type and format as in the vertex program, so the two become one group parameter.
    ASSERT_EQ(fragment->getCodeBlock(0).setParameter(0, "tint", kPParamColor, 3), kPOk);

    PShaderGroup* group = makeGroup("merged", 0, 1);
    ASSERT_EQ(group->getPass(0).setVertexProgram(vertex, plainCloneContext()), kPOk);
    ASSERT_EQ(group->getPass(0).setFragmentProgram(fragment, plainCloneContext()), kPOk);
    // This has to be read before collecting, because collecting changes the priority.
    const uint32_t priority = group->getDefaultRenderSortPriority();
    ASSERT_EQ(group->collectProgramDefinitions(), kPOk);
    ASSERT_EQ(group->getStreamDefinitionCount(), 2);
    EXPECT_STREQ(group->getStreamDefinition(0).name, "position") << "the name after the last '.'";
    EXPECT_STREQ(group->getStreamDefinition(1).name, "uv");
    ASSERT_EQ(group->getParameterCount(), 2) << "tint once, the unnamed one once";
    EXPECT_STREQ(group->getParameter(0)->name, "tint");
    EXPECT_EQ(group->getParameter(1)->name, nullptr);
    EXPECT_EQ(group->getParameter(1)->type, kPParamConstant);
    // Works out the expected hash of the fragment program's id. Each step multiplies by 33 and
    // adds the low five bits of the letter: 'f' adds 6, so 1973 becomes 65115, then 'r' adds 18
    // and gives 2148813. Upper and lower case give the same result, and the unsigned type lets the
    // product wrap.
    uint32_t hash = 1973;
    for (const char* c = "fragment"; *c; ++c)
        hash = hash * 33 + (uint32_t(*c) & 31);
    // The hash is combined with the old priority by exclusive or, so groups that start with equal
    // priorities but use different fragment programs can be told apart when sorting.
    EXPECT_EQ(group->getDefaultRenderSortPriority(), priority ^ hash);
}

} // namespace
