// The pitch environment a ball flight reads: wear and cracks from private
// copies of the pitch records, and its script class.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace {

CPitchDecayState wornGrid()
{
    CPitchDecayState decay;
    decay.resize(vec2(1.5f, 10.0f));
    decay.fill(0.25f);
    return decay;
}

TEST(PhysicsEnvironment, TheEmptyEnvironmentHasNoWearAndNoCracks)
{
    const CPhysicsEnvironmentState empty;
    EXPECT_FALSE(empty.hasCracks());
    EXPECT_EQ(empty.pitchDecayAt(vec2(0.0f, 0.0f)), 0.0f);
    paCrackHit hit;
    EXPECT_FALSE(empty.queryCrack(vec2(0.0f, 0.0f), &hit));
}

TEST(PhysicsEnvironment, ReadsItsOwnCopiesOfWearAndTheShapesCracks)
{
    const vec2 points[] = {vec2(-0.5f, 2.0f), vec2(0.0f, 2.0f), vec2(0.5f, 2.0f)};
    const CPitchCracksShape::CrackInput crack{points, 3, 1.0f};
    CPitchCracksShape shape;
    shape.rebuild(&crack, 1);
    CPitchDecayState decay = wornGrid();
    CPitchCracksState cracks;
    cracks.initialiseFromShape(shape);
    const CPhysicsEnvironmentState env(&shape, decay, cracks);

    decay.fill(0.9f); // the match's pitch moves on; the flight's copy does not
    EXPECT_EQ(env.pitchDecayAt(vec2(0.2f, 3.0f)), 0.25f);
    EXPECT_EQ(env.pitchDecayAt(vec2(5.0f, 3.0f)), 0.0f) << "off the grid";

    paCrackHit hit;
    ASSERT_TRUE(env.queryCrack(vec2(0.1f, 2.03f), &hit));
    CPitchCrackQuery q;
    shape.query(vec2(0.1f, 2.03f), &q);
    EXPECT_EQ(hit.contactPos, q.contactPos);
    EXPECT_EQ(hit.from, q.from);
    EXPECT_EQ(hit.to, q.to);
    EXPECT_EQ(hit.alpha, q.alpha);
    EXPECT_EQ(hit.crackQuadCount, q.impactData.crackQuadCount);
    EXPECT_EQ(hit.crackOffset, q.impactData.crackOffset);
    EXPECT_EQ(hit.closestVertex, q.impactData.closestVertex);
    EXPECT_FALSE(env.queryCrack(vec2(0.1f, 2.2f), &hit)) << "beyond the query's reach";

    paPitchEnvironment* copy = env.clone();
    EXPECT_EQ(copy->pitchDecayAt(vec2(0.2f, 3.0f)), 0.25f);
    EXPECT_TRUE(copy->hasCracks());
    copy->release();
}

TEST(PhysicsEnvironment, AFullCrackStateIsCopiedWhole)
{
    CPitchCracksState cracks;
    cracks.crackAlpha.count = kPitchCrackMaxVertices;
    for (int32_t i = 0; i < kPitchCrackMaxVertices; ++i)
        cracks.crackAlpha.values[i] = float(i) / 64.0f;
    cracks.changeIndex = 7;
    const CPhysicsEnvironmentState env(nullptr, CPitchDecayState(), cracks);
    EXPECT_EQ(env.pitchCracksState.crackAlpha.count, 64);
    EXPECT_EQ(env.pitchCracksState.crackAlpha.values[63], 63.0f / 64.0f);
    EXPECT_EQ(env.pitchCracksState.changeIndex, 7);
    EXPECT_TRUE(env.pitchCracksState.crackAlpha.isSound());
}

class PhysicsEnvironmentScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterVec2(scope);
        luaRegisterCPitchCracks(scope);
        luaRegisterCPhysicsEnvironmentState(scope);
    }
};

TEST_F(PhysicsEnvironmentScript, KeepsItsShapeAliveAndShowsItsOwnStates)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N = native
        local shape = N.CPitchCracksShape()
        shape:rebuildFromLua({{points = {N.vec2(0, 0), N.vec2(1, 0)}}})
        local decay = N.CPitchDecayState()
        decay:resize(N.vec2(1.5, 10))
        decay:fill(0.5)
        local env = N.CPhysicsEnvironmentState(shape, decay, N.CPitchCracksState())
        decay:fill(0.1)
        assert(env.pitchDecayState:getValue(N.vec2(0, 1)) == 0.5)
        env.pitchDecayState:fill(0.75) -- a view: writes reach the environment's copy
        assert(env.pitchDecayState:getValue(N.vec2(0, 1)) == 0.75)
        shape = nil
        collectgarbage()
        collectgarbage()
        assert(env.pitchCracks ~= nil and env.pitchCracks:query(N.vec2(0.5, 0.01)) ~= nil)
        local bare = N.CPhysicsEnvironmentState(nil, decay, N.CPitchCracksState())
        assert(bare.pitchCracks == nil)
        assert(bare.pitchCracksState ~= nil)
    )"),
              "");
    const std::string error = tvtest::runLua(L, "native.CPhysicsEnvironmentState(nil, 3, native.CPitchCracksState())");
    EXPECT_NE(error.find("CPitchDecayState"), std::string::npos) << error;
}

} // namespace
