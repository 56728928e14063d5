// Screen quads and batches, read from the headless device's draw and state
// log: corner positions and texture coordinates in clip space, the pass's
// blend and depth states, rotation with the aspect correction, chunked
// batches, fitting and placement.
#include "engine/core/math/paVector.h"
#include "engine/render/immediate/paImmediateRenderInstance.h"
#include "engine/render/screens/paScreenTexture.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "platform/gfx/headless/gfx_testing.h"
#include "tests/engine/render/window_fixture.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace windowtest {
namespace {

namespace gfx = plat::gfx;

// One corner, gathered from separate position, colour and texture-coordinate streams. vertices()
// copies 12, 16 and 8 bytes to the addresses of x, r and s, so each group must stay contiguous
// floats in this order.
struct Vertex {
    float x, y, z;
    float r, g, b, a;
    float s, t;
};

// Runs every test inside an open scene with a 1280 x 720 viewport, the size the pixel arithmetic
// in the tests relies on.
class ScreenTexture : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        open(1280, 720);
        renderer->beginScene(false);
        backEnd()->setViewport(0, 0, 1280, 720);
        // Cleared last, so that draws()[0] and draws().size() count what the test draws and not
        // what opening the window or the scene did.
        device()->recorder().clear();
    }
    void TearDown() override
    {
        // m_made holds plain pointers obtained from m_textures, so they are unloaded and dropped
        // before the manager is reset, and all of it happens before the window goes.
        for (CTexture2* texture : m_made)
            texture->unload();
        m_made.clear();
        m_textures.reset();
        renderer->endScene();
        WindowTest::TearDown();
    }
    PD3DRenderInterface* backEnd() const { return renderer->getBackEnd(); }
    // A record of that size alone (nothing to upload).
    CTexture2* texture(int32_t width, int32_t height)
    {
        // Built on first use; tests that draw untextured quads run without a manager.
        if (!m_textures)
            m_textures = std::make_unique<paTextureManager>(nullptr);
        // The count of textures made so far is the suffix (screenPicture0, screenPicture1), which
        // keeps the names distinct within a test.
        CTextureParams params(("screenPicture" + std::to_string(m_made.size())).c_str());
        params.width = width;
        params.height = height;
        params.type = kTexTypeNone;
        m_made.push_back(m_textures->create(params));
        return m_made.back();
    }
    const std::vector<gfx::DrawRecord>& draws() const { return device()->recorder().draws(); }
    // The bytes of the draw's stream of that stride (12 xyz, 16 rgba, 8 st;
    // untextured draws read no st): null when it reads none.
    static const uint8_t* stream(const gfx::DrawRecord& draw, uint32_t stride)
    {
        // Streams are told apart by stride and not by slot, and the first match wins. Adding the
        // offset makes index 0 the draw's own first vertex: the third chunk of the large batch
        // starts 98304 bytes into its position buffer.
        for (const gfx::StreamSnapshot& s : draw.streams)
            if (s.buffer && s.stride == stride)
                return gfx::testing::bufferBytes(s.buffer) + s.offset;
        return nullptr;
    }
    // The vertices of a recorded draw.
    static std::vector<Vertex> vertices(const gfx::DrawRecord& draw, uint32_t count)
    {
        std::vector<Vertex> out(count);
        const uint8_t* p = stream(draw, 12);
        const uint8_t* c = stream(draw, 16);
        const uint8_t* st = stream(draw, 8);
        // EXPECT does not stop the function, so the loop below tests p and c again; a missing
        // stream yields zeroed vertices instead of a read through null.
        EXPECT_TRUE(p && c) << "positions and colours";
        for (uint32_t i = 0; p && c && i < count; ++i) {
            std::memcpy(&out[i].x, p + i * 12, 12);
            std::memcpy(&out[i].r, c + i * 16, 16);
            if (st)
                std::memcpy(&out[i].s, st + i * 8, 8);
            else
                out[i].s = out[i].t = -100.0f;
        }
        return out;
    }
    // Starts a draw's log: the states in force before it are kept.
    void mark()
    {
        // atDraw() takes the first write in the log, so older writes have to go before the current
        // values are saved.
        device()->recorder().clear();
        for (uint32_t i = 0; i < uint32_t(gfx::RenderState::Count); ++i)
            m_before[i] = device()->getRenderState(gfx::RenderState(i));
    }
    // The value a state had at the one draw since mark: the pass writes
    // what differs before the draw, and its end writes the old value back.
    uint32_t atDraw(gfx::RenderState state) const
    {
        // The first write is the value the draw used and a later one may be the restore: with
        // ZEnable 1 before and writes 0 then 1, the answer is 0. With no write, the state still
        // had its value from mark(). After a second draw this would still describe the first.
        const std::vector<uint32_t> writes = device()->recorder().renderWrites(state);
        return writes.empty() ? m_before[uint32_t(state)] : writes.front();
    }
    // Indexed by the numeric value of RenderState. It holds zeros until mark() runs, so a test has
    // to call mark() before atDraw().
    uint32_t m_before[uint32_t(gfx::RenderState::Count)] = {};

private:
    std::unique_ptr<paTextureManager> m_textures;
    std::vector<CTexture2*> m_made;
};

TEST_F(ScreenTexture, ADefaultTexturedQuadCoversTheViewportWithTSentFlipped)
{
    paScreenTexture quad(backEnd());
    ASSERT_TRUE(quad.hasDatabase());
    quad.texture = texture(64, 64);
    ASSERT_TRUE(quad.draw());
    ASSERT_EQ(draws().size(), 1u);
    const std::vector<Vertex> v = vertices(draws()[0], 4);
    // Columns are x, y, s, t, and the corners run clockwise from the top left. That corner has t =
    // 0 in the picture and is sent as 1 - 0 = 1.
    const float expected[4][4] = {{-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}, {-1, -1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(v[i].s, expected[i][2]);
        EXPECT_FLOAT_EQ(v[i].t, expected[i][3]);
        EXPECT_FLOAT_EQ(v[i].a, 1.0f);
    }
    // The textured default lets go of the texture once drawn.
    PShaderInstance* textured = getScreenTextureTexturedShaderInstance();
    ASSERT_NE(textured, nullptr);
    const int32_t index = textured->findParameter("texture2d", 0, nullptr);
    ASSERT_GE(index, 0);
    const PShaderParameterValue* value = textured->getParameterValue(index);
    // Either no value stored for the parameter or a stored value with a null texture counts as let
    // go.
    EXPECT_TRUE(value == nullptr || value->value.texture.texture == nullptr);
}

TEST_F(ScreenTexture, BlendStatesFollowAlphaInverseBlendAndTextureAlpha)
{
    // The expected values after enable matter only when enable is 1, and the two alpha factors
    // only when separate is 1; the zeros elsewhere are fillers.
    struct Case {
        const char* name;
        float alpha;
        bool inverseBlend, textureAlpha;
        uint32_t enable, source, destination, separate, sourceAlpha, destinationAlpha;
    };
    const Case cases[] = {
        {"constant factor", 0.5f, false, false, 1, gfx::kBlendFactor, gfx::kBlendInvFactor, 0, 0, 0},
        {"swapped", 0.5f, true, false, 1, gfx::kBlendInvFactor, gfx::kBlendFactor, 0, 0, 0},
        {"texture alpha", 0.5f, false, true, 1, gfx::kBlendSrcAlpha, gfx::kBlendInvSrcAlpha, 1, gfx::kBlendOne,
         gfx::kBlendOne},
        {"opaque", 1.0f, false, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case: without it atDraw() would return the first case's writes for all
        // the later ones.
        mark();
        paScreenTexture quad(backEnd());
        quad.colour[3] = c.alpha;
        quad.inverseBlend = c.inverseBlend;
        quad.textureAlpha = c.textureAlpha;
        ASSERT_TRUE(quad.draw());
        EXPECT_EQ(atDraw(gfx::RenderState::AlphaBlendEnable), c.enable);
        // With blending off the factors have no effect on the picture, so they are not compared.
        if (c.enable == 0)
            continue;
        EXPECT_EQ(atDraw(gfx::RenderState::SrcBlend), c.source);
        EXPECT_EQ(atDraw(gfx::RenderState::DestBlend), c.destination);
        if (c.separate) {
            EXPECT_EQ(atDraw(gfx::RenderState::SeparateAlphaBlendEnable), 1u);
            EXPECT_EQ(atDraw(gfx::RenderState::SrcBlendAlpha), c.sourceAlpha);
            EXPECT_EQ(atDraw(gfx::RenderState::DestBlendAlpha), c.destinationAlpha);
        } else {
            // The constant factor (a, a, a, a) as the device's colour word
            // (0.5 of 255 in each byte).
            EXPECT_EQ(atDraw(gfx::RenderState::BlendFactor), 0x7f7f7f7fu);
        }
    }
}

TEST_F(ScreenTexture, TheSettersTintTheCornersAndLeaveBlendingToTheShader)
{
    paScreenTexture quad(backEnd());
    quad.setColour(vec4(0.25f, 0.5f, 0.75f, 0.5f));
    quad.setBlending(false);
    // The log starts after the setters, so the check for absent blend writes covers the draw
    // alone.
    mark();
    ASSERT_TRUE(quad.draw());
    ASSERT_EQ(draws().size(), 1u);
    for (const Vertex& v : vertices(draws()[0], 4)) {
        EXPECT_FLOAT_EQ(v.r, 0.25f);
        EXPECT_FLOAT_EQ(v.g, 0.5f);
        EXPECT_FLOAT_EQ(v.b, 0.75f);
        EXPECT_FLOAT_EQ(v.a, 0.5f);
    }
    // Half alpha would blend with the constant factor; without its own
    // blending the quad writes no blend state at all.
    for (gfx::RenderState state : {gfx::RenderState::AlphaBlendEnable, gfx::RenderState::SrcBlend,
                                   gfx::RenderState::DestBlend, gfx::RenderState::BlendFactor})
        EXPECT_TRUE(device()->recorder().renderWrites(state).empty()) << gfx::renderStateName(state);
    // The colour still has alpha 0.5, so the blending seen now shows that the switch, and not the
    // colour, held it back before.
    quad.setBlending(true);
    mark();
    ASSERT_TRUE(quad.draw());
    EXPECT_EQ(atDraw(gfx::RenderState::AlphaBlendEnable), 1u);
}

TEST_F(ScreenTexture, DepthTestIsOffOnlyBehindTheFarLimitWithoutDepthTest)
{
    struct Case {
        float depth;
        bool depthTest;
        uint32_t enabled;
    };
    // Only depth -1 with the test off expects a disabled depth test. Raising the depth to 0 or
    // setting the flag is each enough to turn it on.
    for (const Case& c : {Case{-1.0f, false, 0}, Case{0.0f, false, 1}, Case{-1.0f, true, 1}}) {
        SCOPED_TRACE(c.depth);
        mark();
        paScreenTexture quad(backEnd());
        quad.setDepth(c.depth);
        quad.setDepthTest(c.depthTest);
        ASSERT_TRUE(quad.draw());
        EXPECT_EQ(atDraw(gfx::RenderState::ZEnable), c.enabled);
        if (c.enabled)
            EXPECT_EQ(atDraw(gfx::RenderState::ZFunc), uint32_t(gfx::kCmpLess));
        // The depth reaches the vertex z unchanged, -1 included; it is not clamped to 0.
        EXPECT_FLOAT_EQ(vertices(draws().back(), 1)[0].z, c.depth);
    }
}

TEST_F(ScreenTexture, AQuarterTurnKeepsTheOnScreenProportions)
{
    paScreenTexture quad(backEnd());
    // 256 x 144 pixels centred on the screen.
    quad.setRect(0.4f, 0.4f, 0.6f, 0.6f);
    // The sides swap in pixels: 256 x 144 becomes 144 x 256. The rectangle is 0.4 x 0.4 in clip
    // space, so a turn without the aspect correction would leave it at 256 x 144.
    quad.rotation = std::numbers::pi_v<float> / 2.0f;
    ASSERT_TRUE(quad.draw());
    const std::vector<Vertex> v = vertices(draws().back(), 4);
    // The starting values lie outside clip space, so the first corner replaces all four.
    float minX = 9, maxX = -9, minY = 9, maxY = -9;
    for (const Vertex& p : v) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Clip space is 2 wide for 1280 pixels, hence the division by 2. A width of 144 pixels is
    // 0.225 in clip units.
    EXPECT_NEAR((maxX - minX) / 2.0f * 1280.0f, 144.0f, 1e-3f);
    EXPECT_NEAR((maxY - minY) / 2.0f * 720.0f, 256.0f, 1e-3f);
}

TEST_F(ScreenTexture, HalfTexelShiftsByHalfAPixelOfTheViewport)
{
    paScreenTexture quad(backEnd());
    quad.texture = texture(64, 64);
    quad.halfTexel = true;
    ASSERT_TRUE(quad.draw());
    const std::vector<Vertex> v = vertices(draws().back(), 4);
    // The shift is half a viewport pixel, 0.5 / 1280 or about 0.0004, whatever the texture's size;
    // half a texel of this 64-wide texture would be about 0.0078.
    EXPECT_FLOAT_EQ(v[0].s, 0.5f / 1280.0f);
    EXPECT_FLOAT_EQ(v[1].s, 1.0f + 0.5f / 1280.0f);
    // t is sent as 1 - t.
    EXPECT_FLOAT_EQ(v[0].t, 1.0f - 0.5f / 720.0f);
    // An absolute tolerance, since 1 - (1 + 0.5 / 720) cancels nearly everything and leaves a
    // small number with few exact digits.
    EXPECT_NEAR(v[2].t, -0.5f / 720.0f, 1e-6f);
}

TEST_F(ScreenTexture, FourCornersDrawCornersZeroTwoThreeOne)
{
    paScreenTexture quad(backEnd());
    quad.texture = texture(64, 64);
    quad.fourCorners = true;
    // A different x and s in each corner identify which corner a recorded vertex came from.
    const float xs[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 4; ++i) {
        quad.x[i] = xs[i];
        quad.y[i] = 0.5f;
        quad.s[i] = float(i);
    }
    ASSERT_TRUE(quad.draw());
    const std::vector<Vertex> v = vertices(draws().back(), 4);
    const int order[4] = {0, 2, 3, 1};
    for (int i = 0; i < 4; ++i) {
        // Screen 0..1 becomes clip -1..1. The second vertex comes from corner 2, so x is 2 * 0.5 -
        // 1 = 0 and s is 2.
        EXPECT_FLOAT_EQ(v[i].x, 2.0f * xs[order[i]] - 1.0f);
        EXPECT_FLOAT_EQ(v[i].s, float(order[i]));
    }
    // setRect goes back to the rectangle.
    quad.setRect(0, 0, 1, 1);
    EXPECT_FALSE(quad.fourCorners);
}

TEST_F(ScreenTexture, FitNeverScalesUpAndKeepsTallPicturesInside)
{
    struct Case {
        int32_t width, height;
        paScreenRect expected;
    };
    // 1920 x 1080 shrinks by 2/3 to fill the viewport. 640 x 360 keeps its size, half the viewport
    // each way, with a 0.25 margin. 1280 x 1440 is limited by its height: halved to 640 x 720, it
    // takes half the width. An empty texture gives an empty rectangle.
    const Case cases[] = {
        {1920, 1080, {0.0f, 0.0f, 1.0f, 1.0f}},
        {640, 360, {0.25f, 0.25f, 0.5f, 0.5f}},
        {1280, 1440, {0.25f, 0.0f, 0.5f, 1.0f}},
        {0, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const paScreenRect r = fitTextureToViewport(texture(c.width, c.height), 1280.0f, 720.0f);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.w, c.expected.w);
        EXPECT_FLOAT_EQ(r.h, c.expected.h);
    }
    // A viewport without width has to give a rectangle without width, not the infinity or NaN that
    // a division by it would bring.
    const paScreenRect none = fitTextureToViewport(texture(64, 64), 0.0f, 720.0f);
    EXPECT_EQ(none.w, 0.0f);
}

TEST_F(ScreenTexture, PlaceAtWorldPointAnchorsTheRectangle)
{
    // Identity with w = 2: the point (0.2, -0.4, 0.6) lands at (0.55, 0.6).
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Dividing by w gives (0.1, -0.2, 0.3). Then x is (0.1 + 1) / 2 = 0.55, y is (1 + 0.2) / 2 =
    // 0.6 because screen y runs down, and 0.3 is the depth expected below.
    m[15] = 2.0f;
    const float point[3] = {0.2f, -0.4f, 0.6f};
    struct Case {
        bool anchorLeft;
        int32_t vertical;
        float x0, x1, y0, y1;
    };
    // The rectangle is 0.2 x 0.1 and overlaps the point by 0.05 in x: anchored left it runs from
    // 0.55 - 0.05 = 0.5 to 0.7, otherwise from 0.4 to 0.55 + 0.05 = 0.6. Vertical 0 centres it on
    // y = 0.6, 1 starts it there and 2 ends it there.
    const Case cases[] = {
        {true, 0, 0.5f, 0.7f, 0.55f, 0.65f},
        {false, 1, 0.4f, 0.6f, 0.6f, 0.7f},
        {false, 2, 0.4f, 0.6f, 0.5f, 0.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertical);
        paScreenTexture quad(backEnd());
        quad.verticalAnchor = c.vertical;
        quad.placeAtWorldPoint(point, 0.2f, 0.1f, 0.1f, c.anchorLeft, m);
        EXPECT_FLOAT_EQ(quad.x[0], c.x0);
        EXPECT_FLOAT_EQ(quad.x[1], c.x1);
        EXPECT_FLOAT_EQ(quad.y[0], c.y0);
        EXPECT_FLOAT_EQ(quad.y[1], c.y1);
        EXPECT_FLOAT_EQ(quad.depth, 0.3f);
    }
}

TEST_F(ScreenTexture, LargeBatchesDrawInChunksAtConsecutiveOffsets)
{
    // Two full chunks of 1024 quads and a remainder of 952, so both a full and a partial chunk are
    // covered.
    constexpr int32_t kCount = 3000;
    std::vector<float> xs(kCount * 2), ys(kCount * 2), ss(kCount * 2), ts(kCount * 2), colours(kCount * 4, 1.0f);
    // Each quad has two values per coordinate array, its two opposite edges, and four colour
    // floats. The first s of each quad keeps the vector's 0.
    for (int32_t i = 0; i < kCount; ++i) {
        xs[i * 2] = 0.0f;
        xs[i * 2 + 1] = 0.5f;
        ys[i * 2] = 0.0f;
        ys[i * 2 + 1] = 0.5f;
        ss[i * 2 + 1] = 1.0f;
        ts[i * 2] = 0.25f;
        ts[i * 2 + 1] = 0.75f;
    }
    paScreenTexture quads(backEnd());
    quads.texture = texture(64, 64);
    quads.flipV = true;
    ASSERT_TRUE(quads.drawBatch(kCount, xs.data(), ys.data(), ss.data(), ts.data(), colours.data()));
    ASSERT_EQ(draws().size(), 3u);
    const uint32_t quadsIn[3] = {1024, 1024, 952};
    uint32_t first = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws()[i].primitiveCount, quadsIn[i] * 2);
        // Offsets are in bytes, at four vertices of 12 bytes per quad: 0, 49152 and 98304. A chunk
        // that restarted at 0 would overwrite vertices of an earlier draw.
        EXPECT_EQ(draws()[i].streams[0].offset, first * 4 * 12);
        first += quadsIn[i];
    }
    // flipV sends 1 - t.
    const std::vector<Vertex> v = vertices(draws()[2], 4);
    EXPECT_FLOAT_EQ(v[0].t, 0.75f);
    EXPECT_FLOAT_EQ(v[2].t, 0.25f);
    EXPECT_FLOAT_EQ(v[1].x, 0.0f);
}

TEST_F(ScreenTexture, ARotatedBatchCorrectsForTheAspect)
{
    // The same rectangle and angle as the single quarter-turn quad, so the batch path must reach
    // the same 144 x 256 pixels.
    const float xs[2] = {0.4f, 0.6f}, ys[2] = {0.4f, 0.6f}, ss[2] = {0, 1}, ts[2] = {0, 1};
    const float colours[4] = {1, 1, 1, 1};
    const float angle = std::numbers::pi_v<float> / 2.0f;
    paScreenTexture quads(backEnd());
    ASSERT_TRUE(quads.drawRotatedBatch(1, xs, ys, ss, ts, &angle, colours));
    const std::vector<Vertex> v = vertices(draws().back(), 4);
    // Vertices 0 and 2 are opposite corners, so their differences are the full extents after a
    // quarter turn; fabs because the turn may swap which one is larger.
    EXPECT_NEAR(std::fabs(v[0].x - v[2].x) / 2.0f * 1280.0f, 144.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(v[0].y - v[2].y) / 2.0f * 720.0f, 256.0f, 1e-3f);
}

TEST_F(ScreenTexture, AnEmptyViewportDrawsNothing)
{
    // Built while the viewport still has a size, so the refusal comes from draw() and not from
    // construction.
    paScreenTexture quad(backEnd());
    backEnd()->setViewport(0, 0, 0, 0);
    EXPECT_FALSE(quad.draw());
    EXPECT_TRUE(draws().empty());
}

TEST_F(ScreenTexture, TheDatabaseLivesWhileAScreenTextureDoes)
{
    {
        paScreenTexture first(backEnd());
        {
            paScreenTexture second(backEnd());
            EXPECT_NE(getScreenTexImmediate(), nullptr);
        }
        // The inner quad is gone by now; the database has to outlast it because the first one
        // still uses it.
        ASSERT_NE(getScreenTexImmediate(), nullptr);
        EXPECT_EQ(getScreenTexImmediate()->getCapacity(), 200000u);
    }
    // The last user has gone, so both the immediate instance and the name registered for the
    // database must be gone too.
    EXPECT_EQ(getScreenTexImmediate(), nullptr);
    EXPECT_EQ(PDatabase::findByName("ScreenTextureDatabase"), nullptr);
    // Without a render interface nothing can be made, and nothing is drawn.
    paScreenTexture none(nullptr);
    // No screen texture is alive here, so there is no existing database that this one could share.
    EXPECT_FALSE(none.hasDatabase());
    EXPECT_FALSE(none.draw());
}

} // namespace
} // namespace windowtest
