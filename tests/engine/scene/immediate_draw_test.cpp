// Drawing a render instance outside a traversal: drawWithShaderInstance and
// drawPrimitives through the recording render interface and a platform
// shader that records the drawing protocol.
#include "engine/scene/drawables/PPrimitive.h"
#include "engine/scene/render/PRenderContext.h"
#include "tests/engine/scene/drawables_fixture.h"
#include "tests/engine/scene/recording_shader.h"
#include "tests/support/recording_render_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets up one stream instance whose group has two passes, with the same recording shader in the
// group and in the renderer. Tests change the renderer's or the shader's answers and then read
// what was called from the shader's log and the renderer's calls.
class ImmediateDraws : public DrawablesTest {
public:
    using ShaderSceneTest::makeInstance;

    void SetUp() override
    {
        DrawablesTest::SetUp();
        m_group = makeStreamGroup("group", {"Vertex"});
        ASSERT_EQ(m_group->setPassCount(2), kPOk);
        // The passes take separate bits, so a mask of 1 draws the first, 2 the second and 3 both.
        m_group->getPass(0).passConfigMask = 1;
        m_group->getPass(1).passConfigMask = 2;
        m_shader = RecordingShader::make(m_db, "platform");
        ASSERT_NE(m_shader, nullptr);
        ASSERT_EQ(m_group->addShader(m_shader), kPOk);
        m_instance = makeStreamInstance("instance");
        PRenderDataSource* source = makeSource("source", {"Vertex"}, 3);
        source->setPrimitive(PPrimitive::kTriangles);
        ASSERT_EQ(m_instance->addStream(source), kPOk);
        // The one source serves as both the stream and the index holder.
        ASSERT_EQ(m_instance->setIndexHolder(source), kPOk);
        ASSERT_EQ(m_instance->setShaderInstance(makeInstance("material", m_group), true), kPOk);
        ASSERT_TRUE(m_instance->isPrepared());
        // The context and the renderer point at each other. The renderer hands out this context
        // when a draw asks for one, and a null here stands for a refusal.
        m_context.renderer = &m_renderer;
        m_renderer.renderContext = &m_context;
        m_renderer.platformShader = m_shader;
    }
    // Draws the fixture's instance with the given mask. A null shader leaves the instance's own
    // shader instance in use, and another one takes its place for this draw.
    PResult drawMasked(uint32_t passMask, PShaderInstance* shader = nullptr)
    {
        // The context a back end would make for the mask.
        m_context.passMask = passMask;
        return PRenderInterface::drawWithShaderInstance(m_instance, &m_renderer, nullptr, passMask, shader);
    }

    tvtest::RecordingRenderInterface m_renderer;
    PRenderContext m_context;
    PShaderGroup* m_group = nullptr;
    RecordingShader* m_shader = nullptr;
    PRenderStreamInstance* m_instance = nullptr;
};

} // namespace

TEST_F(ImmediateDraws, OnlyThePassesTheMaskEnablesDraw)
{
    ASSERT_EQ(drawMasked(1), kPOk);
    EXPECT_EQ(m_renderer.count("drawArrays"), 1) << "the second pass is excluded by the mask";
    // The steps nest: what is opened last is closed first, with the instance and the source bound
    // inside the pass.
    const std::vector<std::string> expected = {"begin",        "beginPass 0",  "bindInstance",   "bindSource",
                                               "prepareDraw",  "finishDraw",   "unbindSource",   "unbindInstance",
                                               "endPass 0",    "end"};
    EXPECT_EQ(m_shader->log, expected);
    EXPECT_EQ(m_renderer.count("destroyRenderContext"), 1);
    const int32_t first = m_shader->lastDrawId;
    m_shader->log.clear();
    // The shader's log was cleared but the renderer's calls were not, so the count goes on from 1:
    // two more passes make 3. The draw id still moves by one, although two passes were drawn.
    ASSERT_EQ(drawMasked(3), kPOk);
    EXPECT_EQ(m_renderer.count("drawArrays"), 3) << "both passes";
    EXPECT_EQ(m_shader->lastDrawId, first + 1) << "every draw takes the next id";
}

// Each row spoils one thing and expects the result that belongs to it, with nothing drawn. The
// first row leaves the instance's good material in place, which shows that the shader instance
// passed in is the one judged.
TEST_F(ImmediateDraws, RefusalsTable)
{
    struct Row {
        const char* what;
        // The callbacks are plain function pointers, so the lambdas in the table capture nothing
        // and get the fixture as an argument.
        void (*arrange)(ImmediateDraws& test);
        PShaderInstance* (*shader)(ImmediateDraws& test);
        PResult result;
    };
    const Row rows[] = {
        {"a shader instance without a group", [](ImmediateDraws&) {},
         [](ImmediateDraws& test) { return test.makeInstance("groupless", nullptr); }, kPInsufficientInformation},
        {"no platform shader", [](ImmediateDraws& test) { test.m_renderer.platformShader = nullptr; },
         [](ImmediateDraws&) -> PShaderInstance* { return nullptr; }, kPInvalid},
        {"a refused render context", [](ImmediateDraws& test) { test.m_renderer.renderContext = nullptr; },
         [](ImmediateDraws&) -> PShaderInstance* { return nullptr; }, kPOutOfMemory},
    };
    for (const Row& row : rows) {
        // Puts back what an earlier row took away and empties the calls, so that a row sees its
        // own fault and its own draws.
        m_renderer.platformShader = m_shader;
        m_renderer.renderContext = &m_context;
        m_renderer.calls.clear();
        row.arrange(*this);
        EXPECT_EQ(drawMasked(1, row.shader(*this)), row.result) << row.what;
        EXPECT_EQ(m_renderer.count("drawArrays"), 0) << row.what;
    }
    // The last row's null render context is still in place here. The answer is not kPOutOfMemory,
    // so the missing shader instance is found before a context is asked for.
    PRenderStreamInstance* bare = makeStreamInstance("bare");
    EXPECT_EQ(PRenderInterface::drawWithShaderInstance(bare, &m_renderer, nullptr, 1, nullptr),
              kPInsufficientInformation)
        << "no shader instance at all";
}

// With both passes enabled, the first draw fails and the call gives up there. The source is still
// unbound and the render context destroyed, but the instance is not unbound and neither the pass
// nor the shader is ended.
TEST_F(ImmediateDraws, AFailedDrawStopsAtOnceWithTheContextGone)
{
    m_renderer.drawResult = false;
    EXPECT_EQ(drawMasked(3), kPUnknownError);
    EXPECT_EQ(m_renderer.count("drawArrays"), 1) << "the second pass is not tried";
    EXPECT_EQ(m_renderer.count("destroyRenderContext"), 1);
    ASSERT_FALSE(m_shader->log.empty());
    EXPECT_EQ(m_shader->log.back(), "unbindSource") << "no end after a failed draw";
}

// Calls drawPrimitives directly, so the log has no passes and no instance binding. A shader that
// declines to bind or prepare is not an error: the result is kPOk with nothing drawn. A source
// that was bound gets unbound in each row, and finishDraw follows prepareDraw only where a draw
// was tried, even a failed one.
TEST_F(ImmediateDraws, DrawPrimitivesFollowsTheShadersAnswers)
{
    struct Row {
        const char* what;
        bool binds;
        bool prepares;
        bool draws;
        PResult result;
        int32_t drawCalls;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"drawn", true, true, true, kPOk, 1, {"bindSource", "prepareDraw", "finishDraw", "unbindSource"}},
        {"the source not bound: nothing", false, true, true, kPOk, 0, {"bindSource"}},
        {"not prepared: no draw", true, false, true, kPOk, 0, {"bindSource", "prepareDraw", "unbindSource"}},
        {"a failed draw", true, true, false, kPUnknownError, 1,
         {"bindSource", "prepareDraw", "finishDraw", "unbindSource"}},
    };
    for (const Row& row : rows) {
        m_shader->log.clear();
        m_renderer.calls.clear();
        // Each row sets all three answers, so none is left over from the row before.
        m_shader->bindsSource = row.binds;
        m_shader->preparesDraw = row.prepares;
        m_renderer.drawResult = row.draws;
        EXPECT_EQ(PRenderInterface::drawPrimitives(m_instance, &m_context, m_shader), row.result) << row.what;
        EXPECT_EQ(m_renderer.count("drawArrays"), row.drawCalls) << row.what;
        EXPECT_EQ(m_shader->log, row.log) << row.what;
    }
}
