// Ball trails: the point list a flight leaves (spacing, the head following
// the ball, ageing, inflections, the 50-point limit), the ribbon built from
// it and drawn from the trail's vertex buffer on the device, the pool
// scripts take trails from, and the trail shader's values and render modes.
#include "engine/scene/render/PDataBlock.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/frame/CTrailCollection.h"
#include "platform/gfx/resources.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::HeadlessBackEnd;
using tvtest::render::SceneKit;
namespace gfx = plat::gfx;

// One step ages a point by 0.5, since ages grow by 5 a second. A point's alpha, 1 minus its age,
// therefore reaches 0 after two steps.
constexpr float kDt = 0.1f;

// buildRibbon writes through a bare pointer, so the buffer has full capacity first and is then cut
// to the count returned, which is 0 for a trail under two points.
std::vector<paTrailVertex> ribbon(const CTrail& trail)
{
    std::vector<paTrailVertex> out(CTrail::kVertexCapacity);
    out.resize(size_t(trail.buildRibbon(out.data())));
    return out;
}

void expectDirection(const paTrailVertex& v, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(v.direction[0], x, 1e-6f) << what;
    EXPECT_NEAR(v.direction[1], y, 1e-6f) << what;
    EXPECT_NEAR(v.direction[2], z, 1e-6f) << what;
}

// Trails over a shader database "fx_trails" whose "fx_trails_trail" group
// the back end can draw, on a strict recording device.
class BallTrails : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        gpu = std::make_unique<HeadlessBackEnd>();
        // The database is made in memory and put in the manager as ready under the key the shader
        // has there, so that pools set up with this manager find it.
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/fx_trails.shader.pc.zada", nullptr));
        manager->addReadyAsset("shaders/fx_trails.shader.pc.zada#Database", shaders);
        // The kit works on the same database the manager holds, so the group made next is the one
        // the trails draw with.
        kit = std::make_unique<SceneKit>(SceneKit::Adopt{shaders->getHandle()});
        group = kit->contractGroup("fx_trails_trail");
        camera = kit->camera();
        kit->settle();
    }
    // The reverse of SetUp: the kit goes before the back end, and both go before the base class
    // takes down the manager with the shader database.
    void TearDown() override
    {
        kit.reset();
        gpu.reset();
        SceneAssetTest::TearDown();
    }
    // The draws of one frame of the pool.
    std::vector<FrameTrace::Draw> frame(FrameTrace& trace, CTrailCollection& pool)
    {
        // Drops what earlier frames recorded, so that the result holds this frame's draws alone.
        trace.restart();
        EXPECT_TRUE(gpu->beginScene());
        for (CTrail* trail : pool.getActive())
            trail->draw(gpu->renderInterface(), camera);
        std::vector<FrameTrace::Draw> draws = trace.draws();
        // Cleared even when nothing is drawn, or drawnVertices() would return an earlier frame's
        // vertices.
        lastBytes.clear();
        // The bytes are kept only when the frame has exactly one draw, so tests that read them use
        // a pool of one trail.
        if (draws.size() == 1 && draws[0].record->streams[0].buffer) {
            const gfx::StreamSnapshot& s = draws[0].record->streams[0];
            // A triangle strip has two more vertices than triangles.
            const size_t vertices = size_t(draws[0].record->primitiveCount) + 2;
            // A copy, since the trail's vertex buffer is written again by later draws while the
            // tests still compare these vertices.
            lastBytes.assign(s.buffer->bytes() + s.offset, s.buffer->bytes() + s.offset + vertices * s.stride);
            lastStride = s.stride;
        }
        gpu->endScene();
        return draws;
    }
    // The vertices the last frame's draw read from its buffer.
    std::vector<paTrailVertex> drawnVertices() const
    {
        // Assumes the drawn stride equals sizeof(paTrailVertex); Flight checks that the stride is
        // 32, which is eight floats.
        std::vector<paTrailVertex> out(lastBytes.size() / sizeof(paTrailVertex));
        if (!out.empty())
            std::memcpy(out.data(), lastBytes.data(), out.size() * sizeof(paTrailVertex));
        return out;
    }

    std::unique_ptr<SceneKit> kit;
    // Both pointers come from the kit and are not deleted here; they must not be used once the kit
    // is reset.
    PShaderGroup* group = nullptr;
    PCameraNode* camera = nullptr;
    std::unique_ptr<HeadlessBackEnd> gpu;
    std::vector<uint8_t> lastBytes;
    uint32_t lastStride = 0;
};

TEST_F(BallTrails, HeadFollowsTheBallUntilASpacingAway)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    // At 0.4 the ball is within the spacing of the only point. That point is fixed, so it neither
    // moves nor gets a neighbour.
    trail.updateBallTrail(vec3(0.4f, 0, 0), true, kDt);
    EXPECT_EQ(trail.getPointCount(), 1) << "a single point stays where it is";
    trail.updateBallTrail(vec3(0.8f, 0, 0), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 2) << "0.8 from the last fixed point lays a new head";
    // About 0.42 from point 1 at the origin. The distance is measured from point 1, not from the
    // head at 0.8, so the head moves back here.
    trail.updateBallTrail(vec3(0.3f, 0.3f, 0), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 2) << "within the spacing of point 1: the head moves";
    EXPECT_FLOAT_EQ(trail.getPoint(0).y, 0.3f);
    EXPECT_EQ(trail.getAge(0), 0.0f) << "the head never ages while tracked";
    // The first point starts to age in the update that lays a head in front of it: 0.5 at the
    // third call and 0.5 at the fourth. As the head it did not age in the second.
    EXPECT_FLOAT_EQ(trail.getAge(1), 1.0f) << "0.5 per tracked update";
    // A new flight empties the list before the new position goes in.
    trail.updateBallTrail(vec3(5, 5, 5), false, kDt);
    // The untracked position (5, 5, 5) never enters the list, and the first tracked update after
    // it starts a new one.
    trail.updateBallTrail(vec3(9, 9, 9), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 1);
    EXPECT_EQ(trail.getPoint(0).x, 9.0f);
}

TEST_F(BallTrails, FiftyPointsAndAHundredVertices)
{
    CTrail trail;
    // Points one unit apart are always beyond the spacing, so all 80 lay a point and the list
    // keeps the newest 50, from x = 79 down to 30. The tiny time step keeps ageing out of the
    // picture.
    for (int i = 0; i < 80; ++i)
        trail.updateBallTrail(vec3(float(i), 0, 0), true, 0.001f);
    EXPECT_EQ(trail.getPointCount(), CTrail::kPointCapacity);
    EXPECT_EQ(trail.getPoint(0).x, 79.0f);
    EXPECT_EQ(trail.getPoint(49).x, 30.0f) << "the oldest were dropped";
    // Fifty points already fill the 100 vertices with their pairs, so the corners' extra pairs
    // have to push others off the end.
    trail.addInflection(vec3(80, 0, 0));
    trail.addInflection(vec3(81, 0, 0));
    EXPECT_EQ(ribbon(trail).size(), size_t(CTrail::kVertexCapacity)) << "corners add pairs; the cap holds";
}

TEST_F(BallTrails, FlightRibbonByHand)
{
    // Up to a bounce at x = 2, a corner there, then on.
    CTrail trail;
    // Steps of 0.6 in both x and y are about 0.85 apart, beyond the spacing, so each update lays a
    // point.
    const float xs[] = {0.0f, 0.6f, 1.2f, 1.8f};
    for (float x : xs)
        trail.updateBallTrail(vec3(x, 2.0f - x, 0), true, kDt);
    // Only 0.28 from the last point, so a corner goes in whatever the spacing.
    trail.addInflection(vec3(2, 0, 0));
    // This update and the next age every point behind the head by 0.5, while the inflection before
    // them has no time step and ages nothing. The point at x = 1.2 began to age when 1.8 was laid,
    // so it ends with three steps: age 1.5, alpha -0.5.
    trail.updateBallTrail(vec3(2.6f, 0.6f, 0), true, kDt);
    trail.updateBallTrail(vec3(3.2f, 1.2f, 0), true, kDt);
    // Head first: 3.2, 2.6, corner 2.0, 1.8, 1.2, 0.6, 0.
    ASSERT_EQ(trail.getPointCount(), 7);
    const std::vector<paTrailVertex> r = ribbon(trail);
    // Seven points give 14 vertices and the corner's second pair makes 16. From the corner on, a
    // point's vertices therefore sit two places later.
    ASSERT_EQ(r.size(), 16u) << "two per point, two more at the corner";
    for (size_t i = 0; i < r.size(); ++i) {
        // The two vertices of a pair differ only in side, 0 and 1; their position, direction and
        // alpha are meant to match.
        EXPECT_EQ(r[i].side, float(i % 2)) << i;
        if (i % 2)
            EXPECT_EQ(r[i].alpha, r[i - 1].alpha) << i;
    }
    const float s = 1.0f / std::sqrt(2.0f);
    // The head: towards its older neighbour.
    expectDirection(r[0], -s, -s, 0, "head");
    EXPECT_EQ(r[0].alpha, 1.0f);
    // Ages: 2.6 has aged one update (0.5), the corner none.
    EXPECT_FLOAT_EQ(r[2].alpha, 0.5f);
    // The corner: incoming from the newer side, then outgoing to the older.
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(r[size_t(k)].position[0], 2.0f) << k;
    // From (2.6, 0.6) to (2, 0), so both parts are negative.
    expectDirection(r[4], -s, -s, 0, "into the corner");
    // From the corner to (1.8, 0.2): x falls and y rises. One shared direction for both sides of
    // the bounce would lose the sharp turn.
    expectDirection(r[6], -s, s, 0, "out of it, towards (1.8, 0.2)");
    EXPECT_FLOAT_EQ(r[4].alpha, r[2].alpha) << "a corner carries the newer point's alpha";
    // Middle points: along (older - newer).
    EXPECT_FLOAT_EQ(r[10].alpha, 1.0f - 3 * 0.5f + 0.0f) << "negative alphas are left to the shader";

    // Once no longer tracked, every alpha is at most 0 within 0.2 s.
    for (int frame = 0; frame < 2; ++frame)
        trail.updateBallTrail(vec3(0, 0, 0), false, kDt);
    // The head has the highest alpha, 1. Two untracked steps of 0.5 take it to 0, and the older
    // points are lower still.
    for (const paTrailVertex& v : ribbon(trail))
        EXPECT_LE(v.alpha, 0.0f);
}

TEST_F(BallTrails, AlphaZeroTwoUpdatesAfterTheHead)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    trail.updateBallTrail(vec3(1, 0, 0), true, kDt); // 0 stops being the head
    EXPECT_FLOAT_EQ(1.0f - trail.getAge(1), 0.5f);
    trail.updateBallTrail(vec3(1.2f, 0, 0), true, kDt);
    // Counted from the end, because new heads push the first point to higher indices.
    EXPECT_FLOAT_EQ(1.0f - trail.getAge(trail.getPointCount() - 1), 0.0f);
}

TEST_F(BallTrails, RibbonNeedsTwoPoints)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    EXPECT_TRUE(ribbon(trail).empty());
    // Null arguments are enough here, as only the vertex count is read. With a single point it is
    // 0.
    trail.render(nullptr, nullptr);
    EXPECT_EQ(trail.getLastVertexCount(), 0);
    trail.updateBallTrail(vec3(0, 0, 1), true, kDt);
    const std::vector<paTrailVertex> r = ribbon(trail);
    ASSERT_EQ(r.size(), 4u);
    // The head has no newer neighbour and uses itself, so its direction is simply towards the
    // older point.
    expectDirection(r[0], 0, 0, -1, "from the head towards the tail");
    // The tail has no older neighbour and stands in for it, so its direction still runs from the
    // newer point to the tail instead of vanishing.
    expectDirection(r[2], 0, 0, -1, "the tail");
    trail.render(nullptr, nullptr);
    EXPECT_EQ(trail.getLastVertexCount(), 4);
    trail.visible = false;
    trail.render(nullptr, nullptr);
    // Hiding sets the count back to 0; the 4 of the previous call must not linger.
    EXPECT_EQ(trail.getLastVertexCount(), 0);
    // An inflection as the head: its newer neighbour is itself (no direction).
    trail.visible = true;
    trail.addInflection(vec3(0, 0, 1));
    expectDirection(ribbon(trail)[0], 0, 0, 0, "no direction to itself");
}

// What the ribbon must hold, from the trail's points and ages: a pair per
// point, two at a corner, head first, capped at the vertex capacity.
std::vector<paTrailVertex> expectedRibbon(const CTrail& t)
{
    std::vector<paTrailVertex> out;
    const int32_t n = t.getPointCount();
    if (n < 2)
        return out;
    auto unit = [](vec3 a, vec3 b) {
        const vec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Two equal points give a zero direction; dividing by the length would give NaN.
        return len > 0 ? vec3(d.x / len, d.y / len, d.z / len) : vec3(0, 0, 0);
    };
    auto pair = [&](vec3 p, vec3 d, float alpha) {
        // The limit is tested for each vertex, so nothing is added past the capacity even in the
        // second pair of a corner.
        for (int side = 0; side < 2 && out.size() < size_t(CTrail::kVertexCapacity); ++side)
            out.push_back({{p.x, p.y, p.z}, {d.x, d.y, d.z}, float(side), alpha});
    };
    // Kept across the loop because a corner has no alpha of its own and takes the one of the newer
    // point before it. A corner at the head finds the starting 0.
    float alpha = 0.0f;
    for (int32_t k = 0; k < n && out.size() < size_t(CTrail::kVertexCapacity); ++k) {
        // Index 0 is the newest point. At either end the missing neighbour is replaced by the
        // point itself.
        const vec3 p = t.getPoint(k), prev = t.getPoint(k > 0 ? k - 1 : 0), next = t.getPoint(k + 1 < n ? k + 1 : n - 1);
        // An inflection is marked by a special value in its age, so that value must not go into 1
        // - age.
        if (t.getAge(k) == CTrail::kInflection) {
            pair(p, unit(prev, p), alpha);
            pair(p, unit(p, next), alpha);
        } else {
            alpha = 1.0f - t.getAge(k);
            pair(p, unit(prev, next), alpha);
        }
    }
    return out;
}

void expectSameVertices(const std::vector<paTrailVertex>& got, const std::vector<paTrailVertex>& want,
                        const std::string& when)
{
    // The loop indexes both lists by got.size(), so a size mismatch has to stop the helper here.
    // It ends only this helper, not the calling test.
    ASSERT_EQ(got.size(), want.size()) << when;
    for (size_t i = 0; i < got.size(); ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(got[i].position[c], want[i].position[c]) << when << " vertex " << i;
            EXPECT_NEAR(got[i].direction[c], want[i].direction[c], 1e-6f) << when << " vertex " << i;
        }
        EXPECT_EQ(got[i].side, want[i].side) << when << " vertex " << i;
        EXPECT_FLOAT_EQ(got[i].alpha, want[i].alpha) << when << " vertex " << i;
    }
}

TEST_F(BallTrails, Flight)
{
    CTrailCollection pool;
    pool.init(manager, "flight", 1);
    CTrail* trail = pool.newTrail();
    ASSERT_NE(trail, nullptr);
    // A pool set up with the manager gives its trails a shader instance, which the draws below
    // need.
    ASSERT_NE(trail->getShaderInstance(), nullptr);
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    // Down to a bounce at (2, 0), a corner there, then up again; 20 frames a
    // second of game time.
    const float dt = 0.05f;
    bool bounced = false;
    for (int f = 0; f < 12; ++f) {
        const float x = 0.3f * float(f);
        // First true at frame 7, where x is 2.1. The corner goes in before that frame's update, so
        // it lies between the points before and after the bounce, as it would in play.
        if (x > 2.0f && !bounced) {
            trail->addInflection(vec3(2, 0, 0));
            bounced = true;
        }
        // The absolute value folds the straight path at x = 2: the height falls to 0 there and
        // rises again.
        trail->updateBallTrail(vec3(x, std::fabs(2.0f - x), 0), true, dt);
        const std::string when = "frame " + std::to_string(f);
        const std::vector<FrameTrace::Draw> draws = frame(trace, pool);
        const std::vector<paTrailVertex> want = expectedRibbon(*trail);
        // Four vertices mean two points. Frames 0 and 1 have one: at frame 1 the ball is only 0.42
        // away, and at frame 2 it is 0.85 away and lays the second.
        if (want.size() < 4) {
            EXPECT_TRUE(draws.empty()) << when << ": under four vertices draw nothing";
            continue;
        }
        ASSERT_EQ(draws.size(), 1u) << when;
        const FrameTrace::Draw& d = draws[0];
        EXPECT_EQ(d.group, "fx_trails_trail") << when;
        EXPECT_EQ(d.record->kind, gfx::DrawRecord::Kind::Indexed) << when;
        EXPECT_EQ(d.record->primitive, gfx::Primitive::TriangleStrip) << when;
        EXPECT_EQ(d.record->primitiveCount, uint32_t(want.size()) - 2) << when;
        // Three floats of position, three of direction, then side and alpha: 8 * 4 = 32 bytes.
        EXPECT_EQ(lastStride, 32u) << when;
        EXPECT_EQ(d.state(gfx::RenderState::AlphaBlendEnable), 1u) << when << ": taken trails are transparent";
        EXPECT_EQ(d.state(gfx::RenderState::ZWriteEnable), 0u) << when;
        // Compares the bytes the device would have read, so an error in filling or offsetting the
        // vertex buffer shows up as well as one in the ribbon.
        expectSameVertices(drawnVertices(), want, when);
    }
    ASSERT_TRUE(bounced);
    int corners = 0;
    for (int32_t k = 0; k < trail->getPointCount(); ++k)
        corners += trail->getAge(k) == CTrail::kInflection ? 1 : 0;
    // The marker has to survive the updates after the bounce, which age the ordinary points around
    // it.
    EXPECT_EQ(corners, 1);

    // Tracking ends: within 0.2 s (four frames) every alpha is at most 0.
    for (int f = 1; f <= 4; ++f) {
        // At 0.05 s a step adds 0.25 to each age, so the head's alpha goes 0.75, 0.5, 0.25, 0. The
        // position passed in does not matter once tracking is off.
        trail->updateBallTrail(vec3(9, 9, 9), false, dt);
        const std::vector<FrameTrace::Draw> draws = frame(trace, pool);
        ASSERT_EQ(draws.size(), 1u) << "faded trails are still drawn; the shader hides them";
        const std::vector<paTrailVertex> drawn = drawnVertices();
        expectSameVertices(drawn, expectedRibbon(*trail), "after " + std::to_string(f) + " frames");
        // Starts far below any alpha a trail can reach here, as the older points are negative.
        float highest = -1e30f;
        for (const paTrailVertex& v : drawn)
            highest = std::max(highest, v.alpha);
        if (f < 4)
            EXPECT_GT(highest, 0.0f) << "still showing after " << f << " frames";
        else
            EXPECT_LE(highest, 0.0f) << "gone within 0.2 s";
    }
    pool.dispose();
}

TEST_F(BallTrails, RenderModesSetThePassStates)
{
    CTrailCollection pool;
    pool.init(manager, "modes", 1);
    CTrail* trail = pool.newTrail();
    ASSERT_NE(trail, nullptr);
    trail->updateBallTrail(vec3(0, 0, 0), true, kDt);
    // One unit from the first point, so there are two points and four vertices, the least that is
    // drawn.
    trail->updateBallTrail(vec3(0, 0, 1), true, kDt);
    FrameTrace trace(gpu->renderInterface(), gpu->device());
    struct Case {
        bool opaque;
        uint32_t zWrite, blend, alphaTest, alphaFunc;
    };
    // Opaque comes up again after transparent to show that a switch back restores every state and
    // leaves nothing of the other mode behind.
    const Case cases[] = {{true, 1, 0, 1, gfx::kCmpGreater}, {false, 0, 1, 0, gfx::kCmpAlways}, {true, 1, 0, 1, gfx::kCmpGreater}};
    for (const Case& c : cases) {
        if (c.opaque)
            trail->setOpaque();
        else
            trail->setTransparent();
        const std::vector<FrameTrace::Draw> draws = frame(trace, pool);
        ASSERT_EQ(draws.size(), 1u);
        const FrameTrace::Draw& d = draws[0];
        EXPECT_EQ(d.state(gfx::RenderState::ZWriteEnable), c.zWrite) << c.opaque;
        EXPECT_EQ(d.state(gfx::RenderState::AlphaBlendEnable), c.blend) << c.opaque;
        EXPECT_EQ(d.state(gfx::RenderState::AlphaTestEnable), c.alphaTest) << c.opaque;
        // With the test off, the function and reference have no effect, so they are checked only
        // for opaque trails. There, greater than 0 drops the pixels whose alpha is 0.
        if (c.alphaTest) {
            EXPECT_EQ(d.state(gfx::RenderState::AlphaFunc), c.alphaFunc);
            EXPECT_EQ(d.state(gfx::RenderState::AlphaRef), 0u);
        }
        if (c.blend) {
            EXPECT_EQ(d.state(gfx::RenderState::SrcBlend), gfx::kBlendSrcAlpha);
            EXPECT_EQ(d.state(gfx::RenderState::DestBlend), gfx::kBlendInvSrcAlpha);
        }
    }
    // The colour and width reach the draw's constants.
    trail->setBallTrailColour(vec4(0.25f, 0.5f, 0.75f, 1.0f));
    // 0.125 and the colour's quarters are exact in binary, so the constants can be compared with
    // == below.
    trail->setBallTrailWidth(0.125f);
    const std::vector<FrameTrace::Draw> coloured = frame(trace, pool);
    ASSERT_EQ(coloured.size(), 1u);
    const std::vector<float>& k = coloured[0].record->pixelConstants;
    bool colour = false, width = false;
    // The constants are a flat list with four floats to a register. The search goes through all
    // registers, so the test does not depend on where the shader places the two values.
    for (size_t r = 0; r + 4 <= k.size(); r += 4) {
        colour = colour || (k[r] == 0.25f && k[r + 1] == 0.5f && k[r + 2] == 0.75f && k[r + 3] == 1.0f);
        width = width || k[r] == 0.125f;
    }
    EXPECT_TRUE(colour) << "trailColour";
    EXPECT_TRUE(width) << "trailWidth";
    // Hidden, or a single point: nothing is drawn.
    trail->visible = false;
    EXPECT_TRUE(frame(trace, pool).empty());
    trail->visible = true;
    // The wipe empties the list, so the next update leaves a single point, too few for a ribbon.
    trail->onScreenWipe();
    trail->updateBallTrail(vec3(0, 0, 0), true, kDt);
    EXPECT_TRUE(frame(trace, pool).empty());
    pool.dispose();
}

TEST_F(BallTrails, PoolTakesAndGivesBack)
{
    CTrailCollection pool;
    // Without a manager the pool still hands out and takes back trails, which is all this test
    // needs.
    pool.init(nullptr, "trail", 3);
    CTrail* a = pool.newTrail();
    CTrail* b = pool.newTrail();
    CTrail* c = pool.newTrail();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.newTrail(), nullptr) << "an exhausted pool gives none";
    EXPECT_TRUE(pool.hasTrails());
    b->updateBallTrail(vec3(0, 0, 0), true, kDt);
    // The active list is a, b, c. The freed slot in the middle is filled from the end, leaving a,
    // c, so the order of active trails is not stable.
    pool.releaseTrail(b);
    ASSERT_EQ(pool.getActive().size(), 2u);
    EXPECT_EQ(pool.getActive()[1], c) << "the last active trail fills the freed slot";
    EXPECT_EQ(b->getPointCount(), 1) << "release keeps the points";
    pool.releaseTrail(b); // not active: ignored
    pool.releaseTrail(nullptr);
    // Releasing b twice must not list it twice as free, or two later callers would get the same
    // trail.
    EXPECT_EQ(pool.getFree().size(), 1u);
    // Made opaque before it goes back, to show below that taking a trail resets its mode.
    a->setOpaque();
    pool.releaseTrail(a);
    // The free list is now b, a, and trails are taken from its front.
    EXPECT_EQ(pool.newTrail(), b) << "the first free trail";
    CTrail* again = pool.newTrail();
    EXPECT_EQ(again, a);
    EXPECT_FALSE(a->isOpaque()) << "taken trails are transparent";
    // Gives the trail a point and switches tracking on, so that the wipe has both to clear.
    a->updateBallTrail(vec3(0, 0, 0), true, kDt);
    pool.onScreenWipe();
    EXPECT_EQ(a->getPointCount(), 0);
    EXPECT_FALSE(a->isTracking());
}

// A fixture without the back end and camera of BallTrails: these tests read shader values and run
// scripts, and draw nothing.
class BallTrailsShaders : public SceneAssetTest {};

TEST_F(BallTrailsShaders, TrailShaderValues)
{
    auto* shaders = new CDatabase(CDatabase::kLoadBind);
    shaders->adoptDatabase(PDatabase::create("shaders/fx_trails.shader.pc.zada", nullptr));
    manager->addReadyAsset("shaders/fx_trails.shader.pc.zada#Database", shaders);
    tvtest::render::SceneKit kit(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
    ASSERT_NE(kit.contractGroup("fx_trails_trail", false), nullptr);
    CTrailCollection pool;
    pool.init(manager, "ball", 1);
    CTrail* trail = pool.newTrail();
    PShaderInstance* si = trail->getShaderInstance();
    ASSERT_NE(si, nullptr);
    auto value = [&](const char* name, int element) {
        const int32_t index = si->findParameter(name, 0, nullptr);
        const PShaderParameterValue* v = index >= 0 ? si->getParameterValue(index) : nullptr;
        // NaN compares unequal to everything, so a parameter that is missing fails its check
        // instead of passing by chance.
        return v ? v->value.matrix[element] : NAN;
    };
    // The values of a trail just taken from the pool, before any setter: half in the colour's
    // first and last parts and a width of 0.07.
    EXPECT_FLOAT_EQ(value("trailColour", 0), 0.5f);
    EXPECT_FLOAT_EQ(value("trailColour", 3), 0.5f);
    EXPECT_FLOAT_EQ(value("trailWidth", 0), 0.07f);
    // The setters write straight to the shader instance: the new values can be read back without a
    // draw.
    trail->setBallTrailColour(vec4(0, 1, 0, 1));
    trail->setBallTrailWidth(0.2f);
    EXPECT_FLOAT_EQ(value("trailColour", 1), 1.0f);
    EXPECT_FLOAT_EQ(value("trailWidth", 0), 0.2f);
    pool.dispose();
}

TEST_F(BallTrailsShaders, ScriptsGetErrorsForMisuse)
{
    lua_State* L = sceneScriptState(manager, nullptr, nullptr);
    // Each misuse must raise a Lua error that pcall can catch: an inflection without a position, a
    // negative pool size, and a trail used after its pool was disposed. An exhausted pool and a
    // second release are not errors; they give nil and do nothing.
    const char* script = R"(
        local pool = native.CTrailCollection()
        pool:init(manager, "luaTrail", 1)
        local trail = pool:newTrail()
        assert(pool:newTrail() == nil)
        trail:updateBallTrail(native.vec3(0, 0, 0), true, 0.1)
        assert(not pcall(function() trail:addInflection() end))
        trail.visible = false
        assert(trail.visible == false)
        pool:releaseTrail(trail)
        pool:releaseTrail(trail)
        assert(not pcall(function() pool:init(manager, "x", -1) end))
        pool:dispose()
        assert(not pcall(function() trail:onScreenWipe() end), "a trail after its pool's dispose")
    )";
    // runLua returns the error text, so an empty string means that every assert in the script
    // held.
    EXPECT_EQ(tvtest::runLua(L, script), "");
    // Drops the script's hold on the manager and collects it now, before the fixture takes the
    // manager down.
    EXPECT_EQ(tvtest::runLua(L, "manager = nil collectgarbage()"), "");
}

} // namespace
