// Direct3D 9 draw execution: the render context, passes, the engine values
// and instance values in the constant registers each draw used, streams.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/d3d9/PD3DProgram.h"
#include "engine/scene/d3d9/PD3DShader.h"
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/shaders/PDefaultShaderGroups.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/skinning/PSkinNode.h"
#include "engine/scene/types/PDataType.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "tests/engine/scene/d3d9_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The body uses none of these parameters; they are declared so that each gets registers the tests
// can look up by name. tintMatrix and tint are filled from the material, the others from the
// camera, node and render target.
const char* const kDrawVertexSource = R"(
float4x4 worldViewProj;
float4x4 tintMatrix;
float4 tint;
float4 viewportWidthInv;
float4 boneCount;
float4x4 projection;
float4x4 viewProjection;
float4x4 world;
float4x4 view;
float4x4 modelview; float4x4 modeli; float4x4 modelviewi; float4x4 modelviewproji; float4x4 modelit;
float4x4 modelviewit; float4x4 modelviewprojit; float4x4 modelt; float4x4 modelviewt; float4x4 modelviewprojt;
float4x4 viewi; float4x4 viewit;
float4 main(float3 p : POSITION, float3 uv : TEXCOORD0) : POSITION { return 0; }
)";
const char* const kDrawPixelSource = "float4 main(float3 uv : TEXCOORD0) : COLOR { return 0; }";

// Fixture with one complete drawable: a two-program shader group, a material made from it, an
// instance with streams and indices, and a node and camera placed in the world. Tests draw a frame
// with drawFrame and then read the recorded constants through vertexRegisters.
class D3DDraws : public d3dtest::D3DTest {
protected:
    void SetUp() override
    {
        D3DTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the set-up would go on with a renderer that may not exist.
        if (HasFatalFailure())
            return;
        // The stream names match what makeInstanceOf puts in its data source, and correspond to
        // the POSITION and TEXCOORD0 inputs of the vertex program.
        group = makeStreamGroup("drawGroup", {"Vertex", "ST"});
        vertexProgram = program("drawVs", kDrawVertexSource, 1);
        fragmentProgram = program("drawPs", kDrawPixelSource, 2);
        ASSERT_EQ(group->getPass(0).setVertexProgram(vertexProgram, plainCloneContext()), kPOk);
        ASSERT_EQ(group->getPass(0).setFragmentProgram(fragmentProgram, plainCloneContext()), kPOk);
        // Collected once both programs are in the pass and before the material is made, so that
        // the material has entries for the programs' parameters, such as tint.
        ASSERT_EQ(group->collectProgramDefinitions(), kPOk);
        material = makeInstance("drawMaterial", group);
        instance = makeInstanceOf("drawInstance", material);
        node = add<PRenderNode>(PTypes::RENDERNODE, "drawNode");
        ASSERT_EQ(node->addRenderInstance(instance), kPOk);
        camera = add<PCameraNode>(PTypes::CAMERANODE, "drawCamera");
        camera->setClipPlanes(1.0f, 100.0f);
        // The camera stands unrotated at (1, 2, 10) and looks down negative z.
        const float eye[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 10, 1};
        camera->setLocalMatrix(eye);
        // Only this camera's slot is brought up to date, and the view matrices are then made from
        // the new world matrix. Swapping the two calls would leave the view matrices behind the
        // camera's position.
        camera->getTransformCache()->update(camera->getTransformSlot());
        camera->updateViewMatrices();
        // Scaled by 2 along x and moved to (3, 0, -5). In view space the node's origin is (2, -2,
        // -15), which lies between the planes at 1 and 100.
        const float place[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, -5, 1};
        node->setLocalMatrix(place);
        node->getTransformCache()->update(node->getTransformSlot());
    }
    void TearDown() override
    {
        // The draw's bindings are dropped while the base fixture's device and renderer are still
        // there.
        unbindDraw();
        D3DTest::TearDown();
    }
    PShaderProgram* program(const char* id, const char* source, int32_t type)
    {
        PResult result = kPOk;
        PShaderProgram* made =
            createShaderProgram(m_db, id, source, nullptr, 0, type, findCodeType("HLSLSource"), &result, 0);
        // Reported with EXPECT because an ASSERT can only be used in a function that returns void;
        // a null program is therefore still returned to the caller.
        EXPECT_NE(made, nullptr) << result;
        return made;
    }
    // Builds a drawable instance in the order the calls depend on: the streams and the index
    // holder are added, then the shader instance, then the streams are bound to that shader, and
    // prepare comes last.
    PRenderStreamInstance* makeInstanceOf(const char* id, PShaderInstance* shaderInstance)
    {
        PRenderDataSource* source = makeSource((std::string(id) + "Source").c_str(), {"Vertex", "ST"}, 4);
        auto* indices = add<PRenderIndexSource>(PTypes::RENDERINDEXSOURCE, (std::string(id) + "Indices").c_str());
        // Four 16-bit indices drawn as a strip make two triangles. They are written below as 0, 1,
        // 2, 3, so each of the four vertices is used in order.
        EXPECT_EQ(indices->setup(PDataType::get(PDataType::findByName("ushort")), 4, PPrimitive::kTriangleStrip),
                  kPOk);
        auto* bytes = static_cast<uint16_t*>(indices->getLocalBuffer());
        for (uint16_t i = 0; i < 4; ++i)
            bytes[i] = i;
        EXPECT_EQ(source->setIndexSource(indices), kPOk);
        PRenderStreamInstance* made = makeStreamInstance(id);
        EXPECT_EQ(made->addStream(source), kPOk);
        // The same data source serves twice, as the vertex stream and as the holder of the indices
        // attached to it just above.
        EXPECT_EQ(made->setIndexHolder(source), kPOk);
        EXPECT_EQ(made->setShaderInstance(shaderInstance, false), kPOk);
        EXPECT_EQ(made->bindStreamsToShader(true), kPOk);
        EXPECT_EQ(made->prepare(), kPOk);
        return made;
    }
    // One frame drawing the instance; the draws it recorded.
    // Flipped as drawing into a texture target leaves the interface.
    const std::vector<plat::gfx::DrawRecord>& drawFrame(PRenderInstance* which = nullptr, bool flipped = false)
    {
        recorder().clear();
        EXPECT_TRUE(renderer->beginScene(0));
        // Set on every call, so a flipped frame does not carry over into the next one drawn
        // through this helper.
        renderer->setFlipped(flipped);
        EXPECT_EQ(PRenderInterface::drawWithShaderInstance(which ? which : instance, renderer.get(), camera, 1,
                                                           nullptr),
                  kPOk);
        EXPECT_TRUE(renderer->endScene());
        return recorder().draws();
    }
    // Gives the position of the first parameter with this name, passing over those without one, or
    // -1 when there is none.
    int32_t parameterIndex(const PShaderProgramCode& block, const char* name)
    {
        for (uint32_t i = 0; i < block.parameterCount; ++i)
            if (block.parameters[i].name && std::strcmp(block.parameters[i].name, name) == 0)
                return int32_t(i);
        return -1;
    }
    // The registers a vertex parameter took, read from a draw.
    std::vector<float> vertexRegisters(const plat::gfx::DrawRecord& draw, const char* name, uint32_t count)
    {
        const PShaderProgramCode& block = vertexProgram->getCodeBlock(0);
        auto* made = static_cast<PD3DProgram*>(block.findPlatformProgram(renderer->getId()));
        EXPECT_NE(made, nullptr);
        const int32_t i = parameterIndex(block, name);
        EXPECT_GE(i, 0) << name;
        // The checks above only record a failure and carry on, so this return is what prevents a
        // null program or an index of -1 from being used.
        if (!made || i < 0)
            return {};
        const uint32_t r = made->registerOf(uint32_t(i));
        // A recording too short to reach these registers is read as zeros. That is why the tests
        // take a 0 to mean that nothing was written.
        if (draw.vertexConstants.size() < size_t(r + count) * 4)
            return std::vector<float>(size_t(count) * 4, 0.0f);
        return std::vector<float>(draw.vertexConstants.begin() + r * 4, draw.vertexConstants.begin() + (r + count) * 4);
    }
    // Matrices here are stored by rows while the registers take them by columns, so the first
    // register holds elements 0, 4, 8 and 12.
    static std::vector<float> transposed(const float m[16])
    {
        std::vector<float> out(16);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[size_t(c * 4 + r)] = m[r * 4 + c];
        return out;
    }
    // M × F × D, computed here apart from the back end.
    static void deviceClip(float out[16], const float m[16], bool flipped)
    {
        // With row vectors, a -1 in this place negates the y column of the product, which turns
        // the image upside down; without the flip this is the identity.
        float f[16] = {1, 0, 0, 0, 0, flipped ? -1.0f : 1.0f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Moves depth from the range -1 to 1 into Direct3D's 0 to 1: the new z is 0.5 z + 0.5 w,
        // so z = -w gives 0 and z = w gives w.
        float d[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};
        float mf[16];
        multiplyMatrix(mf, m, f);
        multiplyMatrix(out, mf, d);
    }

    PShaderGroup* group = nullptr;
    PShaderProgram* vertexProgram = nullptr;
    PShaderProgram* fragmentProgram = nullptr;
    PShaderInstance* material = nullptr;
    PRenderStreamInstance* instance = nullptr;
    PRenderNode* node = nullptr;
    PCameraNode* camera = nullptr;
};

TEST_F(D3DDraws, OneContextAtATime)
{
    PRenderContext* first = renderer->createRenderContext(camera, 1);
    ASSERT_NE(first, nullptr);
    // While the first context exists a second request gets null; destroying the first makes room
    // again.
    EXPECT_EQ(renderer->createRenderContext(camera, 1), nullptr);
    EXPECT_TRUE(renderer->destroyRenderContext(first));
    PRenderContext* again = renderer->createRenderContext(camera, 1);
    EXPECT_NE(again, nullptr);
    EXPECT_TRUE(renderer->destroyRenderContext(again));
    // Destroying a null context counts as success.
    EXPECT_TRUE(renderer->destroyRenderContext(nullptr));
}

TEST_F(D3DDraws, PassesBeginAndEndOnlyInTurn)
{
    PShader* shader = renderer->getPlatformShader(group);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(renderer->getPlatformShader(group), shader) << "found, not made again";
    EXPECT_STREQ(shader->getId(), "D3DShader_drawGroup");
    auto* context = static_cast<PD3DRenderContext*>(renderer->createRenderContext(camera, 1));
    ASSERT_NE(context, nullptr);
    // begin returns the number of passes, here 1, which makes 0 the only valid pass index.
    EXPECT_EQ(shader->begin(context, 0), 1);
    EXPECT_FALSE(shader->beginPass(context, 1)) << "past the count";
    // An index of -1 means that no pass is active, and a refused beginPass has to leave it that
    // way.
    EXPECT_EQ(context->passIndex, -1);
    EXPECT_TRUE(shader->beginPass(context, 0));
    EXPECT_FALSE(shader->beginPass(context, 0)) << "a pass is active";
    EXPECT_EQ(context->passIndex, 0);
    // Ending a pass that is not the active one is ignored, so the real pass still has to be ended
    // with its own index below.
    shader->endPass(context, 3);
    EXPECT_EQ(context->passIndex, 0) << "another index leaves the pass active";
    shader->endPass(context, 0);
    EXPECT_EQ(context->passIndex, -1);
    EXPECT_FALSE(shader->bindInstance(context, material)) << "no active pass";
    shader->end(context);
    // end detaches the shader from the context, but the context itself lives on until it is
    // destroyed.
    EXPECT_EQ(context->shader, nullptr);
    renderer->destroyRenderContext(context);
}

TEST_F(D3DDraws, DrawRecordsTheDeclarationProgramsAndMatrices)
{
    const auto& draws = drawFrame();
    ASSERT_EQ(draws.size(), 1u);
    const plat::gfx::DrawRecord& draw = draws[0];
    EXPECT_EQ(draw.kind, plat::gfx::DrawRecord::Kind::Indexed);
    ASSERT_NE(draw.declaration, nullptr);
    const auto& elements = draw.declaration->elements();
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].usage, plat::gfx::DeclUsage::Position);
    EXPECT_EQ(elements[1].usage, plat::gfx::DeclUsage::TexCoord);
    EXPECT_NE(draw.vertexShader, nullptr);
    EXPECT_NE(draw.pixelShader, nullptr);
    EXPECT_NE(draw.streams[0].buffer, nullptr);

    // One row per engine matrix: what the registers hold against matrices
    // worked out here.
    float wvp[16], expect[16];
    multiplyMatrix(wvp, node->getWorldMatrix(), camera->getViewProjectionMatrix());
    // Even without a flip the depth conversion applies, so the expected matrix is not simply the
    // product above. The world and view matrices further down contain no projection and are
    // compared without it.
    deviceClip(expect, wvp, false);
    EXPECT_EQ(vertexRegisters(draw, "worldViewProj", 4), transposed(expect));
    deviceClip(expect, camera->getProjectionMatrix(), false);
    EXPECT_EQ(vertexRegisters(draw, "projection", 4), transposed(expect));
    deviceClip(expect, camera->getViewProjectionMatrix(), false);
    EXPECT_EQ(vertexRegisters(draw, "viewProjection", 4), transposed(expect));
    EXPECT_EQ(vertexRegisters(draw, "world", 4), transposed(node->getWorldMatrix()));
    EXPECT_EQ(vertexRegisters(draw, "view", 4), transposed(camera->getViewMatrix()));
    // Without a viewport the target size is 0: nothing is written.
    EXPECT_EQ(vertexRegisters(draw, "viewportWidthInv", 1)[0], 0.0f);
    // Not a skin node: nothing is written.
    EXPECT_EQ(vertexRegisters(draw, "boneCount", 1)[0], 0.0f);
}

TEST_F(D3DDraws, ViewportValuesFollowTheTargetSize)
{
    // The reciprocal of the width is expected: 1 / 1280 = 0.00078125.
    renderer->setViewport(0, 0, 1280, 720);
    const auto& draws = drawFrame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(vertexRegisters(draws[0], "viewportWidthInv", 1)[0], 0.00078125f);
}

TEST_F(D3DDraws, FlippedDrawsNegateTheYColumnOfTheProjectionFamily)
{
    const auto& draws = drawFrame(nullptr, true);
    ASSERT_EQ(draws.size(), 1u);
    float wvp[16], expect[16];
    multiplyMatrix(wvp, node->getWorldMatrix(), camera->getViewProjectionMatrix());
    deviceClip(expect, wvp, true);
    EXPECT_EQ(vertexRegisters(draws[0], "worldViewProj", 4), transposed(expect));
    // The flip reaches a bare projection as well as the products that contain one, so each matrix
    // that ends in clip space turns over in the same way.
    deviceClip(expect, camera->getProjectionMatrix(), true);
    EXPECT_EQ(vertexRegisters(draws[0], "projection", 4), transposed(expect));
    // The view matrix has no projection in it: unchanged.
    EXPECT_EQ(vertexRegisters(draws[0], "view", 4), transposed(camera->getViewMatrix()));
}

TEST_F(D3DDraws, InstanceValuesReachTheRegisters)
{
    const PShaderProgramCode& block = vertexProgram->getCodeBlock(0);
    float rows[16];
    // The values 1 to 16 are all different, so a transposed or shifted matrix cannot pass. By
    // columns, the first register should read 1, 5, 9, 13.
    for (int i = 0; i < 16; ++i)
        rows[i] = float(i + 1);
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const int32_t tintMatrix = material->getValues().findIndexByName("tintMatrix", 0);
    const int32_t tintVector = material->getValues().findIndexByName("tint", 0);
    ASSERT_GE(tintMatrix, 0);
    ASSERT_GE(tintVector, 0);
    const int32_t float4x4 = int32_t(PDataType::findByName("float4x4"));
    const int32_t float4 = int32_t(PDataType::findByName("float4"));
    // The values are set on the material, not on the program; they reach the registers because the
    // instance is drawn with that material.
    ASSERT_EQ(material->getValues().setMatrix(tintMatrix, rows, kPParamConstant, float4x4), kPOk);
    ASSERT_EQ(material->getValues().setVector(tintVector, tint, kPParamConstant, float4), kPOk);
    ASSERT_GE(parameterIndex(block, "tintMatrix"), 0);
    const auto& draws = drawFrame();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(vertexRegisters(draws[0], "tintMatrix", 4), transposed(rows)) << "rows become columns";
    EXPECT_EQ(vertexRegisters(draws[0], "tint", 1), std::vector<float>(tint, tint + 4));
}

TEST_F(D3DDraws, BoneCountComesFromSkinNodes)
{
    auto* skin = add<PSkinNode>(PTypes::SKINNODE, "drawSkin");
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->setJointCount(30), kPOk);
    // Uses the same material as the plain instance. Only the owning node differs, so the bone
    // count of 30 can come from nowhere but the skin node.
    PRenderStreamInstance* skinned = makeInstanceOf("skinnedInstance", material);
    ASSERT_EQ(skin->addRenderInstance(skinned), kPOk);
    const auto& draws = drawFrame(skinned);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(vertexRegisters(draws[0], "boneCount", 1)[0], 30.0f);
}

TEST_F(D3DDraws, AnInstanceWithoutANodeBindsButWritesNoInstanceValue)
{
    // Never added to a node, so there is no world matrix or owner for the per-instance values to
    // be taken from.
    PRenderStreamInstance* loose = makeInstanceOf("looseInstance", material);
    ASSERT_EQ(loose->getOwningNode(), nullptr);
    auto* context = static_cast<PD3DRenderContext*>(renderer->createRenderContext(camera, 1));
    PShader* shader = renderer->getPlatformShader(group);
    shader->begin(context, 0);
    ASSERT_TRUE(shader->beginPass(context, 0));
    // All 256 registers are filled with -1 after beginPass, so anything the pass itself wrote is
    // already covered over. A register that differs afterwards must have been written by
    // bindSource.
    device->setVertexShaderConstantF(0, std::vector<float>(256 * 4, -1.0f).data(), 256);
    EXPECT_TRUE(shader->bindSource(context, loose));
    EXPECT_EQ(device->vertexShaderConstants()[0], -1.0f);
    // ASSERT stops at the first register float that changed; EXPECT could report up to 1024
    // failures for one mistake.
    for (uint32_t i = 0; i < 256 * 4; ++i)
        ASSERT_EQ(device->vertexShaderConstants()[i], -1.0f) << i;
    shader->endPass(context, 0);
    shader->end(context);
    renderer->destroyRenderContext(context);
}

TEST_F(D3DDraws, AVertexOnlyPassDrawsWithTheNullPixelProgram)
{
    // Only the vertex program stays in the pass. The draw still needs a pixel shader, and the
    // recorded one must be the renderer's own null program.
    ASSERT_EQ(group->getPass(0).setFragmentProgram(nullptr, plainCloneContext()), kPOk);
    const auto& draws = drawFrame();
    ASSERT_EQ(draws.size(), 1u);
    auto* nullProgram =
        static_cast<PD3DProgram*>(renderer->nullPixelProgram()->findPlatformProgram(renderer->getId()));
    ASSERT_NE(nullProgram, nullptr);
    EXPECT_EQ(draws[0].pixelShader, nullProgram->deviceShader());
}

TEST_F(D3DDraws, APassRestoresOnlyTheGroupsTheLastOneSet)
{
    ASSERT_EQ(group->setPassCount(2), kPOk);
    PShaderGroupPass& first = group->getPass(0);
    PShaderGroupPass& second = group->getPass(1);
    ASSERT_EQ(first.setDepthMask(0), kPOk);
    ASSERT_EQ(first.setCullFace(1), kPOk);
    ASSERT_EQ(second.setDepthMask(0), kPOk);
    // The added pass gets the programs of its own that it needs in order to begin; those set in
    // the fixture belong to pass 0.
    ASSERT_EQ(second.setVertexProgram(vertexProgram, plainCloneContext()), kPOk);
    ASSERT_EQ(second.setFragmentProgram(fragmentProgram, plainCloneContext()), kPOk);
    PShader* shader = renderer->getPlatformShader(group);
    auto* context = static_cast<PD3DRenderContext*>(renderer->createRenderContext(camera, 1));
    ASSERT_EQ(shader->begin(context, 0), 2);
    ASSERT_TRUE(shader->beginPass(context, 0));
    // The context remembers which state groups the pass set. The next beginPass compares against
    // this to decide what has to go back to its base value.
    EXPECT_EQ(context->appliedStateGroups, PShaderGroupPass::kDepthMask | PShaderGroupPass::kCullFace);
    shader->endPass(context, 0);
    // Forget the first pass's writes, so that the counts below cover only the change from pass 0
    // to pass 1.
    recorder().clear();
    ASSERT_TRUE(shader->beginPass(context, 1));
    // Only the cull mode goes back to the base state; the depth mask stays.
    EXPECT_EQ(recorder().renderWrites(plat::gfx::RenderState::ZWriteEnable).size(), 0u);
    // Pass 1 does not set the cull mode, so it is restored once. Both passes want a depth mask of
    // 0, so no depth write is expected at all.
    EXPECT_EQ(recorder().renderWrites(plat::gfx::RenderState::CullMode).size(), 1u);
    EXPECT_EQ(context->appliedStateGroups, PShaderGroupPass::kDepthMask);
    shader->endPass(context, 1);
    shader->end(context);
    recorder().clear();
    // The depth mask from pass 1 outlives endPass and end. Destroying the context is what puts it
    // back, with a single write of 1.
    renderer->destroyRenderContext(context);
    EXPECT_EQ(recorder().renderWrites(plat::gfx::RenderState::ZWriteEnable), std::vector<uint32_t>{1u});
}

} // namespace

namespace {

TEST_F(D3DDraws, FlippedPassesUseTheInvertedBlockOnlyWhenItMatches)
{
    PShaderGroup* textured = defaultShaderGroup(kPDefaultTextured);
    ASSERT_NE(textured, nullptr);
    auto* shader = static_cast<PD3DShader*>(renderer->getPlatformShader(textured));
    ASSERT_NE(shader, nullptr);
    const PD3DPass& pass = shader->getPass(0);
    ASSERT_NE(pass.invertedVertexCode, nullptr);
    ASSERT_NE(pass.maps.vertexBlock, nullptr);
    // Finds the program this renderer made for a code block, so that it can be compared with the
    // one the context has chosen.
    auto programOf = [&](const PShaderProgramCode* block) {
        return static_cast<PD3DProgram*>(block->findPlatformProgram(renderer->getId()));
    };
    for (bool flipped : {false, true}) {
        // Set before beginPass, because that is where the choice between the normal and the
        // inverted vertex program shows in the context.
        renderer->setFlipped(flipped);
        auto* context = static_cast<PD3DRenderContext*>(renderer->createRenderContext(camera, 1));
        shader->begin(context, 0);
        ASSERT_TRUE(shader->beginPass(context, 0));
        EXPECT_EQ(context->vertexProgram, programOf(flipped ? pass.invertedVertexCode : pass.maps.vertexBlock));
        shader->endPass(context, 0);
        shader->end(context);
        renderer->destroyRenderContext(context);
    }
    // An inverted block that declares other parameters is not used.
    auto* inverted = const_cast<PShaderProgramCode*>(pass.invertedVertexCode);
    const uint32_t kept = inverted->parameterCount;
    // One parameter more than the normal block is enough to make the two disagree. The renderer is
    // still flipped from the last turn of the loop, so the normal program below is chosen because
    // of the mismatch and not for lack of a flip.
    ASSERT_EQ(inverted->setParameterCount(int32_t(kept + 1)), kPOk);
    auto* context = static_cast<PD3DRenderContext*>(renderer->createRenderContext(camera, 1));
    shader->begin(context, 0);
    ASSERT_TRUE(shader->beginPass(context, 0));
    EXPECT_EQ(context->vertexProgram, programOf(pass.maps.vertexBlock));
    shader->endPass(context, 0);
    shader->end(context);
    renderer->destroyRenderContext(context);
    // The block belongs to a default shader group and not to this test, so its own count is put
    // back.
    ASSERT_EQ(inverted->setParameterCount(int32_t(kept)), kPOk);
    renderer->setFlipped(false);
}

} // namespace

namespace {

TEST_F(D3DDraws, ADeclarationTheDeviceLetGoOfIsNotSharedAgain)
{
    ASSERT_EQ(drawFrame().size(), 1u);
    // The instance lets its declaration go while the device still has it
    // bound; then the device lets go too.
    instance->releasePlatformData();
    renderer->binding().vertexDeclaration = nullptr;
    // Clearing the field above changes the renderer's wanted binding; the flush passes it on to
    // the device, which then drops its hold on the declaration.
    renderer->flushBindings();
    // The same layout again: a new declaration, never the released one (the
    // strict device fails the test on a use after release).
    ASSERT_EQ(drawFrame().size(), 1u);
    EXPECT_NE(recorder().draws()[0].declaration, nullptr);
}

} // namespace

namespace {

// The sixteen floats in stored order, the counterpart of transposed for matrices that reach the
// registers without being turned.
std::vector<float> rowsOf(const float m[16]) { return std::vector<float>(m, m + 16); }

TEST_F(D3DDraws, EveryEngineMatrixAgainstOneWorkedOutHere)
{
    // A traversal keeps the node's inverse world matrix; this immediate
    // draw has none, so it is brought up to date here.
    node->refreshInverseWorldMatrix();
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "not flipped");
        const auto& draws = drawFrame(nullptr, flipped);
        ASSERT_EQ(draws.size(), 1u);
        const float* w = node->getWorldMatrix();
        float wi[16], wv[16], wvi[16], wvp[16], m[16], mi[16], p[16], vp[16];
        ASSERT_TRUE(invertMatrix(wi, w));
        multiplyMatrix(wv, w, camera->getViewMatrix());
        ASSERT_TRUE(invertMatrix(wvi, wv));
        multiplyMatrix(wvp, w, camera->getViewProjectionMatrix());
        deviceClip(m, wvp, flipped);
        // The inverse is taken after the flip and the depth conversion, so it undoes the matrix
        // the shader really receives and not the plain world-view-projection product.
        ASSERT_TRUE(invertMatrix(mi, m));
        deviceClip(p, camera->getProjectionMatrix(), flipped);
        deviceClip(vp, camera->getViewProjectionMatrix(), flipped);
        // What each parameter's four registers hold: a matrix transposed, or
        // as it is stored where the type says so.
        struct Row {
            const char* name;
            std::vector<float> registers;
        };
        // A parameter that asks for a transpose is turned twice, once by its meaning and once for
        // the registers, and the two cancel. So modelt is the world matrix as stored and modelit
        // its inverse as stored. For viewi the camera's world matrix serves, being the inverse of
        // the view.
        const Row rows[] = {
            {"world", transposed(w)},
            {"modelview", transposed(wv)},
            {"worldViewProj", transposed(m)},
            {"modeli", transposed(wi)},
            {"modelviewi", transposed(wvi)},
            {"modelviewproji", transposed(mi)},
            {"modelit", rowsOf(wi)},
            {"modelviewit", rowsOf(wvi)},
            {"modelviewprojit", rowsOf(mi)},
            {"modelt", rowsOf(w)},
            {"modelviewt", rowsOf(wv)},
            {"modelviewprojt", rowsOf(m)},
            {"projection", transposed(p)},
            {"viewProjection", transposed(vp)},
            {"view", transposed(camera->getViewMatrix())},
            {"viewi", transposed(camera->getWorldMatrix())},
            {"viewit", rowsOf(camera->getWorldMatrix())},
        };
        for (const Row& row : rows) {
            const std::vector<float> got = vertexRegisters(draws[0], row.name, 4);
            // vertexRegisters gives an empty vector when a name is not found; stopping here
            // prevents the loop from reading past its end.
            ASSERT_EQ(got.size(), 16u) << row.name;
            for (size_t i = 0; i < 16; ++i)
                EXPECT_NEAR(got[i], row.registers[i], 1e-4f * (1.0f + std::fabs(row.registers[i])))
                    << row.name << " [" << i << "]";
        }
    }
}

} // namespace
