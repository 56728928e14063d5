// Immediate geometry: batches written in place into dynamic streams, drawn
// with the shader instance of a draw scope, rewound each frame.
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/immediate/paShaderDrawScope.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/drawables/PRenderDataSource.h"
#include "engine/scene/drawables/PRenderIndexSource.h"
#include "engine/scene/drawables/PRenderStream.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/render/PRenderType.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderGroupPass.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/shaders/PShaderProgram.h"
#include "engine/scene/views/PCameraNode.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/log_capture.h"

#include <cstring>

namespace windowtest {
namespace {

namespace gfx = plat::gfx;

// Checks immediate geometry through what reaches the device: the recorded draws and the bytes in
// the vertex buffers. The fixture builds one shader instance that can draw and one without a
// shader group, and its helpers run whole batches and read streams back. Within a scene, a draw
// scope is opened over the camera and an instance, then begin, addVertex and end fill and draw a
// batch. The next beginScene starts a new frame that writes from the start of the buffers again,
// which is why two of the tests run a second scene.
class ImmediateInstance : public WindowTest {
protected:
    // The window opens first because backEnd() goes through its renderer. The rest is built bottom
    // up: two programs, a group whose single pass uses them, then an instance over the group. A
    // fatal failure here makes googletest skip the test body, so the tests use material and camera
    // without checking them.
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        m_db = PDatabase::find(PDatabase::create("immediateShaders", nullptr));
        ASSERT_NE(m_db, nullptr);
        PResult result = kPOk;
        PShaderProgram* vs = createShaderProgram(
            m_db, "screenVs",
            "float4 main(float3 p : POSITION, float4 c : COLOR0, float2 uv : TEXCOORD0) : POSITION { return 0; }",
            nullptr, 0, 1, findCodeType("HLSLSource"), &result, 0);
        PShaderProgram* ps = createShaderProgram(m_db, "screenPs", "float4 main(float4 c : COLOR0) : COLOR { return c; }",
                                                 nullptr, 0, 2, findCodeType("HLSLSource"), &result, 0);
        ASSERT_NE(vs, nullptr);
        ASSERT_NE(ps, nullptr);
        auto* group = static_cast<PShaderGroup*>(m_db->createAndAdd(&PTypes::SHADERGROUP, "screenGroup", &result));
        ASSERT_NE(group, nullptr);
        group->setPassCount(1);
        // The count is set before the definitions are filled in by index. A vertex takes 3 floats
        // of position, 4 of colour and 2 of texture coordinate, so the strides are 12, 16 and 8
        // bytes. The byte offsets expected below depend on these types and on this order.
        group->setStreamDefinitionCount(3);
        group->setStreamDefinition(0, "POSITION", PRenderType::find("ScreenVertex"));
        group->setStreamDefinition(1, "COLOR", PRenderType::find("Color"));
        group->setStreamDefinition(2, "TEXCOORD", PRenderType::find("ST"));
        group->getPass(0).setVertexProgram(vs, plainCloneContext());
        group->getPass(0).setFragmentProgram(ps, plainCloneContext());
        // Runs once the pass holds both programs, as it gathers from them.
        group->collectProgramDefinitions();
        material = static_cast<PShaderInstance*>(m_db->createAndAdd(&PTypes::SHADERINSTANCE, "screenMaterial", &result));
        ASSERT_NE(material, nullptr);
        material->setShaderGroup(group, plainCloneContext());
        // Gets no shader group on purpose: a scope over it must report kNoShaderGroup.
        bare = static_cast<PShaderInstance*>(m_db->createAndAdd(&PTypes::SHADERINSTANCE, "bareMaterial", &result));
        camera = m_db->createCameraNode("screenCamera");
        ASSERT_NE(camera, nullptr);
    }
    PD3DRenderInterface* backEnd() const { return renderer->getBackEnd(); }

    // One batch of n vertices of the kind at x = first, first + 1, ...
    void batch(paImmediateRenderInstance& immediate, PShaderInstance* shader, int32_t kind, uint32_t n, float first)
    {
        // The scope outlives the batch: it is opened before begin and closes only when this
        // function returns, after end has drawn.
        paShaderDrawScope scope(backEnd(), camera, shader, -1);
        immediate.begin(&scope, kind, n);
        for (uint32_t i = 0; i < n; ++i)
            immediate.addVertex(first + float(i), 0.5f, 0.0f);
        immediate.end();
    }
    // The floats the device's buffer of a stream holds.
    std::vector<float> streamFloats(PDataBlock* block, uint32_t vertices, uint32_t floatsEach) const
    {
        // Reads from the start of the buffer, not from a batch's offset, so vertex 0 is the first
        // one written in the frame. floatsEach must match the stream: 3, 4 or 2 for streams 0, 1
        // and 2.
        auto* data = static_cast<PD3DVertexBufferData*>(backEnd()->getBoundData(block, nullptr));
        // Starts as zeros, so a stream without a device buffer reads as zeros instead of crashing
        // the test.
        std::vector<float> out(size_t(vertices) * floatsEach);
        if (data && data->buffer)
            memcpy(out.data(), gfx::testing::bufferBytes(data->buffer), out.size() * sizeof(float));
        return out;
    }
    PDataBlock* block(paImmediateRenderInstance& immediate, uint32_t stream) const
    {
        return immediate.getDataSource()->getStream(stream)->getDataBlock();
    }
    // The offsets of streams 0-2 in the draw, in bytes.
    static std::vector<uint32_t> offsets(const gfx::DrawRecord& draw)
    {
        return {draw.streams[0].offset, draw.streams[1].offset, draw.streams[2].offset};
    }

    PDatabase* m_db = nullptr;
    PShaderInstance* material = nullptr;
    PShaderInstance* bare = nullptr;
    PCameraNode* camera = nullptr;
};

TEST_F(ImmediateInstance, BatchesOfOneFrameFollowEachOtherAndEachStartsAtIndexZero)
{
    paImmediateRenderInstance immediate(backEnd(), "screenQuads", 64);
    ASSERT_TRUE(immediate.isBuilt());
    renderer->beginScene(false);
    // Drops whatever was recorded earlier, so that draws[0] is this frame's first batch.
    device()->recorder().clear();
    batch(immediate, material, paImmediateRenderInstance::kQuads, 4, 0.0f);
    batch(immediate, material, paImmediateRenderInstance::kQuads, 8, 4.0f);
    const auto& draws = device()->recorder().draws();
    ASSERT_EQ(draws.size(), 2u);
    // Quads: 6 indices (two triangles) per 4 vertices.
    EXPECT_EQ(draws[0].primitive, gfx::Primitive::TriangleList);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    // 8 vertices are 2 quads, hence 4 triangles and 12 indices.
    EXPECT_EQ(draws[1].primitiveCount, 4u);
    EXPECT_EQ(draws[0].startIndex, 0u);
    // A later batch moves the stream offsets, not the start index. Its indices count from its own
    // first vertex, so the same index pattern serves a batch wherever it lies in the buffers.
    EXPECT_EQ(draws[1].startIndex, 0u);
    EXPECT_EQ(offsets(draws[0]), (std::vector<uint32_t>{0, 0, 0}));
    // The second batch's streams start at vertex 4: 4 x 12, 4 x 16, 4 x 8 bytes.
    EXPECT_EQ(offsets(draws[1]), (std::vector<uint32_t>{48, 64, 32}));
    EXPECT_EQ(immediate.getFrameVertexCount(), 12u);
    // Quad k is (4k, 4k+2, 4k+3) and (4k, 4k+1, 4k+2).
    const auto* indices = reinterpret_cast<const uint16_t*>(gfx::testing::bufferBytes(draws[1].indices));
    // These are the second batch's indices: they run from 0 to 7 although its vertices are 4 to 11
    // of the frame.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12),
              (std::vector<uint16_t>{0, 2, 3, 0, 1, 2, 4, 6, 7, 4, 5, 6}));
    renderer->endScene();

    // A new frame writes at the start of the buffers again.
    renderer->beginScene(false);
    device()->recorder().clear();
    batch(immediate, material, paImmediateRenderInstance::kQuads, 4, 100.0f);
    ASSERT_EQ(device()->recorder().draws().size(), 1u);
    EXPECT_EQ(offsets(device()->recorder().draws()[0]), (std::vector<uint32_t>{0, 0, 0}));
    // Vertex 0 held x = 0 in the first frame; reading 100 shows it was overwritten in place.
    EXPECT_EQ(streamFloats(block(immediate, 0), 1, 3), (std::vector<float>{100.0f, 0.5f, 0.0f}));
    renderer->endScene();
}

TEST_F(ImmediateInstance, ColourStartsWhiteAndTheTexCoordPersists)
{
    paImmediateRenderInstance immediate(backEnd(), "screenColours", 16);
    renderer->beginScene(false);
    {
        paShaderDrawScope scope(backEnd(), camera, material, -1);
        immediate.begin(&scope, paImmediateRenderInstance::kTriangles, 3);
        immediate.addVertex(0, 0, 0);
        // Colour and texture coordinate are state that addVertex copies into each vertex, so a
        // change reaches only the vertices added after it. The vertex at x = 0 keeps white and (0,
        // 0).
        immediate.setTexCoord(0.25f, 0.75f);
        const float red[4] = {1, 0, 0, 0.5f};
        immediate.setColour(red);
        immediate.addVertex(1, 0, 0);
        immediate.addVertex(2, 0, 0);
        immediate.end();
    }
    {
        paShaderDrawScope scope(backEnd(), camera, material, -1);
        immediate.begin(&scope, paImmediateRenderInstance::kLines, 2);
        immediate.addVertex(3, 0, 0);
        immediate.addVertex(4, 0, 0);
        immediate.end();
    }
    renderer->endScene();
    // Three vertices of four floats: white for the first, then the half-transparent red twice.
    EXPECT_EQ(streamFloats(block(immediate, 1), 3, 4),
              (std::vector<float>{1, 1, 1, 1, 1, 0, 0, 0.5f, 1, 0, 0, 0.5f}));
    // Five vertices, three of the triangle and two of the line. The line never sets a coordinate,
    // so its (0.25, 0.75) comes from the batch before, across a change of scope.
    EXPECT_EQ(streamFloats(block(immediate, 2), 5, 2),
              (std::vector<float>{0, 0, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f}));
    const auto& draws = device()->recorder().draws();
    ASSERT_GE(draws.size(), 2u);
    // Counted from the end because this test does not clear the recorder.
    const gfx::DrawRecord& lines = draws[draws.size() - 1];
    EXPECT_EQ(lines.primitive, gfx::Primitive::LineList);
    EXPECT_EQ(lines.primitiveCount, 1u);
    EXPECT_EQ(draws[draws.size() - 2].primitive, gfx::Primitive::TriangleList);
}

TEST_F(ImmediateInstance, AScopeThatCannotBeginDrawsNothingButTheBatchIsFilled)
{
    paImmediateRenderInstance immediate(backEnd(), "screenFailed", 16);
    renderer->beginScene(false);
    device()->recorder().clear();
    {
        paShaderDrawScope noInstance(backEnd(), camera, nullptr, -1);
        EXPECT_EQ(noInstance.getStatus(), paShaderDrawScope::kNoShaderGroup);
        paShaderDrawScope noGroup(backEnd(), camera, bare, -1);
        EXPECT_EQ(noGroup.getStatus(), paShaderDrawScope::kNoShaderGroup);
        // begin still takes the batch when the scope is not ready. The four vertices are written
        // and use up room in the frame, and only the draw is left out.
        immediate.begin(&noGroup, paImmediateRenderInstance::kTriangleStrip, 4);
        for (int i = 0; i < 4; ++i)
            immediate.addVertex(float(i), 0, 0);
        immediate.end();
    }
    EXPECT_TRUE(device()->recorder().draws().empty());
    EXPECT_EQ(immediate.getFrameVertexCount(), 4u);
    paShaderDrawScope ready(backEnd(), camera, material, 0);
    EXPECT_EQ(ready.getStatus(), paShaderDrawScope::kReady);
    renderer->endScene();
}

// What callers (scripts, through quads and text) may get wrong: each row
// fills one frame and says what it draws and keeps.
struct BatchRow {
    // Streamed into each failed check, since the rows share one test body.
    const char* what;
    uint32_t capacity;
    uint32_t announced; // vertices begin announces
    uint32_t added;     // addVertex calls
    bool released;      // the scene objects are gone (a failed rebuild)
    bool accepted;      // what begin answers
    // Counts what was kept: with 3 announced and 9 added it is 3, and a refused batch adds 0.
    uint32_t frameVertices;
    size_t draws;
    bool logged;
};

class ImmediateBatches : public ImmediateInstance, public testing::WithParamInterface<BatchRow> {};

TEST_P(ImmediateBatches, Table)
{
    const BatchRow& row = GetParam();
    paImmediateRenderInstance immediate(backEnd(), "screenRow", row.capacity);
    ASSERT_TRUE(immediate.isBuilt());
    // Released only after isBuilt() has passed, so the row starts from an instance that was built
    // and then lost its objects.
    if (row.released)
        immediate.release();
    // Made after the instance, so it covers the frame alone and not the building.
    tvtest::LogCapture log;
    renderer->beginScene(false);
    device()->recorder().clear();
    {
        paShaderDrawScope scope(backEnd(), camera, material, -1);
        EXPECT_EQ(immediate.begin(&scope, paImmediateRenderInstance::kTriangles, row.announced), row.accepted)
            << row.what;
        // Runs even when begin has refused, since callers may ignore its answer: addVertex and end
        // must then change and draw nothing.
        for (uint32_t i = 0; i < row.added; ++i)
            immediate.addVertex(float(i), 0, 0);
        immediate.end();
    }
    EXPECT_EQ(immediate.getFrameVertexCount(), row.frameVertices) << row.what;
    EXPECT_EQ(device()->recorder().draws().size(), row.draws) << row.what;
    bool said = false;
    // Lines are matched by the instance's name, so unrelated log output does not count.
    for (const auto& line : log.lines)
        said = said || line.text.find("screenRow") != std::string::npos;
    EXPECT_EQ(said, row.logged) << row.what;
    renderer->endScene();
}

// A 16-bit index reaches 65535, so 65536 vertices are the most a batch can address and 65537 are
// refused. Those rows have a capacity of 70000 to make the index range the limit that decides. A
// released instance refuses without logging, unlike the two rows that are too large.
INSTANTIATE_TEST_SUITE_P(
    Rows, ImmediateBatches,
    testing::Values(BatchRow{"a batch that fits", 16, 3, 3, false, true, 3, 1, false},
                    BatchRow{"extra vertices are dropped", 16, 3, 9, false, true, 3, 1, false},
                    BatchRow{"a batch past the capacity", 16, 17, 17, false, false, 0, 0, true},
                    BatchRow{"past the 16-bit indices", 70000, 65537, 65537, false, false, 0, 0, true},
                    BatchRow{"the most the indices reach", 70000, 65536, 65536, false, true, 65536, 1, false},
                    BatchRow{"no scene objects", 16, 3, 3, true, false, 0, 0, false}));

TEST_F(ImmediateInstance, ABatchPastTheCapacityIsLoggedOnceAFrameAndTheNextFrameDraws)
{
    paImmediateRenderInstance immediate(backEnd(), "screenFull", 8);
    tvtest::LogCapture log;
    renderer->beginScene(false);
    device()->recorder().clear();
    batch(immediate, material, paImmediateRenderInstance::kQuads, 8, 0.0f);
    // The batch before filled all 8 vertices, so 4 more cannot fit. Both calls are refused, but
    // only the first may log.
    EXPECT_FALSE(immediate.begin(nullptr, paImmediateRenderInstance::kQuads, 4));
    EXPECT_FALSE(immediate.begin(nullptr, paImmediateRenderInstance::kQuads, 4));
    immediate.addVertex(0, 0, 0);
    immediate.end();
    EXPECT_EQ(device()->recorder().draws().size(), 1u);
    EXPECT_EQ(immediate.getFrameVertexCount(), 8u);
    size_t lines = 0;
    for (const auto& line : log.lines)
        lines += line.text.find("screenFull") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1u) << "one line a frame";
    renderer->endScene();
    renderer->beginScene(false);
    device()->recorder().clear();
    batch(immediate, material, paImmediateRenderInstance::kQuads, 4, 0.0f);
    EXPECT_EQ(device()->recorder().draws().size(), 1u) << "a new frame draws again";
    renderer->endScene();
}

TEST_F(ImmediateInstance, ASecondBeginEndsTheOpenBatchFirst)
{
    paImmediateRenderInstance immediate(backEnd(), "screenTwice", 16);
    renderer->beginScene(false);
    device()->recorder().clear();
    // One scope serves both batches, so the second begin has to end the first batch by itself.
    paShaderDrawScope scope(backEnd(), camera, material, -1);
    ASSERT_TRUE(immediate.begin(&scope, paImmediateRenderInstance::kQuads, 4));
    for (int i = 0; i < 4; ++i)
        immediate.addVertex(float(i), 0, 0);
    ASSERT_TRUE(immediate.begin(&scope, paImmediateRenderInstance::kQuads, 4));
    for (int i = 0; i < 4; ++i)
        immediate.addVertex(float(i), 1, 0);
    immediate.end();
    const auto& draws = device()->recorder().draws();
    ASSERT_EQ(draws.size(), 2u) << "the first batch was ended and drawn";
    // The second batch starts at vertex 4, so the four vertices of the first were kept: 4 x 12, 4
    // x 16 and 4 x 8 bytes.
    EXPECT_EQ(offsets(draws[1]), (std::vector<uint32_t>{48, 64, 32}));
    renderer->endScene();
}

using ImmediateInstanceDeathTest = ImmediateInstance;

// Kinds come only from our own constant callers: an unknown one is theirs
// to fix.
TEST_F(ImmediateInstanceDeathTest, AnUnknownKindStops)
{
    // In this style the child process runs the test again from its start instead of carrying on
    // from a fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    paImmediateRenderInstance immediate(backEnd(), "screenKinds", 16);
    // The death happens in the child process, so the instance here is unchanged for the second
    // check. The pattern must match what the child writes to stderr.
    EXPECT_DEATH(immediate.begin(nullptr, 2, 4), "primitive kind 2");
    EXPECT_DEATH(immediate.begin(nullptr, 5, 4), "primitive kind 5");
}

} // namespace
} // namespace windowtest
