// The skinning-matrix parameters: what the "SkinningMatrices" and
// "ZADACgSkinningMatrices" providers gather and upload, the skinned render
// instance that carries a character's palette, and the walks that point a
// shader instance's parameters at the providers.
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/parameters/PShaderGlobal.h"
#include "engine/scene/parameters/PShaderParameterValue.h"
#include "engine/scene/render/PRenderInterface.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/sceneasset/paSkinnedRenderInstance.h"
#include "engine/sceneasset/paSkinningParameters.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::render::GroupDesc;
using tvtest::render::SceneKit;

// The tests follow skinning matrices from a palette or skin node to shader registers. They call
// the gather functions directly into a buffer, read back the pixel constants of recorded draws,
// and look at which global a material's parameter points to. A joint takes three registers of four
// floats, so 12 floats, and register counts below are three times joint counts. The fixture
// registers the providers before a test builds its groups, because loading a group is what binds a
// matching parameter. Numbered palettes let a copied joint be recognised from its floats alone.
const std::vector<float> kIdentityRows = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A palette whose entries are told apart by every float: entry j holds
// 100 j + k at float k.
std::vector<float> numberedPalette(int32_t entries)
{
    // Zero entries give an empty vector, whose data() must not be read; the gather cases only pass
    // a palette on when it has entries.
    std::vector<float> palette(size_t(entries) * 12);
    // Integer division picks the entry: float 29 is entry 29 / 12 = 2 at k = 5, so it holds 205.
    // The numbers stay small enough for a float to hold exactly, so the tests can compare with ==.
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = float(100 * (i / 12) + i % 12);
    return palette;
}

// Copies by value, so two joints compare and print as whole vectors. Twelve floats must be
// readable from the pointer on.
std::vector<float> rowsOf(const float* at) { return std::vector<float>(at, at + 12); }

// gtest builds a new fixture for each test, so neither the kit's database nor the buffer carries
// anything from one test to the next.
class SkinningMatrices : public ::testing::Test {
protected:
    // Runs before every test, so registering again in the same process has to be harmless. It must
    // come before the first kit.group call, or the parameters would find no global to bind to.
    void SetUp() override { registerSkinningMatrixRenderData(); }

    // The cast gives null when the object is of another kind, which is why callers assert the
    // result before using it. Without a material the instance is still enough for gathering, since
    // nothing is drawn.
    paSkinnedRenderInstance* skinnedInstance(PShaderInstance* with = nullptr)
    {
        return asSkinnedRenderInstance(kit.renderInstance(kit.renderNode(kit.root(), -5.0f), with, 0, nullptr,
                                                          &PTypes::GPUSKINNEDRENDERSTREAMINSTANCE));
    }

    SceneKit kit{"skinning"};
    // Room for the largest upload: 159 registers of 4 floats are 636, which is 53 joints of 12.
    float out[kSkinningConstantRegisters * 4] = {};
};

struct GatherCase {
    const char* why;
    int32_t paletteEntries; // 0: no palette
    std::vector<int32_t> remap;
    // The count the gather must return, in registers and not joints: three remapped joints give 9.
    int32_t registers;
    std::vector<int32_t> expected; // the entry each uploaded joint shows, -1 the identity
};

// Each case gathers into a buffer filled with a marker, then checks the returned count, every
// joint, and that the float after the last register was left alone.
TEST_F(SkinningMatrices, CharacterProviderGathersTheRemappedPalette)
{
    // In the fourth case the palette has entries 0 to 3, so 4 and -1 are both outside; they still
    // take their place in the output, which keeps joint 3 at its own registers. In the last, 60
    // joints would need 180 registers and overrun the buffer, so the gather stops at 53.
    const GatherCase cases[] = {
        {"no palette: 53 identities", 0, {}, 159, std::vector<int32_t>(53, -1)},
        {"remapped entries in remap order", 4, {2, 0, 3}, 9, {2, 0, 3}},
        {"one joint", 1, {0}, 3, {0}},
        {"entries outside the palette give the identity", 4, {1, 4, -1, 3}, 12, {1, -1, -1, 3}},
        {"at most 53 joints", 60, std::vector<int32_t>(60, 7), 159, std::vector<int32_t>(53, 7)},
    };
    for (const GatherCase& c : cases) {
        SCOPED_TRACE(c.why);
        // A new instance for each case, so a palette set by the case before cannot stand in for a
        // missing one.
        paSkinnedRenderInstance* instance = skinnedInstance();
        ASSERT_NE(instance, nullptr);
        const std::vector<float> palette = numberedPalette(c.paletteEntries);
        if (c.paletteEntries > 0)
            instance->setPalette(palette.data(), c.paletteEntries, c.remap.data(), int32_t(c.remap.size()));
        // Neither the identity nor a numbered palette contains -1, so a float that still holds it
        // was not written.
        std::fill(std::begin(out), std::end(out), -1.0f);
        ASSERT_EQ(gatherCharacterSkinningMatrices(instance, out), c.registers);
        for (size_t j = 0; j < c.expected.size(); ++j) {
            // An expected index of -1 stands for the identity; other indices are turned into a
            // float offset, so entry 3 starts at float 36.
            const std::vector<float> expected =
                c.expected[j] < 0 ? kIdentityRows : rowsOf(palette.data() + size_t(c.expected[j]) * 12);
            EXPECT_EQ(rowsOf(out + j * 12), expected) << "joint " << j;
        }
        // With a full upload the next float would lie beyond the buffer, so only shorter ones are
        // checked. For 9 registers that float is out[36].
        if (c.registers < kSkinningConstantRegisters)
            EXPECT_EQ(out[c.registers * 4], -1.0f) << "nothing past the count";
    }
}

// An instance without a palette must fill every register instead of returning 0, whether it is of
// the plain kind, or had its palette cleared.
TEST_F(SkinningMatrices, OtherInstancesAndClearedPalettesUploadIdentities)
{
    PRenderStreamInstance* plain = kit.renderInstance(kit.renderNode(kit.root(), -5.0f), nullptr);
    EXPECT_EQ(asSkinnedRenderInstance(plain), nullptr);
    ASSERT_EQ(gatherCharacterSkinningMatrices(plain, out), kSkinningConstantRegisters);
    // Joint 52 is the last that fits: floats 624 to 635, the end of the buffer.
    EXPECT_EQ(rowsOf(out + 52 * 12), kIdentityRows);

    paSkinnedRenderInstance* skinned = skinnedInstance();
    const std::vector<float> palette = numberedPalette(2);
    const int32_t remap[] = {1};
    skinned->setPalette(palette.data(), 2, remap, 1);
    ASSERT_EQ(gatherCharacterSkinningMatrices(skinned, out), 3);
    // The palette pointer and entry count are still valid here; the remap count of 0 alone clears
    // what the previous call set.
    skinned->setPalette(palette.data(), 2, remap, 0);
    EXPECT_EQ(skinned->getPalette(), nullptr) << "an empty remap clears the palette";
    EXPECT_EQ(gatherCharacterSkinningMatrices(skinned, out), kSkinningConstantRegisters);
    // The other way to clear: a null palette wins over the non-zero counts, and the remap count
    // falls to 0 with it.
    skinned->setPalette(nullptr, 2, remap, 1);
    EXPECT_EQ(skinned->getRemapCount(), 0);
}

// The palette is set before cloning, so the clone's empty one shows that it was left out and not
// merely absent from the source.
TEST_F(SkinningMatrices, SkinnedInstancesCloneWithoutTheirPalette)
{
    PShaderInstance* material = kit.material(kit.group("skinnedGroup"));
    paSkinnedRenderInstance* skinned = skinnedInstance(material);
    ASSERT_NE(skinned, nullptr);
    EXPECT_TRUE(skinned->isKindOf(&PTypes::RENDERSTREAMINSTANCE));
    const std::vector<float> palette = numberedPalette(2);
    const int32_t remap[] = {1, 0};
    skinned->setPalette(palette.data(), 2, remap, 2);
    PResult result = kPOk;
    PObject* copy = skinned->clone(kit.database(), &result);
    ASSERT_EQ(result, kPOk);
    paSkinnedRenderInstance* clone = asSkinnedRenderInstance(copy);
    ASSERT_NE(clone, nullptr) << "a clone is of the same kind";
    // Compared as pointers: the clone uses the same material and stream source as the original,
    // not copies of them.
    EXPECT_EQ(clone->getShaderInstance(), material);
    EXPECT_EQ(clone->getSourceCount(), skinned->getSourceCount());
    EXPECT_EQ(clone->getSource(0), skinned->getSource(0));
    EXPECT_EQ(clone->getPalette(), nullptr) << "its own component gives it a palette";
    EXPECT_EQ(clone->getRemapCount(), 0);
}

TEST_F(SkinningMatrices, SkinnedInstancesFitTheirPool)
{
    // As after the engine's start-up: the type's objects come from a pool of
    // elements of that size, which stops the program for a class too large.
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setInstanceSize(PTypes::kSkinnedRenderInstanceBytes);
    PResult result = kPOk;
    PObject* made = kit.database()->createAndAdd(&PTypes::GPUSKINNEDRENDERSTREAMINSTANCE, "pooled", &result);
    // The type object is shared by the whole program, so the size goes back to 0 at once;
    // otherwise later tests would create their instances under the pooled size.
    PTypes::GPUSKINNEDRENDERSTREAMINSTANCE.setInstanceSize(0);
    EXPECT_EQ(result, kPOk);
    EXPECT_NE(asSkinnedRenderInstance(made), nullptr);
}

// The gather gets only the render instance, so it has to reach the matrices through the skin node
// that the instance was added to.
TEST_F(SkinningMatrices, SceneProviderGathersTheSkinNodesMatrices)
{
    struct Case {
        uint32_t joints;
        int32_t registers;
    };
    // Two joints give 6 registers, and 60 are cut to 53 and so 159. No joints give 0, where the
    // character provider would upload identities.
    for (const Case& c : {Case{2, 6}, Case{53, 159}, Case{60, 159}, Case{0, 0}}) {
        SCOPED_TRACE(c.joints);
        // The joint count goes into the name, so the four nodes in one database have different
        // names.
        auto* skin = asSkinNode(kit.database()->createAndAdd(&PTypes::SKINNODE, ("skin" + std::to_string(c.joints)).c_str(),
                                                             nullptr));
        ASSERT_NE(skin, nullptr);
        kit.root()->addChild(skin);
        // The count has to be set before the loop below asks for a matrix of each joint.
        ASSERT_EQ(skin->setJointCount(c.joints), kPOk);
        // Numbered in place of the matrices its joints would give.
        for (uint32_t j = 0; j < c.joints; ++j)
            for (int k = 0; k < 12; ++k)
                const_cast<float*>(skin->getSkinMatrix(j))[k] = float(1000 * j + uint32_t(k));
        PRenderStreamInstance* instance = kit.renderInstance(nullptr, nullptr);
        ASSERT_EQ(skin->addRenderInstance(instance), kPOk);
        ASSERT_EQ(gatherSceneSkinningMatrices(instance, out), c.registers);
        // One float per joint is enough to tell them apart: joint 1 must show 1005 at out[17].
        for (int32_t j = 0; j < c.registers / 3; ++j)
            EXPECT_EQ(out[size_t(j) * 12 + 5], float(1000 * j + 5)) << "joint " << j;
    }
    PRenderStreamInstance* elsewhere = kit.renderInstance(kit.renderNode(kit.root(), -5.0f), nullptr);
    EXPECT_EQ(gatherSceneSkinningMatrices(elsewhere, out), 0) << "a plain render node has no matrices";
}

// An array declared under a registered global's name becomes one custom parameter, found by its
// bare name. Any other array becomes one parameter per element, found only with its index.
TEST_F(SkinningMatrices, ProgramArraysOfTheGlobalsAreOneParameter)
{
    GroupDesc desc;
    desc.name = "skinnedDraw";
    // Within the pixel program's 224 registers, where the kit declares them.
    desc.parameters = {{"tint", "float4"}, {"SkinningMatrices[159]", "float4"}, {"ZADACgSkinningMatrices[30]", "float4"},
                       {"bones[3]", "float4"}};
    PShaderGroup* group = kit.group(desc);
    ASSERT_NE(group, nullptr);
    PShaderInstance* material = kit.material(group);
    const PShaderParameterDefinition* definition = nullptr;
    // A negative index means that no parameter has that name, so index 0 is a valid find.
    const int32_t character = material->findParameter("SkinningMatrices", 0, &definition);
    ASSERT_GE(character, 0) << "the whole array is the global's parameter";
    EXPECT_EQ(definition->type, kPParamCustom);
    EXPECT_EQ(material->getParameterValue(character)->value.global, characterSkinningMatricesGlobal())
        << "bound to the registered global as the group loads";
    EXPECT_GE(material->findParameter("ZADACgSkinningMatrices", 0, nullptr), 0);
    EXPECT_LT(material->findParameter("SkinningMatrices[0]", 0, nullptr), 0);
    EXPECT_GE(material->findParameter("bones[2]", 0, nullptr), 0) << "other arrays are still one per element";
    EXPECT_LT(material->findParameter("bones", 0, nullptr), 0);
}

// Draws the same material through two instances and reads what reached the pixel registers. The
// material is shared, so the matrices must be gathered anew for each draw from the instance being
// drawn.
TEST_F(SkinningMatrices, CharacterMatricesReachTheDrawsConstants)
{
    tvtest::render::HeadlessBackEnd gpu;
    GroupDesc desc;
    desc.name = "characterSkin";
    // A parameter declared straight after the array would be overwritten by an upload that ran too
    // long.
    desc.parameters = {{"tint", "float4"}, {"SkinningMatrices[159]", "float4"}, {"afterMatrices", "float4"}};
    PShaderGroup* group = kit.group(desc);
    PShaderInstance* material = kit.material(group);
    paSkinnedRenderInstance* withPalette = skinnedInstance(material);
    paSkinnedRenderInstance* withoutPalette = skinnedInstance(material);
    ASSERT_TRUE(withPalette && withoutPalette);
    const std::vector<float> palette = numberedPalette(3);
    const int32_t remap[] = {2, 0};
    withPalette->setPalette(palette.data(), 3, remap, 2);
    const float after[4] = {5, 6, 7, 8};
    ASSERT_EQ(material->setVec4Parameter("afterMatrices", after, 0), kPOk);
    PCameraNode* camera = kit.camera();
    kit.settle();

    tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
    ASSERT_TRUE(gpu.beginScene());
    // The draw order fixes the indices below: draws[0] has no palette, draws[1] has one.
    EXPECT_EQ(PRenderInterface::drawWithShaderInstance(withoutPalette, gpu.renderInterface(), camera, 1, nullptr), kPOk);
    EXPECT_EQ(PRenderInterface::drawWithShaderInstance(withPalette, gpu.renderInterface(), camera, 1, nullptr), kPOk);
    ASSERT_TRUE(gpu.endScene());
    const std::vector<tvtest::render::FrameTrace::Draw> draws = trace.draws();
    ASSERT_EQ(draws.size(), 2u);

    const uint32_t r = gpu.pixelRegisterOf(group, "SkinningMatrices");
    const uint32_t a = gpu.pixelRegisterOf(group, "afterMatrices");
    ASSERT_LT(r, PD3DProgram::kNoRegister);
    ASSERT_LT(a, PD3DProgram::kNoRegister);
    ASSERT_EQ(a, r + 159) << "the array's registers, then the next parameter's";

    const std::vector<float>& identities = draws[0].record->pixelConstants;
    // Registers are counted in fours of floats, so the record must reach float (r + 159) * 4
    // before the loop may read it.
    ASSERT_GE(identities.size(), size_t(r + 159) * 4);
    // Joint j starts at register r + 3j; joint 2, for instance, at r + 6.
    for (size_t j = 0; j < 53; ++j)
        EXPECT_EQ(rowsOf(identities.data() + (r + 3 * j) * 4), kIdentityRows) << "joint " << j;
    const std::vector<float>& gathered = draws[1].record->pixelConstants;
    ASSERT_GE(gathered.size(), size_t(a + 1) * 4);
    // The remap {2, 0} puts entry 2, floats 200 to 211, into the first three registers and entry 0
    // into the next three.
    EXPECT_EQ(rowsOf(gathered.data() + r * 4), rowsOf(palette.data() + 2 * 12));
    EXPECT_EQ(rowsOf(gathered.data() + (r + 3) * 4), rowsOf(palette.data()));
    EXPECT_EQ(gathered[(a) * 4], 5.0f) << "the parameter after the array keeps its own value";
}

// Three functions repoint parameters: one for the character's array, one that works through a
// render instance, and one for the scene's array. Another global is put in place first each time,
// so that a call which did nothing would show.
TEST_F(SkinningMatrices, WalksPointGlobalParametersAtTheProviders)
{
    GroupDesc desc;
    desc.name = "walked";
    // Sixty registers each keep both arrays within the 224 available to the pixel program; two of
    // 159 would need 318.
    desc.parameters = {{"SkinningMatrices[60]", "float4"}, {"ZADACgSkinningMatrices[60]", "float4"}};
    PShaderGroup* group = kit.group(desc);
    PShaderInstance* material = kit.material(group);
    const int32_t character = material->findParameter("SkinningMatrices", 0, nullptr);
    const int32_t scene = material->findParameter("ZADACgSkinningMatrices", 0, nullptr);
    ASSERT_TRUE(character >= 0 && scene >= 0);
    // Another global in their place first, as a database saved with one would.
    PShaderGlobal other{"otherGlobal", nullptr, nullptr, 0};
    // The other global lives on this test's stack while the material belongs to the longer-lived
    // kit, so both parameters must point elsewhere again by the end. The walks below see to that.
    ASSERT_EQ(material->getValues().setCustom(character, &other), kPOk);
    ASSERT_EQ(material->getValues().setCustom(scene, &other), kPOk);
    PRenderStreamInstance* instance = kit.renderInstance(kit.renderNode(kit.root(), -5.0f), material);

    bindSkinningMatrices(instance, material);
    EXPECT_EQ(material->getParameterValue(character)->value.global, characterSkinningMatricesGlobal());
    EXPECT_EQ(material->getParameterValue(scene)->value.global, &other) << "only its own parameter";
    // Only the instance is passed, so the material is reached through it; it has to have been
    // given that material when it was made.
    resetSkinningMatrixParameters(instance);
    EXPECT_EQ(material->getParameterValue(scene)->value.global, sceneSkinningMatricesGlobal());
    // Put back once more, or the next call would find the right global already there and prove
    // nothing.
    ASSERT_EQ(material->getValues().setCustom(scene, &other), kPOk);
    bindSkinningMatricesGlobal(material);
    EXPECT_EQ(material->getParameterValue(scene)->value.global, sceneSkinningMatricesGlobal());

    // A database that declares the parameters as plain constants: the
    // character walk leaves them alone.
    GroupDesc plainDesc;
    plainDesc.name = "plain";
    plainDesc.parameters = {{"SkinningMatrices", "float4x4"}};
    plainDesc.programs = false;
    PShaderInstance* plain = kit.material(kit.group(plainDesc));
    // A null instance is accepted as long as there is a material, and the next call shows that
    // both may be null.
    bindSkinningMatrices(nullptr, plain);
    bindSkinningMatrices(nullptr, nullptr);
    // The float4x4 parameter had no value and still has none, so the walk did not create one for
    // it.
    EXPECT_EQ(plain->getParameterValue(0), nullptr);
}

} // namespace
