// The LBW record: which prediction applies and the umpire's-call margins.
#include "engine/core/math/geometry/CRange.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/umpiring/detail/CLBWEntity.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

struct PredictionCase {
    const char* what;
    bool recorded;
    bool bounced;
    bool withoutCracksUsed;
};

class LBWPrediction : public ::testing::TestWithParam<PredictionCase> {};

TEST_P(LBWPrediction, TheCracksCountOnlyForABallThatBouncedFirst)
{
    const PredictionCase& c = GetParam();
    CLBWEntity e;
    e.predictedStumpHitPositionWithCracks = vec3(0.1f, 0.2f, 0);
    e.physicsHittingStumpsWithCracks = true;
    e.predictedStumpHitPositionWithoutCracks = vec3(0.3f, 0.4f, 0);
    e.physicsHittingStumpsWithoutCracks = false;
    e.firstCollisionRecorded = c.recorded;
    e.ballBounced = c.bounced;
    bool hitting = true;
    const vec3& p = e.getPredictedStumpHitPosition(&hitting);
    EXPECT_EQ(p.x, c.withoutCracksUsed ? 0.3f : 0.1f) << c.what;
    EXPECT_EQ(hitting, !c.withoutCracksUsed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Ball, LBWPrediction,
                         ::testing::Values(PredictionCase{"pad on the full after the collision", true, false, true},
                                           PredictionCase{"no collision recorded yet", false, false, false},
                                           PredictionCase{"bounced before the collision", true, true, false}));

struct AreaCase {
    const char* what;
    float x, y;
    bool hitting;
    bool inHeight, inLine;
};

class LBWUmpiresCall : public ::testing::TestWithParam<AreaCase> {};

TEST_P(LBWUmpiresCall, MarginsAreInclusiveAndTakeMagnitudes)
{
    const AreaCase& c = GetParam();
    CLBWEntity e;
    e.predictedStumpHitPositionWithCracks = vec3(c.x, c.y, 0);
    e.physicsHittingStumpsWithCracks = c.hitting;
    bool inHeight = !c.inHeight;
    bool inLine = !c.inLine;
    e.isInUmpiresCallArea(CRange(0.04f, 0.06f), CRange(0.1f, 0.2f), &inHeight, &inLine);
    EXPECT_EQ(inHeight, c.inHeight) << c.what;
    EXPECT_EQ(inLine, c.inLine) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Ball, LBWUmpiresCall,
                         ::testing::Values(AreaCase{"y -0.05 is in 0.04-0.06", 0.15f, -0.05f, true, true, true},
                                           AreaCase{"the bounds count", -0.2f, 0.04f, true, true, true},
                                           AreaCase{"outside both", 0.3f, 0.5f, true, false, false},
                                           AreaCase{"a miss is never in", 0.15f, 0.05f, false, false, false}));

TEST(LBWLua, ScriptsReadBothQueriesAsTwoResults)
{
    tvtest::LuaState L(luaRegisterVec3, luaRegisterTime, luaRegisterCRange, luaRegisterCLBWEntity);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local E = native.CLBWEntity
        assert(E.getFetchSize() == 96)
        local e = E()
        e.predictedStumpHitPositionWithCracks = native.vec3(0.01, -0.05, 0)
        e.physicsHittingStumpsWithCracks = true
        local p, hits = e:getPredictedStumpHitPosition()
        assert(hits and math.abs(p.y + 0.05) < 1e-6)
        local h, l = e:isInUmpiresCallArea(native.CRange(0.04, 0.06), native.CRange(0.5, 0.6))
        assert(h == true and l == false)
        e.firstCollisionRecorded = true
        p, hits = e:getPredictedStumpHitPosition()
        assert(not hits, "struck on the full: the uncracked prediction misses")
        local other = E()
        other:copy(e)
        assert(other.firstCollisionRecorded)
        other:reset()
        assert(not other.firstCollisionRecorded and not other.physicsHittingStumpsWithCracks)
    )lua"),
              "");
}

} // namespace
