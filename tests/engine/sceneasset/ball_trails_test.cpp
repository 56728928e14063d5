// Ball trails: the point list a flight leaves (spacing, the head following
// the ball, ageing, inflections, the 50-point limit), the ribbon built from
// it, the pool scripts take trails from, and the trail shader's values.
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/database/CDatabase.h"
#include "engine/sceneasset/frame/CTrailCollection.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kDt = 0.1f;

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

TEST(BallTrails, HeadFollowsTheBallUntilASpacingAway)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    trail.updateBallTrail(vec3(0.4f, 0, 0), true, kDt);
    EXPECT_EQ(trail.getPointCount(), 1) << "a single point stays where it is";
    trail.updateBallTrail(vec3(0.8f, 0, 0), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 2) << "0.8 from the last fixed point lays a new head";
    trail.updateBallTrail(vec3(0.3f, 0.3f, 0), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 2) << "within the spacing of point 1: the head moves";
    EXPECT_FLOAT_EQ(trail.getPoint(0).y, 0.3f);
    EXPECT_EQ(trail.getAge(0), 0.0f) << "the head never ages while tracked";
    EXPECT_FLOAT_EQ(trail.getAge(1), 1.0f) << "0.5 per tracked update";
    // A new flight empties the list before the new position goes in.
    trail.updateBallTrail(vec3(5, 5, 5), false, kDt);
    trail.updateBallTrail(vec3(9, 9, 9), true, kDt);
    ASSERT_EQ(trail.getPointCount(), 1);
    EXPECT_EQ(trail.getPoint(0).x, 9.0f);
}

TEST(BallTrails, FiftyPointsAndAHundredVertices)
{
    CTrail trail;
    for (int i = 0; i < 80; ++i)
        trail.updateBallTrail(vec3(float(i), 0, 0), true, 0.001f);
    EXPECT_EQ(trail.getPointCount(), CTrail::kPointCapacity);
    EXPECT_EQ(trail.getPoint(0).x, 79.0f);
    EXPECT_EQ(trail.getPoint(49).x, 30.0f) << "the oldest were dropped";
    trail.addInflection(vec3(80, 0, 0));
    trail.addInflection(vec3(81, 0, 0));
    EXPECT_EQ(ribbon(trail).size(), size_t(CTrail::kVertexCapacity)) << "corners add pairs; the cap holds";
}

TEST(BallTrails, Flight)
{
    // Up to a bounce at x = 2, a corner there, then on.
    CTrail trail;
    const float xs[] = {0.0f, 0.6f, 1.2f, 1.8f};
    for (float x : xs)
        trail.updateBallTrail(vec3(x, 2.0f - x, 0), true, kDt);
    trail.addInflection(vec3(2, 0, 0));
    trail.updateBallTrail(vec3(2.6f, 0.6f, 0), true, kDt);
    trail.updateBallTrail(vec3(3.2f, 1.2f, 0), true, kDt);
    // Head first: 3.2, 2.6, corner 2.0, 1.8, 1.2, 0.6, 0.
    ASSERT_EQ(trail.getPointCount(), 7);
    const std::vector<paTrailVertex> r = ribbon(trail);
    ASSERT_EQ(r.size(), 16u) << "two per point, two more at the corner";
    for (size_t i = 0; i < r.size(); ++i) {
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
    expectDirection(r[4], -s, -s, 0, "into the corner");
    expectDirection(r[6], -s, s, 0, "out of it, towards (1.8, 0.2)");
    EXPECT_FLOAT_EQ(r[4].alpha, r[2].alpha) << "a corner carries the newer point's alpha";
    // Middle points: along (older - newer).
    EXPECT_FLOAT_EQ(r[10].alpha, 1.0f - 3 * 0.5f + 0.0f) << "negative alphas are left to the shader";

    // Once no longer tracked, every alpha is at most 0 within 0.2 s.
    for (int frame = 0; frame < 2; ++frame)
        trail.updateBallTrail(vec3(0, 0, 0), false, kDt);
    for (const paTrailVertex& v : ribbon(trail))
        EXPECT_LE(v.alpha, 0.0f);
}

TEST(BallTrails, AlphaZeroTwoUpdatesAfterTheHead)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    trail.updateBallTrail(vec3(1, 0, 0), true, kDt); // 0 stops being the head
    EXPECT_FLOAT_EQ(1.0f - trail.getAge(1), 0.5f);
    trail.updateBallTrail(vec3(1.2f, 0, 0), true, kDt);
    EXPECT_FLOAT_EQ(1.0f - trail.getAge(trail.getPointCount() - 1), 0.0f);
}

TEST(BallTrails, RibbonNeedsTwoPoints)
{
    CTrail trail;
    trail.updateBallTrail(vec3(0, 0, 0), true, kDt);
    EXPECT_TRUE(ribbon(trail).empty());
    trail.render(nullptr, nullptr);
    EXPECT_EQ(trail.getLastVertexCount(), 0);
    trail.updateBallTrail(vec3(0, 0, 1), true, kDt);
    const std::vector<paTrailVertex> r = ribbon(trail);
    ASSERT_EQ(r.size(), 4u);
    expectDirection(r[0], 0, 0, -1, "from the head towards the tail");
    expectDirection(r[2], 0, 0, -1, "the tail");
    trail.render(nullptr, nullptr);
    EXPECT_EQ(trail.getLastVertexCount(), 4);
    trail.visible = false;
    trail.render(nullptr, nullptr);
    EXPECT_EQ(trail.getLastVertexCount(), 0);
    // An inflection as the head: its newer neighbour is itself (no direction).
    trail.visible = true;
    trail.addInflection(vec3(0, 0, 1));
    expectDirection(ribbon(trail)[0], 0, 0, 0, "no direction to itself");
}

TEST(BallTrails, PoolTakesAndGivesBack)
{
    CTrailCollection pool;
    pool.init(nullptr, "trail", 3);
    CTrail* a = pool.newTrail();
    CTrail* b = pool.newTrail();
    CTrail* c = pool.newTrail();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(pool.newTrail(), nullptr) << "an exhausted pool gives none";
    EXPECT_TRUE(pool.hasTrails());
    b->updateBallTrail(vec3(0, 0, 0), true, kDt);
    pool.releaseTrail(b);
    ASSERT_EQ(pool.getActive().size(), 2u);
    EXPECT_EQ(pool.getActive()[1], c) << "the last active trail fills the freed slot";
    EXPECT_EQ(b->getPointCount(), 1) << "release keeps the points";
    pool.releaseTrail(b); // not active: ignored
    pool.releaseTrail(nullptr);
    EXPECT_EQ(pool.getFree().size(), 1u);
    a->setOpaque();
    pool.releaseTrail(a);
    EXPECT_EQ(pool.newTrail(), b) << "the first free trail";
    CTrail* again = pool.newTrail();
    EXPECT_EQ(again, a);
    EXPECT_FALSE(a->isOpaque()) << "taken trails are transparent";
    a->updateBallTrail(vec3(0, 0, 0), true, kDt);
    pool.onScreenWipe();
    EXPECT_EQ(a->getPointCount(), 0);
    EXPECT_FALSE(a->isTracking());
}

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
        return v ? v->value.matrix[element] : NAN;
    };
    EXPECT_FLOAT_EQ(value("trailColour", 0), 0.5f);
    EXPECT_FLOAT_EQ(value("trailColour", 3), 0.5f);
    EXPECT_FLOAT_EQ(value("trailWidth", 0), 0.07f);
    trail->setBallTrailColour(vec4(0, 1, 0, 1));
    trail->setBallTrailWidth(0.2f);
    EXPECT_FLOAT_EQ(value("trailColour", 1), 1.0f);
    EXPECT_FLOAT_EQ(value("trailWidth", 0), 0.2f);
    pool.dispose();
}

TEST_F(BallTrailsShaders, ScriptsGetErrorsForMisuse)
{
    lua_State* L = sceneScriptState(manager, nullptr, nullptr);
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
    EXPECT_EQ(tvtest::runLua(L, script), "");
    EXPECT_EQ(tvtest::runLua(L, "manager = nil collectgarbage()"), "");
}

} // namespace
