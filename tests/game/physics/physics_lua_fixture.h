#pragma once
// A bridge state with every registration of the list run (the physics
// classes among them), the natives copied into the globals, and the shape
// pool for the life of the test.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/paFrame.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/paVector.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/physics/paCollisionShape.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace physicstest {

// Lua for the tests that need a player collision: spineCollision(world)
// gives one with a single body part (the spine, Hips to Neck) and a
// skeleton of those two joints.
inline constexpr const char* kSpineCollisionLua = R"lua(
    function spineCollision(world)
        local pc = CPlayerCollision(world)
        local J = CPlayerCollisionJoint
        pc:readConfig({spine = {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.1,
                                CollisionEnum = CPhysicsEnum.BatterTorso}},
                      {friction = 0.5, restitution = 0.4, collisionType = 12})
        local skeleton = CCharacterSkeleton()
        skeleton:addJoint("Hips")
        skeleton:addJoint("Neck")
        return pc, skeleton
    end
)lua";

// Lua for the tests of a script's ball: `scene` with the ball's physics
// object, the tasks `simulation`, `prediction` and `lowRes` in its process,
// and `ball`, a CBallObject initialised over them at (0, 1, 0).
inline constexpr const char* kBallSceneLua = R"lua(
    scene = CPhysicsScene(CIdManager())
    createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                    friction = 0.6, restitution = 0.5})
    local params = CPhysicsSceneParams()
    params.pitchWidth, params.pitchLength = 3.05, 20.12
    scene.params = params
    simulation = CPhysicsSimulationTask(120, params)
    prediction = CBallPredictionTask(240)
    lowRes = CBallPredictionTask(240)
    for _, t in ipairs({simulation, prediction, lowRes}) do scene.physicsProcess:addTask(t) end
    ball = CBallObject()
    ball:initialise({ballPredictionTask = prediction, lowResBallPredictionTask = lowRes,
             physicsSimulationTask = simulation, predictionBufferCapacity = 1024,
             predictionSimulationBufferCapacity = 256, lookAheadPerFrame = 0.1,
             lowResLookAheadPerFrame = 0.2, pos = vec3(0, 1, 0), scale = 1.5,
             majorDiameter = 0.072})
)lua";

class PhysicsLuaTest : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunAllClassRegistrations(scope);
        luaRegisterCIdManager(scope);
        luaRegisterCIdListBase(scope);
        luaRegisterVec2(scope);
        luaRegisterVec4(scope);
        luaRegisterQuat(scope);
        luaRegisterFrame(scope);
        luaRegisterTime(scope);
    }
    void SetUp() override
    {
        collisionShapesInitialise(256);
        LuaStateTest::SetUp();
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        currentLuaState = L;
    }
    void TearDown() override
    {
        LuaStateTest::TearDown();
        // The bridge's context went with the state; native physics code after
        // this test must not forget pointers in it.
        g_luaBridgeState = nullptr;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
    }

    template <class T>
    T* global(const char* name)
    {
        return tvtest::globalObject<T>(L, name);
    }
    void run(const std::string& code) { ASSERT_EQ(tvtest::runLua(L, code), ""); }
    // The Lua error of the code, "" when it ran.
    std::string error(const std::string& code) { return tvtest::runLua(L, code); }
};

} // namespace physicstest
