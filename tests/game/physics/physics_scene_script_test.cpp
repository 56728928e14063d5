// The physics scene as scripts use it: a match scene built, reset, written,
// read back, dumped and coded; the contracts a script can break are Lua
// errors.
#include "engine/physics/CPhysicsWorld.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/players/CPlayerCollision.h"
#include "game/sim/objects/CObstacle.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <string>

namespace {

class PhysicsSceneScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        run(R"lua(
            InitIdPoolType(CObstacle)
            InitIdPoolType(CPositionInfo)
            ids = CIdManager()
            obstacles = CIdPool[CObstacle](32)
            places = CIdPool[CPositionInfo](32)
            scene = CPhysicsScene(ids, obstacles, places)
            function buildWicket(end_, z)
                for k = 0, 2 do
                    scene:createStump(20 + end_ * 3 + k, end_, k, vec2((k - 1) * 0.1143, z), nil, 0.711, 0.2,
                                      0.018, 0.3, 0.5)
                end
                for b = 0, 1 do
                    scene:createBail(end_, b, vec2(b * 0.11 - 0.055, z), nil, 0.72, 0.008, 0.11, 0.02, 0.3)
                end
            end
        )lua");
    }
    void TearDown() override
    {
        run("scene:dispose() scene = nil collectgarbage()");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(PhysicsSceneScript, AMatchSceneIsBuiltResetWrittenReadDumpedAndCoded)
{
    run(R"lua(
        createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.6,
                                        restitution = 0.5})
        buildWicket(0, -10.06)
        buildWicket(1, 10.06)
        local shape = scene:createCollisionCapsule(frame(), 0.5, 0.1, CPhysicsEnum.Prop)
        local helmet = scene:createPhysicsProp('helmet', frame(), nil, shape, 1.5, vec3(0, 0, 0))
        shape:decRef()
        assert(scene:getProp('helmet') == helmet and scene:getProp('cap') == nil)
        assert(scene.ballObject == scene.rigidBodyBall and scene.collisionShapeBall.collisionType == 1)
        local params = CPhysicsSceneParams()
        params.ballLinearDampingInAir = 0.98
        params.groundFriction = 0.7
        scene.params = params
        assert(scene.params.groundFriction == params.groundFriction)

        local middle = scene:getStump(1, 1)
        middle.physicsObject.rigidBody.linearVelocity = vec3(0, 3, 0)
        for end_ = 0, 1 do
            for k = 0, 2 do scene:resetStump(end_, k, vec2((k - 1) * 0.1143, end_ == 0 and -10.06 or 10.06), 0.711, 0.2) end
            for b = 0, 1 do scene:resetBail(end_, b, vec2(b * 0.11 - 0.055, end_ == 0 and -10.06 or 10.06), 0.72) end
        end
        scene:resetBall()
        assert(middle.physicsObject.rigidBody.linearVelocity.y == 0)

        state = CPhysicsState()
        scene:writeToPhysicsState(state)
        assert(state.stumpConstraintsEnabled == 63 and state:getFetchSize() == 1312)
        assert(state.ballState.ddy < -9.79)
        local stump = state:getObjectState('stump11')
        assert(math.abs(stump.position.z - 10.06) < 1e-5 and stump.collisionMask == 1024)
        assert(state:getObjectState('nothing') == nil)
        state:setStumpTopConstraintAllowableDisplacement(1, 1, 0.25)
        state.position = vec3(0, 2, -9)
        scene:readFromPhysicsState(state)
        assert(scene.rigidBodyBall.position.y == 2)
        local again = state:clone()
        scene:writeToPhysicsState(again)
        assert(again:getStumpTopConstraintAllowableDisplacement(1, 1) == 0.25)

        text = state:dump()
        local record = CPhysicsObjectStateSerialisable()
        record:readFromState(stump)
        local back = CPhysicsObjectState()
        back:readFromSerialisable(record)
        assert(back.position == stump.position and back.collisionMask == 1024)
        assert(math.abs(back.linearDamping - stump.linearDamping) < 1e-4)
        state.ballState.disposalType = 'no such disposal'
        assert(state.ballState.disposalType == 'Unknown Disposal Type')
    )lua");
    const std::string text = tvtest::globalText(L, "text");
    EXPECT_NE(text.find("paPhysicsState at "), std::string::npos);
    EXPECT_NE(text.find("m_stumpConstraintsEnabled: 0x3F\n"), std::string::npos);
    CPhysicsScene* scene = global<CPhysicsScene>("scene");
    EXPECT_EQ(scene->getWorld()->bodyCount(), 12) << "ball, six stumps, four bails and the prop";
    EXPECT_EQ(knownPositions().count(), 10);
    EXPECT_EQ(knownOrientations().count(), 4);
}

TEST_F(PhysicsSceneScript, ContractsAScriptCanBreakAreLuaErrors)
{
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"scene:createStump(1, 2, 0, vec2(0, 0), nil, 0.7, 0.2, 0.02, 0.3, 0.5)", "the end is 0 or 1"},
        {"scene:createStump(1, 0, 3, vec2(0, 0), nil, 0.7, 0.2, 0.02, 0.3, 0.5)", "the stump is 0, 1 or 2"},
        {"scene:createBail(0, 2, vec2(0, 0), nil, 0.7, 0.01, 0.1, 0.02, 0.3)", "the bail is 0 or 1"},
        {"scene:getStump(-1, 0)", "the end is 0 or 1"},
        {"scene:resetBail(0, 5, vec2(0, 0), 0.7)", "the bail is 0 or 1"},
        {"CPhysicsState():getStumpTopConstraintAllowableDisplacement(0, 3)", "the stump is 0, 1 or 2"},
        {"CPhysicsState():setStumpTopConstraintAllowableDisplacement(2, 0, 1)", "the end is 0 or 1"},
        {"scene:writeToPhysicsState(CPhysicsState())", "the ball has no body yet"},
        {"scene:readFromPhysicsState(CPhysicsState())", "the ball has no body yet"},
        {"scene:resetBall()", "the ball has no body yet"},
        {"createBallPhysicsObject(scene, {majorDiameter = 0.07, minorDiameter = 0.07, mass = 0, friction = 0, "
         "restitution = 0})",
         "positive finite"},
        {"createBallPhysicsObject(scene, {majorDiameter = 0.07, minorDiameter = 0.07, mass = -1, friction = 0, "
         "restitution = 0})",
         "positive finite"},
        {"createBallPhysicsObject(scene, {majorDiameter = 0.07, minorDiameter = 0.07, mass = 0/0, friction = 0, "
         "restitution = 0})",
         "positive finite"},
        {"createBallPhysicsObject(scene, {majorDiameter = 0.07, mass = 1})", "minorDiameter"},
        {"buildWicket(0, 0) scene:createStump(20, 1, 0, vec2(0, 1), nil, 0.7, 0.2, 0.02, 0.3, 0.5)",
         "id 20 is in the obstacle pool already"},
        {"local s = CPhysicsScene(nil, obstacles)", "a CIdManager to order the pools"},
        {"CPhysicsScene(ids, places)", "a pool of CObstacle or nil expected"},
        {"scene:dispose() scene:createBail(0, 0, vec2(0, 0), nil, 0.7, 0.01, 0.1, 0.02, 0.3)", "disposed"},
    };
    for (const auto& c : cases) {
        const std::string e = error(c.code);
        EXPECT_NE(e.find(c.error), std::string::npos) << c.code << "\n" << e;
        run("scene:dispose() scene = CPhysicsScene(ids, obstacles, places)");
    }
}

TEST_F(PhysicsSceneScript, FullPoolsAreLuaErrors)
{
    run(R"lua(
        for i = 1, 60 do scene:createPhysicsProp('p' .. i, frame(), nil, scene.collisionShapeBat or
            (function() local s = scene:createCollisionCapsule(frame(), 0.2, 0.05, CPhysicsEnum.Prop)
                        scene.collisionShapeBat = s s:decRef() return s end)(), 1, vec3(0, 0, 0)) end
    )lua");
    EXPECT_NE(error("buildWicket(0, 0)").find("at most 64 bodies"), std::string::npos);
    run("scene:createPhysicsProp('p1', frame(), nil, scene.collisionShapeBat, 1, vec3(0, 0, 0))");
    EXPECT_NE(error("held = {} for i = 1, 300 do held[i] = scene:createCollisionCapsule(frame(), 0.2, 0.05, "
                    "CPhysicsEnum.Prop) end")
                  .find("collision shape pool has room"),
              std::string::npos);
    run("for _, s in ipairs(held) do s:decRef() end held = nil");
}

TEST_F(PhysicsSceneScript, AStumpsObstacleIsInThePoolUntilDisposed)
{
    run(R"lua(
        buildWicket(0, -10.06)
        local middle = obstacles:get(21)
        assert(middle.avoidanceRadius == 0.5 and middle.movablePriority == CMovablePriority.Stump)
        assert(obstacles:get(20).avoidanceRadius == 0 and math.abs(places:get(22).position.y + 10.06) < 1e-5)
        local handle = CPlayerCollisionHandle()
        assert(handle.enabled == false and handle.collidable == true)
        initPlayerCollisionHandle(handle, scene, 4, nil)
        handle:resetTo(vec2(1, 1))
        assert(handle.enabled == false and handle.collidable == false)
        local process = CPhysicsProcess(scene)
        process:update()
        assert(CPhysicsTask.PRIORITY_CRITICAL == 2 and CPhysicsTask.PRIORITY_IDLE == 0)
        scene:dispose()
        assert(obstacles:get(21) == nil)
    )lua");
}

TEST_F(PhysicsSceneScript, AScriptsProcessKeepsItsSceneAndObjectsKeepTheirBodies)
{
    run("process = CPhysicsProcess(CPhysicsScene(ids)) collectgarbage() collectgarbage()");
    CPhysicsProcess* process = global<CPhysicsProcess>("process");
    ASSERT_NE(process, nullptr);
    EXPECT_FALSE(process->scene()->isDisposed()) << "the scene outlives the collection";
    run(R"lua(
        createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16, friction = 0.6,
                                        restitution = 0.5})
        object = CPhysicsObject()
        assert(object.modelScale == 1 and object.rigidBody == nil)
        object:finalise()
    )lua");
    EXPECT_NE(error("object:initialise(scene.physicsWorld, scene.collisionShapeBall, scene.rigidBodyBall, nil)")
                  .find("in the world already"),
              std::string::npos);
    EXPECT_NE(error("object:initialise(CPhysicsScene(ids).physicsWorld, scene.collisionShapeBall, "
                    "scene.rigidBodyBall, nil)")
                  .find("another CPhysicsWorld"),
              std::string::npos);
    run("process = nil object = nil collectgarbage()");
}

// The references the physics keeps on its shapes (the scene's ball, bat and
// ground, a stump's, a player collision's) are holder references: a
// script's decRef cannot take them, so no shape slot is handed on while one
// is held and each holder's release lets go of its own reference only.
TEST_F(PhysicsSceneScript, AScriptCannotDropThePhysicsShapeReferences)
{
    run(physicstest::kSpineCollisionLua);
    run(R"lua(
        createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                                        friction = 0.6, restitution = 0.5})
        scene.collisionShapeBat = scene.collisionShapeBall
        stump = scene:createStump(20, 0, 0, vec2(0, 10), nil, 0.711, 0.2, 0.018, 0.3, 0.5)
        local skeleton
        pc, skeleton = spineCollision(scene.physicsWorld)
        pc:update(3, skeleton, true, true, nil, nil, nil)
    )lua");
    auto* scene = global<CPhysicsScene>("scene");
    auto* stump = global<CPhysicsObject>("stump");
    auto* collision = global<CPlayerCollision>("pc");
    ASSERT_TRUE(scene && scene->hasGround() && stump && stump->shape && collision && collision->shapeCount() == 1);
    const paCollisionShape* shapes[] = {scene->groundShape(), stump->shape, collision->shape(0)};
    lua_createtable(L, 3, 0);
    for (int i = 0; i < 3; ++i) {
        luaPushObjectPointer(L, &g_CCollisionShapeClassInfo, shapes[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setglobal(L, "held");
    run(R"lua(
        for _, shape in ipairs({scene.collisionShapeBall, scene.collisionShapeBat, held[1], held[2], held[3]}) do
            local ok, message = pcall(function() for i = 1, 8 do shape:decRef() end end)
            assert(not ok and message:find("no reference left to drop", 1, true), message)
        end
        held = nil
        pc:dispose()
        pc, stump = nil, nil
        scene:dispose()
        scene = CPhysicsScene(ids, obstacles, places)
    )lua");
}

} // namespace
