// The scene lighting: the defaults it writes out, property writes reaching
// its parameter collections, the material groups and the ambient probe, the
// shadow light written into bound shadow sources, lit shader instances
// bound and unbound (the shadow-volume layer and the lit-node list), the
// probe's registers as a draw uploads them, and scripts' misuse.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/shaders/CShaderParameterCollection.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/sceneasset/environment/CLighting.h"
#include "engine/sceneasset/environment/paAmbientProbe.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "engine/sceneasset/stages/CMaterialGroups.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::render::GroupDesc;
using tvtest::render::SceneKit;
using C = CLighting;

// Compares component by component with an absolute tolerance of 1e-6. Near 1 that forgives a few
// rounding steps of a float. Near 185 or 310 neighbouring floats lie more than 1e-5 apart, so the
// lamp position's large components must match exactly. The label tells which row of a table
// failed.
void expectVec4(const vec4& got, const vec4& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
}

// Names the parameters that litGroup declares as a plain float; a name not listed here becomes a
// float4. A test that uses another scalar parameter has to add it here first, or its group is
// built with the wrong kind.
bool isFloatParameter(const std::string& name)
{
    for (const char* f : {"ao_strength", "contractDistance", "zbiasDistance", "specColorSaturationHack"})
        if (name == f)
            return true;
    return false;
}

// Shared ground for the lighting tests. The kit builds shader groups, materials and render nodes
// without a device, and each test makes its own CLighting as a local. That object is therefore
// gone before TearDown disposes the material groups it may have been linked to.
class Lighting : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The pointer is null unless the test called linkGroups. A test that disposes the groups
        // itself must set it back to null, or they would be disposed a second time here.
        if (groups)
            groups->dispose();
    }
    // A group whose parameters are defined directly with their kinds.
    PShaderGroup* litGroup(const std::vector<std::string>& names)
    {
        // The running number gives each group its own name (lit0, lit1 and so on). Programs are
        // switched off because these tests read parameter values back from the instance and never
        // draw with it.
        GroupDesc desc;
        desc.name = "lit" + std::to_string(serial++);
        desc.programs = false;
        for (const std::string& n : names)
            desc.parameters.push_back({n, isFloatParameter(n) ? "float" : "float4"});
        return kit.group(desc);
    }
    // The pair that bindShaderInstance and unbindShaderInstance take. Those calls want the node
    // first and the material second, the reverse of the order here.
    struct Lit {
        PShaderInstance* material;
        PRenderInstance* node;
    };
    // Makes a new group, material and render node per call, so a value written to one Lit can't
    // show up in another. The mask puts the render instance on layers before the lighting ever
    // sees it.
    Lit lit(const std::vector<std::string>& names, uint64_t stageMask = 0)
    {
        PShaderInstance* m = kit.material(litGroup(names));
        return {m, kit.renderInstance(kit.renderNode(kit.root(), -5.0f), m, stageMask)};
    }
    // Reads a parameter back from the instance itself, not from the lighting's collections. A
    // parameter that is missing or has no value gives -99 throughout, which can't be mistaken for
    // a zero or a default. For a float parameter just x has a meaning.
    static vec4 valueOf(PShaderInstance* instance, const char* name)
    {
        const int32_t index = instance->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? instance->getParameterValue(index) : nullptr;
        if (!value)
            return vec4(-99.0f, -99.0f, -99.0f, -99.0f);
        return vec4(value->value.vector[0], value->value.vector[1], value->value.vector[2], value->value.vector[3]);
    }
    // Both groups are created before the link, because setMaterialGroups itself writes first
    // values into them. A test that wants to see property writes alone must make them after this
    // call.
    void linkGroups(CLighting& lighting)
    {
        groups = new CMaterialGroups(nullptr, nullptr);
        groups->createCollection("characters");
        groups->createCollection("environment");
        lighting.setMaterialGroups(groups);
    }
    vec4 group(const char* name, const char* parameter) const { return groups->getParameterv4(name, parameter); }

    SceneKit kit{"lightingKit"};
    CMaterialGroups* groups = nullptr;
    int32_t serial = 0;
    // The layer's bits, looked up by name. Tests mask a node's layers with it, so other layers the
    // node may be on don't disturb the comparison.
    const uint64_t volume = renderStageMask("s_volumeLayer");
};

TEST_F(Lighting, ConstructionWritesTheDefaultsOut)
{
    CLighting lighting;
    struct Row {
        C::Collection collection;
        vec4 value;
    };
    // Note the fourth components: lamp 0 is written with w 1, while lamp 1 and the colours carry w
    // 0. The time factors start as (1, 0, 0), so the complement of a zero shadow colour comes to 1
    // - 0 = 1 in each component.
    const Row rows[] = {
        {C::kLamp0Pos, {-185.85f, 310.4f, 113.65f, 1.0f}},
        {C::kLamp1Pos, {0.0f, 0.0f, 0.0f, 0.0f}},
        {C::kLamp0Color, {0.6f, 0.6f, 0.6f, 0.0f}},
        {C::kLamp1Color, {0.3f, 0.3f, 0.3f, 0.0f}},
        {C::kAmbientGround, {0.2f, 0.2f, 0.2f, 0.0f}},
        {C::kAmbientHorizon, {0.1f, 0.1f, 0.1f, 0.0f}},
        {C::kAmbientSky, {0.5f, 0.5f, 0.5f, 0.0f}},
        {C::kTodFactors, {1.0f, 0.0f, 0.0f, 0.0f}},
        {C::kShadowAttenuation, {1.0f, 0.0f, 0.0f, 0.0f}},
        {C::kShadowCastParams, {0.075f, 0.06f, 15.0f, 3.0f}},
        // No shadow colour yet: zero, so its complement is the time mask.
        {C::kShadowColour, {0.0f, 0.0f, 0.0f, 0.0f}},
        {C::kShadowColourR, {0.0f, 0.0f, 0.0f, 0.0f}},
        {C::kOneMinusShadowColourR, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Row& row : rows) {
        const CShaderParameterCollection& c = lighting.collection(row.collection);
        // The kind is checked apart from the value, because a collection starts as kUnset and
        // takes its kind from what is written to it.
        EXPECT_EQ(c.kind(), CShaderParameterCollection::kVec4) << c.name().c_str();
        expectVec4(c.getVec4(), row.value, c.name().c_str());
    }
    EXPECT_FLOAT_EQ(lighting.collection(C::kAoStrength).getFloat(), 1.0f);
    EXPECT_FLOAT_EQ(lighting.collection(C::kContractDistance).getFloat(), 0.05f);
    EXPECT_EQ(lighting.collection(C::kZbiasDistance).kind(), CShaderParameterCollection::kFloat);
    EXPECT_EQ(lighting.collection(C::kSpecHack).kind(), CShaderParameterCollection::kFloat);
    EXPECT_EQ(lighting.collection(C::kShadowLampColor).kind(), CShaderParameterCollection::kUnset)
        << "the light-map colour is not written at construction";
    EXPECT_EQ(lighting.lightmapTexture(), nullptr);
    EXPECT_STREQ(lighting.collection(C::kClmMap).name().c_str(), "clm_map");
    // The probe's registers are read through a free function, not through the lighting: they are
    // global state. Constructing a CLighting writes them, which is why the other tests can count
    // on the default ground and horizon colours whatever ran before.
    expectVec4(ambientProbeRegister(kAmbientProbeSky), {0.5f, 0.5f, 0.5f, 0.0f}, "probe sky");
    expectVec4(ambientProbeRegister(kAmbientProbeHorizon), {0.1f, 0.1f, 0.1f, 0.0f}, "probe horizon");
    expectVec4(ambientProbeRegister(kAmbientProbeGround), {0.2f, 0.2f, 0.2f, 0.0f}, "probe ground");
    expectVec4(lighting.lamp0Pos(), {-185.85f, 310.4f, 113.65f, 1.0f}, "the renderer's lamp 0");
    EXPECT_FLOAT_EQ(lighting.lightPosition().y, 310.4f) << "the light starts at lamp 0";
}

// The shadow light stands at lamp 0 up to shadow mode 0.5, overhead above;
// update writes it into the shadow-source parameters the instance has.
TEST_F(Lighting, ShadowModeAimsTheShadowSources)
{
    CLighting lighting;
    // ShadowSourcePosition1 is left out on purpose: update has to cope with an instance that has
    // just some of the source parameters.
    const Lit source = lit({"ShadowSourcePosition0", "ShadowSourcePosition2", "Lamp0Pos"});
    lighting.bindShaderInstance(source.node, source.material);
    // The count goes by instance, not by parameter: two source parameters on one material make one
    // shadow source.
    ASSERT_EQ(lighting.shadowSourceCount(), 1);
    lighting.setLamp0Pos(vec3(1.0f, 2.0f, 3.0f));
    struct Row {
        float mode;
        vec4 light;
    };
    // 0.5 lies on the boundary and still means lamp 0, at (1, 2, 3); 0.51 is just past it and
    // gives the overhead place (0, 30, 0). The last row goes back to 0 to show that the overhead
    // light is not kept once the mode drops.
    for (const Row& row : {Row{0.5f, {1.0f, 2.0f, 3.0f, 1.0f}}, Row{0.51f, {0.0f, 30.0f, 0.0f, 1.0f}},
                           Row{0.0f, {1.0f, 2.0f, 3.0f, 1.0f}}}) {
        lighting.setShadowMode(row.mode);
        lighting.update();
        const std::string mode = "shadow mode " + std::to_string(row.mode);
        expectVec4(valueOf(source.material, "ShadowSourcePosition0"), row.light, mode);
        expectVec4(valueOf(source.material, "ShadowSourcePosition2"), row.light, mode);
    }
    lighting.unbindShaderInstance(source.node, source.material);
    EXPECT_EQ(lighting.shadowSourceCount(), 0);
    // Mode 0.9 would aim the light overhead. The parameter still holds (1, 2, 3) from the last
    // row, so a write that slipped through after unbinding would show up as (0, 30, 0).
    lighting.setShadowMode(0.9f);
    lighting.update();
    expectVec4(valueOf(source.material, "ShadowSourcePosition0"), {1.0f, 2.0f, 3.0f, 1.0f}, "unbound: left alone");
}

TEST_F(Lighting, CharacterScaleReachesProbeCollectionAndCharactersOnly)
{
    CLighting lighting;
    linkGroups(lighting);
    // The scale is applied while an ambient colour is being written, so it has to be set first.
    // Here 0.5 * 2 gives 1 for the probe, the collection and the characters group, while the
    // environment group gets the plain 0.5.
    lighting.setCharacterAmbientScale(2.0f);
    lighting.setAmbientS(vec3(0.5f, 0.5f, 0.5f));
    expectVec4(ambientProbeRegister(kAmbientProbeSky), {1.0f, 1.0f, 1.0f, 0.0f}, "probe");
    expectVec4(lighting.collection(C::kAmbientSky).getVec4(), {1.0f, 1.0f, 1.0f, 0.0f}, "g_aSky");
    expectVec4(group("characters", "g_aSky"), {1.0f, 1.0f, 1.0f, 0.0f}, "characters");
    expectVec4(group("environment", "g_aSky"), {0.5f, 0.5f, 0.5f, 0.0f}, "environment");
    // The scale alone changes nothing until the next ambient write.
    lighting.setCharacterAmbientScale(3.0f);
    expectVec4(lighting.collection(C::kAmbientSky).getVec4(), {1.0f, 1.0f, 1.0f, 0.0f}, "scale alone");
    expectVec4(ambientProbeRegister(kAmbientProbeGround), {0.2f, 0.2f, 0.2f, 0.0f}, "scale alone");
    // The scale is 3 by now, so the ground becomes (0.1, 0.2, 0.3) * 3 = (0.3, 0.6, 0.9). The sky
    // was last written at scale 2 and stays at 1, since a ground write doesn't touch it.
    lighting.setAmbientG(vec3(0.1f, 0.2f, 0.3f));
    expectVec4(ambientProbeRegister(kAmbientProbeGround), {0.3f, 0.6f, 0.9f, 0.0f}, "next ground write");
    expectVec4(ambientProbeRegister(kAmbientProbeSky), {1.0f, 1.0f, 1.0f, 0.0f}, "sky keeps its scale");
}

// Each write goes to its collection and both groups; the shadow colour's
// split values follow both the colour and the time mask.
TEST_F(Lighting, PropertyWritesReachCollectionsAndBothGroups)
{
    CLighting lighting;
    linkGroups(lighting);
    // The colour is written while the time mask's x is still 1, and the mask follows. The expected
    // split values use the new mask, so the mask write must work them out again.
    lighting.setShadowColour(vec4(0.25f, 0.5f, 0.75f, 1.0f));
    lighting.setLightmapTimeMasks(vec3(0.5f, 0.2f, 0.4f));
    lighting.setLightmapColour(vec3(0.1f, 0.2f, 0.3f));
    lighting.setLamp1Pos(vec3(4.0f, 5.0f, 6.0f));
    lighting.setShadowCastAoPercent(0.2f);
    struct Row {
        C::Collection collection;
        const char* parameter;
        vec4 value;
    };
    // With mask x = 0.5, ShadowColourR is the colour times 0.5: 0.25 gives 0.125, and w 1 gives
    // 0.5. OneMinusShadowColourR is mask x less that product: 0.5 - 0.125 = 0.375, and 0.5 - 0.5 =
    // 0 for w. Setting the AO percent replaces y of ShadowCastParams alone, yet the whole vec4
    // goes out to the groups.
    const Row rows[] = {
        {C::kShadowColour, "ShadowColour", {0.25f, 0.5f, 0.75f, 1.0f}},
        {C::kShadowColourR, "ShadowColourR", {0.125f, 0.25f, 0.375f, 0.5f}},
        {C::kOneMinusShadowColourR, "OneMinusShadowColourR", {0.375f, 0.25f, 0.125f, 0.0f}},
        {C::kTodFactors, "g_TodFactors", {0.5f, 0.2f, 0.4f, 0.0f}},
        {C::kShadowAttenuation, "ShadowAttenuation", {0.5f, 0.4f, 0.4f, 0.4f}},
        {C::kShadowLampColor, "g_shadowLampColor", {0.1f, 0.2f, 0.3f, 0.0f}},
        {C::kLamp1Pos, "Lamp1Pos", {4.0f, 5.0f, 6.0f, 0.0f}},
        {C::kShadowCastParams, "ShadowCastParams", {0.075f, 0.2f, 15.0f, 3.0f}},
    };
    for (const Row& row : rows) {
        expectVec4(lighting.collection(row.collection).getVec4(), row.value, row.parameter);
        expectVec4(group("characters", row.parameter), row.value, std::string("characters ") + row.parameter);
        expectVec4(group("environment", row.parameter), row.value, std::string("environment ") + row.parameter);
    }
    lighting.setAoExponent(2.0f);
    EXPECT_FLOAT_EQ(lighting.collection(C::kAoStrength).getFloat(), 2.0f);
    // 0 is what a group answers for a parameter it was never given, so this shows that ao_strength
    // was not sent at all.
    EXPECT_FLOAT_EQ(groups->getParameterf("characters", "ao_strength"), 0.0f) << "floats stay off the groups";
}

// Linking sends its own forms: the shadow lamp colour to the power 2.2, the
// ambients unscaled for the characters too, lamp 0 with w 0; no shadow-cast
// parameters or attenuation. The next property write replaces them.
TEST_F(Lighting, LinkingTheGroupsSendsTheirFirstValues)
{
    CLighting lighting;
    // The scale and both colours are set before the groups are linked. Their collections already
    // hold the scaled sky and the raw light-map colour, so the checks below can tell the values
    // sent by linking from those of a property write.
    lighting.setCharacterAmbientScale(2.0f);
    lighting.setAmbientS(vec3(0.5f, 0.5f, 0.5f));
    lighting.setLightmapColour(vec3(0.5f, 0.25f, 1.0f));
    linkGroups(lighting);
    for (const char* name : {"characters", "environment"}) {
        // 0.5 to the power 2.2 is about 0.218 and 0.25 about 0.047, while 1 stays 1. A later
        // setLightmapColour sends the colour as it is, without the power.
        expectVec4(group(name, "g_shadowLampColor"),
                   {std::pow(0.5f, 2.2f), std::pow(0.25f, 2.2f), 1.0f, 0.0f}, name);
        expectVec4(group(name, "g_aSky"), {0.5f, 0.5f, 0.5f, 0.0f}, name);
        expectVec4(group(name, "Lamp0Pos"), {-185.85f, 310.4f, 113.65f, 0.0f}, name);
        expectVec4(group(name, "Lamp0Color"), {0.6f, 0.6f, 0.6f, 0.0f}, name);
        expectVec4(group(name, "OneMinusShadowColourR"), {1.0f, 1.0f, 1.0f, 1.0f}, name);
        // Zeros mean "never sent" here: the lighting's own values are (0.075, 0.06, 15, 3) and (1,
        // 0, 0, 0), which can't be taken for an empty answer.
        expectVec4(group(name, "ShadowCastParams"), {0.0f, 0.0f, 0.0f, 0.0f}, name);
        expectVec4(group(name, "ShadowAttenuation"), {0.0f, 0.0f, 0.0f, 0.0f}, name);
    }
    // Writes back the position the lamp already has. The point is w, which changes from linking's
    // 0 to the property write's 1.
    lighting.setLamp0Pos(lighting.lamp0Position());
    expectVec4(group("characters", "Lamp0Pos"), {-185.85f, 310.4f, 113.65f, 1.0f}, "rewritten");
    // Groups that went stop the writes; the collections go on.
    groups->dispose();
    // Cleared so that TearDown doesn't dispose them again. The lighting is not told by the test
    // either; it has to notice by itself, and materialGroups() answers null from then on.
    groups = nullptr;
    lighting.setLamp0Rgb(vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(lighting.materialGroups(), nullptr);
    expectVec4(lighting.collection(C::kLamp0Color).getVec4(), {1.0f, 1.0f, 1.0f, 0.0f}, "collection");
}

// Binding writes the current values into the parameters the instance has,
// links its probe parameter to the global and, with "contractDistance",
// puts its render instance on the shadow-volume layer once.
TEST_F(Lighting, BindingWritesValuesAndMarksVolumeNodes)
{
    registerAmbientProbe();
    CLighting lighting;
    // Set before binding and different from a fresh lighting's value, so the 0.5 read back can
    // only come from the binding copying the current value.
    lighting.setZbiasDistance(0.5f);
    // Three cases for the layer: no contractDistance, contractDistance on a node off the layer,
    // and contractDistance on a node that was already on it.
    const Lit plain = lit({"Lamp0Pos", "g_aSky", "zbiasDistance"});
    const Lit volumed = lit({"Lamp0Pos", "contractDistance"});
    const Lit marked = lit({"contractDistance"}, volume);
    lighting.bindShaderInstance(plain.node, plain.material);
    lighting.bindShaderInstance(volumed.node, volumed.material);
    lighting.bindShaderInstance(marked.node, marked.material);
    expectVec4(valueOf(plain.material, "Lamp0Pos"), {-185.85f, 310.4f, 113.65f, 1.0f}, "on binding");
    expectVec4(valueOf(plain.material, "g_aSky"), {0.5f, 0.5f, 0.5f, 0.0f}, "on binding");
    EXPECT_FLOAT_EQ(valueOf(plain.material, "zbiasDistance").x, 0.5f);
    EXPECT_EQ(plain.node->getEffectiveLayerMask() & volume, 0u) << "no contractDistance: no layer";
    EXPECT_EQ(volumed.node->getEffectiveLayerMask() & volume, volume);
    // The list holds the nodes whose layer bits this lighting added. The third node brought its
    // bits along, so it is left off the list.
    ASSERT_EQ(lighting.litNodeCount(), 1) << "a node already on the layer is not recorded";
    EXPECT_EQ(lighting.litNode(0), volumed.node);
    // Later writes reach every binding.
    lighting.setLamp0Pos(vec3(7.0f, 8.0f, 9.0f));
    expectVec4(valueOf(volumed.material, "Lamp0Pos"), {7.0f, 8.0f, 9.0f, 1.0f}, "after a write");

    // Unbinding undoes it all.
    lighting.unbindShaderInstance(volumed.node, volumed.material);
    lighting.unbindShaderInstance(plain.node, plain.material);
    EXPECT_EQ(volumed.node->getEffectiveLayerMask() & volume, 0u);
    EXPECT_EQ(lighting.litNodeCount(), 0);
    lighting.setLamp0Pos(vec3(1.0f, 1.0f, 1.0f));
    expectVec4(valueOf(volumed.material, "Lamp0Pos"), {7.0f, 8.0f, 9.0f, 1.0f}, "unbound");
    // The third material is still bound, but it has no Lamp0Pos and so never counted among this
    // collection's bindings.
    EXPECT_EQ(lighting.collection(C::kLamp0Pos).boundShaderInstanceCount(), 0);
}

// 512 lit nodes are recorded; the 513th gets the layer bits all the same,
// and the debug view (which toggles the recorded ones and the first
// volume shader's pass) leaves it alone.
TEST_F(Lighting, LitNodeListHoldsFiveHundredTwelve)
{
    CLighting lighting;
    lighting.setDebugShadowVolumes(true);
    EXPECT_FALSE(lighting.debugShadowVolumes()) << "nothing bound to contractDistance: nothing happens";
    // One material and one render node serve 513 render instances. The debug view changes the
    // shader's pass, so a shared group lets the test watch a single pass while the nodes differ.
    PShaderInstance* material = kit.material(litGroup({"contractDistance"}));
    std::vector<PRenderInstance*> nodes;
    PVisibleRenderNode* holder = kit.renderNode(kit.root(), -5.0f);
    // Runs one past the capacity: nodes 0 to 511 fill the list and node 512 finds it full. Binding
    // must still succeed for that one, with just the record left out.
    for (int i = 0; i < CLighting::kLitNodeCapacity + 1; ++i) {
        nodes.push_back(kit.renderInstance(holder, material));
        lighting.bindShaderInstance(nodes.back(), material);
    }
    EXPECT_EQ(lighting.litNodeCount(), CLighting::kLitNodeCapacity);
    EXPECT_EQ(nodes.back()->getEffectiveLayerMask() & volume, volume);
    // Held by reference, so the checks below see what the debug view writes into the group's own
    // pass.
    PShaderGroupPass& pass = material->getShaderGroup()->getPass(0);
    lighting.setDebugShadowVolumes(true);
    EXPECT_TRUE(lighting.debugShadowVolumes());
    // A sum of 4 means that all four channels are written. With the debug view on, the volume pass
    // draws colour and depth and the recorded nodes leave the volume layer; switching it off
    // reverses both.
    EXPECT_EQ(pass.colorMask[0] + pass.colorMask[1] + pass.colorMask[2] + pass.colorMask[3], 4);
    EXPECT_EQ(pass.depthMaskEnable, 1);
    EXPECT_EQ(nodes.front()->getEffectiveLayerMask() & volume, 0u);
    // Index 511 is the last recorded node, so this and the next check stand on either side of the
    // limit. The number has to follow kLitNodeCapacity if that changes.
    EXPECT_EQ(nodes[511]->getEffectiveLayerMask() & volume, 0u);
    EXPECT_EQ(nodes.back()->getEffectiveLayerMask() & volume, volume) << "not recorded, not toggled";
    lighting.setDebugShadowVolumes(false);
    EXPECT_EQ(pass.colorMask[0] + pass.colorMask[3], 0);
    EXPECT_EQ(pass.depthMaskEnable, 0);
    EXPECT_EQ(nodes.front()->getEffectiveLayerMask() & volume, volume);
}

// The probe's three registers (sky, horizon, ground) as the device
// received them for a draw of a bound instance.
TEST_F(Lighting, ProbeRegistersReachTheDraw)
{
    registerAmbientProbe();
    EXPECT_EQ(findRegisteredShaderGlobal("g_ambientProbe"), ambientProbeGlobal());
    registerAmbientProbe();
    EXPECT_EQ(findRegisteredShaderGlobal("g_ambientProbe"), ambientProbeGlobal()) << "once";
    tvtest::render::HeadlessBackEnd gpu;
    GroupDesc desc;
    desc.name = "probed";
    // afterProbe is declared behind the probe to catch an upload that runs too far. The float4x3
    // takes three registers of four floats each.
    desc.parameters = {{"Lamp0Pos", "float4"}, {"g_ambientProbe", "float4x3"}, {"afterProbe", "float4"}};
    PShaderGroup* probed = kit.group(desc);
    PShaderInstance* material = kit.material(probed);
    PRenderStreamInstance* node = kit.renderInstance(kit.renderNode(kit.root(), -5.0f), material);
    PCameraNode* camera = kit.camera();
    kit.settle();
    CLighting lighting;
    lighting.bindShaderInstance(node, material);
    // The colours are set after binding and never written to the material. They reach the draw
    // because the bound parameter refers to the global, which is read when the draw uploads its
    // constants.
    lighting.setAmbientS(vec3(0.9f, 0.8f, 0.7f));
    lighting.setAmbientH(vec3(0.6f, 0.5f, 0.4f));
    lighting.setAmbientG(vec3(0.3f, 0.2f, 0.1f));
    const float after[4] = {5.0f, 6.0f, 7.0f, 8.0f};
    ASSERT_EQ(material->setVec4Parameter("afterProbe", after, 0), kPOk);

    tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    EXPECT_EQ(PRenderInterface::drawWithShaderInstance(node, gpu.renderInterface(), camera, 1, nullptr), kPOk);
    ASSERT_TRUE(gpu.endScene());
    const std::vector<tvtest::render::FrameTrace::Draw> draws = trace.draws();
    ASSERT_EQ(draws.size(), 1u);

    // The register is asked of the program instead of being fixed in the test. Anything below
    // kNoRegister means that the pixel program really has the constant.
    const uint32_t r = gpu.pixelRegisterOf(probed, "g_ambientProbe");
    ASSERT_LT(r, PD3DProgram::kNoRegister);
    const std::vector<float>& constants = draws[0].record->pixelConstants;
    // Guards the reads below. If the probe starts at register 2, it fills floats 8 to 19, so at
    // least (2 + 3) * 4 = 20 floats must have been recorded.
    ASSERT_GE(constants.size(), size_t(r + 3) * 4);
    const float expected[12] = {0.9f, 0.8f, 0.7f, 0, 0.6f, 0.5f, 0.4f, 0, 0.3f, 0.2f, 0.1f, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(constants[size_t(r) * 4 + size_t(i)], expected[i]) << "probe float " << i;
    const uint32_t a = gpu.pixelRegisterOf(probed, "afterProbe");
    ASSERT_LT(a, PD3DProgram::kNoRegister);
    EXPECT_FLOAT_EQ(constants[size_t(a) * 4], 5.0f) << "the neighbouring parameter keeps its own value";
}

TEST_F(Lighting, ScriptsSetPropertiesAndMeetErrors)
{
    lua_State* L = sceneLuaState();
    CLighting lighting;
    // The script gets a plain pointer to an object on the stack. Nothing in Lua may keep it past
    // the end of this test, so the last step clears the global and collects.
    luaPushObjectPointer(L, &g_CLightingClassInfo, &lighting);
    lua_setglobal(L, "lighting");
    // runLua returns the error text, so an empty string means that each assert held. Setting
    // shadowCastAoPercent must leave the fade at 0.075, while setShadowCastParams replaces all
    // four numbers. debugShadowVolumes stays false after being set, because nothing is bound to
    // contractDistance. The object can still be read after l:dispose(), as the checks below do.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local l = lighting
        assert(math.abs(l.lamp0Pos.x + 185.85) < 1e-4 and l.shadowMode == 0 and l.characterAmbientScale == 1)
        l.shadowCastAoPercent = 0.2
        assert(math.abs(l.shadowCastFade - 0.075) < 1e-6 and math.abs(l.shadowCastAoPercent - 0.2) < 1e-6)
        assert(l.shadowCastGrow == 15)
        l:setShadowCastParams(1, 2, 3, 4)
        assert(l.shadowCastFade == 1 and l.shadowCastGrow == 3)
        l.lamp1Rgb = native.vec3(0.25, 0.5, 1)
        assert(l.lamp1Rgb.z == 1)
        l.shadowColour = native.vec4(0.5, 0.5, 0.5, 1)
        assert(l.shadowColour.w == 1)
        l.lightmapTimeMasks = native.vec3(0, 1, 0)
        assert(l.lightmapTimeMasks.y == 1)
        l.lightmapTexture = nil
        assert(l.lightmapTexture == nil)
        l.shadowMode = 1
        l:update()
        l.debugShadowVolumes = true
        assert(l.debugShadowVolumes == false)
        l:dispose()
        local made = native.CLighting()
        assert(made.aoExponent == 1 and math.abs(made.contractDistance - 0.05) < 1e-6)
    )lua"),
              "");
    EXPECT_FLOAT_EQ(lighting.shadowCastParams().w, 4.0f);
    expectVec4(lighting.collection(C::kShadowCastParams).getVec4(), {1.0f, 2.0f, 3.0f, 4.0f}, "from the script");
    EXPECT_FLOAT_EQ(lighting.lightPosition().y, 30.0f) << "overhead";
    struct Case {
        const char* script;
        const char* message;
    };
    // One misuse per row: a wrong type, a wrong class, too few arguments and a nil. Nil is fine
    // for lightmapTexture, as the script above shows, but registerWithScene must refuse it.
    const Case cases[] = {
        {"lighting.lamp0Pos = 'high'", "vec3"},
        {"lighting:setMaterialGroups(5)", "CMaterialGroups"},
        {"lighting.lightmapTexture = lighting", "CTexture2"},
        {"lighting:setShadowCastParams(1, 2)", "number"},
        {"lighting:registerWithScene(nil)", "CIScenegraphNotifier"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        // A script that wrongly succeeds gives an empty error, in which nothing is found, so it
        // fails here too.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    EXPECT_EQ(tvtest::runLua(L, "lighting = nil collectgarbage()"), "");
}

} // namespace
