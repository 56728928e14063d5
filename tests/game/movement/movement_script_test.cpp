/*
 * Runs Lua scripts against the script bindings of the movement commands, requests and pools, with
 * most checks written as asserts inside the scripts. SetUp makes the native classes and a small
 * set of animation units visible as globals; each test then runs one script, and an empty string
 * from runLua means that no assert or error stopped it. The first test goes further: its script
 * leaves its requests in a global table, and the C++ side takes them from there and queues them in
 * two separate game states. The last test lends the script a game state that C++ owns and deletes.
 */
#include "engine/animation/motion/CAnimUnitsContainer.h"
#include "game/movement/requests/CMovementRequest.h"
#include "game/movement/requests/paMovementCommandTypes.h"
#include "tests/game/movement/movement_state_fixture.h"
#include "tests/game/sim/movement_test_command.h"
#include "tests/game/sim/sim_lua_fixture.h"
#include "tests/support/actor_models.h"

#include "tools/blobpack/animblob.h"

#include <gtest/gtest.h>

namespace {

using movetest::MovementState;
using movetest::sec;

// Each test gets the Lua state of the base fixture plus two test-only classes and the units
// container. The container belongs to this fixture, not to Lua.
class MovementScript : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        SimLuaTest::SetUp();
        // The native table is pushed first so that the scope below can add the test-only classes
        // to it.
        lua_getglobal(L, "native");
        {
            paLuaTableScope scope(L);
            simtest::luaRegisterTestMoveCommand(scope);
            tvtest::luaRegisterActorVisualStub(scope);
        }
        // Copies every entry of native into the globals, so scripts can write CMoveToTarget
        // without a prefix. It has to follow the registrations above, since a class added to
        // native later would not be copied.
        ASSERT_EQ(tvtest::runLua(L, "for k, v in pairs(native) do _G[k] = v end"), "");
        // Units "walk" and "jog": the policies find units by name.
        units = CAnimUnitsContainer::create(paString::fromCString("units"));
        // The order sets the index a script sees: walk is 0 and jog is 1. The first test relies on
        // this when it asks for "JOG" and expects 1, which also shows that the lookup ignores
        // case; "run" is in neither place and gives -1.
        std::vector<uint8_t> bytes = animblob::writeUnits({{"walk", {}}, {"jog", {}}});
        // The blob has to be accepted before the container is initialised from the same bytes; a
        // refusal ends SetUp here.
        ASSERT_TRUE(units->acceptBlob(bytes.data(), uint32_t(bytes.size())));
        units->initialiseFromBlob(bytes.data(), uint32_t(bytes.size()));
        luaPushObjectPointer(L, &g_CAnimUnitsClassInfo, static_cast<CAnimUnitsContainer*>(units)->getUnits());
        lua_setglobal(L, "units");
    }
    void TearDown() override
    {
        // From here on the Lua global units refers to a destroyed container, so no script may run
        // between this and the base teardown.
        units->destroy();
        SimLuaTest::TearDown();
    }

    CIBlob* units = nullptr;
};

// Covers twelve command kinds from the script constructor to the queue. The script checks fields
// and limits, and the C++ half then checks that one request can serve two states, with both queues
// holding the very command object the script made.
TEST_F(MovementScript, ScriptsBuildEveryKindAndQueueItOnTwoMachines)
{
    // Fields held on a grid are limited on assignment instead of raising an error: speed 20
    // becomes 15, distance -4 becomes 0 and a NaN urgency becomes 0. Plain float fields and
    // vectors raise an error when they are not finite. The dampened command runs from 1 s to 3 s
    // between x 0 and x 10, so at 2 s its destination is x 5. Request i is made for player i - 1
    // with guid 100 + i, giving players 0 to 11 and a different guid for each; the loop below
    // depends on that numbering.
    const char* script = R"(
        local t0 = Time.FromSeconds(1)
        local t1 = Time.FromSeconds(3)
        local move = CMoveToTarget(0, nil, vec2(40, 0), vec2(0, 0), vec2(0, 1))
        assert(math.abs(move.target.x - 40) < 1e-3, "target")
        assert(move.speed == nil and move.facing == nil, "optional fields start absent")
        move.speed = 20
        assert(move.speed == 15, "a speed is held on its grid")
        move.faceBallDist = -4
        assert(move.faceBallDist == 0, "a negative distance reads 0")
        move.stopAtTarget = true
        move:setIdlePolicy("ready")
        assert(move.idlePolicy == "ready", "idle policy")
        move:setIdlePolicy("")
        assert(move.idlePolicy == nil, "an empty name clears it")
        move:setMovePolicy(units, 1, "run")
        assert(move.movePolicy.animUnitIndex == -1, "no unit of that name")
        move:setMovePolicy(units, 1, "JOG")
        assert(move.movePolicy.animUnitIndex == 1, "a unit by name")
        assert(move:isAtTarget(vec2(40, 0)), "at the target")
        local hit = CHitTargetAtTime(1, nil, vec2(10, 0), t1)
        hit.maxSpeed = 7
        assert(hit.faceAtTarget == nil, "no arrival facing until one is set")
        hit.faceAtTarget = vec2(1, 0)
        assert(hit.faceAtTarget.x == 1 and hit.faceAtTarget.y == 0)
        local gamer = CMoveGamer(2, nil, vec2(1, 0), vec2(0, 1), 5)
        assert(math.abs(gamer.desiredSpeed - 5.0021) < 1e-3, "5 m/s reads back on the speed grid")
        local dampened = CDampenedMoveGamer(3, nil, vec2(0, 0), vec2(10, 0), t0, t1, 4)
        assert(dampened:getCurrentDestination(Time.FromSeconds(2)).x == 5, "halfway")
        local idle = CIdleCommand(4, nil)
        assert(idle.minSpeedToIdle == 3, "idles below 3 m/s by default")
        idle.minSpeedToIdle = nil
        assert(idle.minSpeedToIdle == nil, "nil clears it")
        local arc = CMoveToTargetInArc(5, nil, vec2(10, 10), vec2(0, 0), t0, t1, 5)
        arc.faceBallDist = 12
        arc:setControlPoints(vec2(1, 2), vec2(3, 4))
        assert(arc.controlOne.y == 2, "control points")
        local circle = CMoveInCircleAroundPoint(6, nil, vec2(0, 0), 5, vec2(5, 0), vec2(0, 5))
        circle.speed = 2
        circle.idlePolicy = "watch"
        circle.slowDistance = 1
        local commands = {
            move, hit, gamer, dampened, idle, arc, circle,
            CMoveHeading(7, nil, vec2(0, 1), 3),
            CRotateGamer(8, nil, vec2(1, 0), "turn"),
            CStrafeCommand(9, nil, vec2(1, 0), vec2(0, 1), 2),
            CStrafeToTargetAtTime(10, nil, vec2(3, 4), vec2(4, 0), t1, nil),
            CStrafeAroundCircle(11, nil, vec2(0, 0), 30, 1, 2, "ring"),
        }
        requests = {}
        for i, command in ipairs(commands) do
            local request = CMovementRequest(i - 1, testGuid(100 + i), command)
            assert(request.m_id == i - 1 and request.command == command, "request fields")
            requests[i] = request
        end
        local empty = CMovementRequest(nil, nil, nil)
        assert(empty.m_id == nil and empty.m_guid == nil and empty.command == nil, "nil fields")
        assert(CStrafeToTargetAtTime(0, nil, vec2(0, 1), vec2(0, 0), t1, nil):instanceName() == "StrafeToTarget", "name")
        assert(commands[12].name == "CStrafeAroundCircle", "class name")

        -- Numbers that are not finite never enter a command.
        local nan, inf = 0 / 0, math.huge
        expectError(function() CMoveHeading(0, nil, vec2(0, 1), nan) end, "finite")
        expectError(function() CStrafeCommand(0, nil, vec2(inf, 0), vec2(0, 1), 1) end, "finite")
        expectError(function() CHitTargetAtTime(0, nil, vec2(nan, 0), t1) end, "finite")
        expectError(function() hit.faceAtTarget = vec2(0, nan) end, "finite")
        expectError(function() CIdleCommand(0, nil).minSpeedToIdle = inf end, "finite")
        expectError(function() circle.stopDistance = nan end, "finite")
        expectError(function() circle.idlePolicy = string.rep("x", 128) end, "127")
        -- Grid values take anything: NaN reads the minimum.
        local odd = CMoveToTarget(0, nil, vec2(1, 0), vec2(0, 0), vec2(0, 1))
        odd.urgency = nan
        assert(odd.urgency == 0, "NaN urgency reads 0")
    )";
    ASSERT_EQ(tvtest::runLua(L, script), "");

    // Twelve players, since each of the twelve requests goes to a player of its own.
    MovementState a(12), b(12);
    lua_getglobal(L, "requests");
    for (int i = 1; i <= 12; ++i) {
        lua_rawgeti(L, -1, i);
        auto* request = static_cast<CMovementRequest*>(luaToClassInstance(L, &g_CMovementRequestClassInfo, -1));
        ASSERT_NE(request, nullptr) << i;
        // Pops the request and leaves the requests table on top for the next lua_rawgeti. The
        // pointer stays good because the global table still refers to the request.
        lua_settop(L, -2);
        for (MovementState* machine : {&a, &b}) {
            StateRef ref;
            ref.gameState = machine->state;
            bool write = false;
            // The request is taken once per state. After apply its guid is in that state, so the
            // same request at 2 s is refused there, while the other state, which has not seen it,
            // still accepts it.
            ASSERT_TRUE(request->accepts(sec(1), ref)) << i;
            request->apply(sec(1), ref, write);
            EXPECT_FALSE(request->accepts(sec(2), ref)) << i;
        }
        // Compares pointers: the states share the script's command and do not work on copies.
        EXPECT_EQ(a.queue(uint8_t(i - 1))->getActiveMovementCommand(sec(1), *a.state), request->command());
        EXPECT_EQ(b.queue(uint8_t(i - 1))->getActiveMovementCommand(sec(1), *b.state), request->command());
    }
    lua_settop(L, 0);
}

// A script asks an idle command what it wants of a standing player where no
// movement controller steps him: the facing to the ball (kept within a step
// of it), else to its target; whether he may idle at his speed; its policy.
TEST_F(MovementScript, AnIdleCommandAnswersWhatItAsksOfAStandingPlayer)
{
    // The player stands at (2, 1) and moves at 4 m/s. Facings lie in the ground plane, so a vec3
    // ball counts by x and z and its height is ignored: the ball at (-1, 1, -3) is (-3, -4) away,
    // length 5, which gives (-0.6, -0.8). A ball 0.1 m away is too near to give a direction. At 4
    // m/s he may not idle under the default limit of 3 but may under 5, and without a limit the
    // answer is nil. Id 0 is allocated but never put in the pools, which makes it the player
    // without a record.
    const char* script = R"(
        local ids = CIdManager()
        for i = 0, 1 do ids:allocateId(0) end
        InitIdPoolType(CPositionInfo)
        InitIdPoolType(CVelocityInfo)
        local positions, velocities = CIdPool[CPositionInfo](4), CIdPool[CVelocityInfo](4)
        local p = CPositionInfo()
        p.position, p.facing = vec2(2, 1), vec2(1, 0)
        positions:insert(1, p, ids)
        local v = CVelocityInfo()
        v.velocity = vec2(0, 4)
        velocities:insert(1, v, ids)
        local function near(a, x, z) return math.abs(a.x - x) < 1e-4 and math.abs(a.y - z) < 1e-4 end
        local rows = {
            -- {faceBall, target, ball, facing wanted}
            {true, nil, vec3(2, 0, 5), {0, 1}, "the ball ahead"},
            {true, nil, vec3(-1, 1, -3), {-0.6, -0.8}, "the ball behind, off the ground"},
            {true, nil, vec3(2.1, 0, 1), {1, 0}, "the ball at his feet: he keeps his facing"},
            {false, vec2(2, -3), vec3(2, 0, 5), {0, -1}, "no ball asked: the target"},
            {false, nil, vec3(2, 0, 5), {1, 0}, "neither: his own facing"},
        }
        for _, row in ipairs(rows) do
            local idle = CIdleCommand(1, nil)
            idle.faceBall = row[1]
            if row[2] then idle.target = row[2] end
            idle:setIdlePolicy("ready")
            local facing, now, policy = idle:intentFor(1, positions, velocities, row[3])
            assert(near(facing, row[4][1], row[4][2]), row[5] .. ": " .. facing.x .. "," .. facing.y)
            assert(policy == "ready", row[5])
            assert(now == false, row[5] .. ": 4 m/s is too fast to idle")
        end
        local idle = CIdleCommand(1, nil)
        idle.minSpeedToIdle = 5
        local _, now, policy = idle:intentFor(1, positions, velocities, vec3(0, 0, 0))
        assert(now == true and policy == nil, "slower than 5 m/s he idles; no policy reads nil")
        idle.minSpeedToIdle = nil
        _, now = idle:intentFor(1, positions, velocities, vec3(0, 0, 0))
        assert(now == nil, "a command without a speed to idle does not decide")
        -- A player the pools do not hold stands at the origin facing nowhere.
        local facing = CIdleCommand(0, nil):intentFor(0, positions, velocities, vec3(0, 0, 0))
        assert(near(facing, 0, 0), "no record, no facing")
        expectError(function() idle:intentFor(1, velocities, velocities, vec3(0, 0, 0)) end, "positionInfoPool")
        expectError(function() idle:intentFor(1, positions, nil, vec3(0, 0, 0)) end, "velocityInfoPool")
    )";
    // On a failure the text holds the row's label and the facing that came back.
    EXPECT_EQ(tvtest::runLua(L, script), "");
}

// Checks that the wipe functions reach the records held in a pool and refuse a pool of another
// class, or nil, with an error naming the class they wanted.
TEST_F(MovementScript, ScriptsWipeThePoolsOfPlay)
{
    // The wipe counter wraps at 256, so 256 wipes read 0 and one more reads 1; record 3 shows that
    // the wipe is not limited to the first record. For the four movement pools the script checks
    // only that the call goes through. In the visibility part the set holds 2 and 9: model 2 is
    // hidden, model 1 is left alone, and 9, which has no model in the pool, is passed over.
    const char* script = R"(
        local ids = CIdManager()
        for i = 0, 4 do ids:allocateId(0) end
        local function poolOf(class, ...)
            InitIdPoolType(class)
            local pool = CIdPool[class](4)
            for _, id in ipairs({...}) do pool:insert(id, class(), ids) end
            return pool
        end
        local animations = poolOf(CPlayerAnimationRecord, 1, 3)
        for i = 1, 256 do CPoolWipeHandler.wipePlayerAnimationPool(animations, state) end
        assert(animations:get(1).wipeCounter == 0, "256 wipes bring the counter back")
        CPoolWipeHandler.wipePlayerAnimationPool(animations, state)
        assert(animations:get(3).wipeCounter == 1)

        local collects = poolOf(CPlayerCommittedCollect, 2)
        local committed = CPlayerCommittedCollect()
        committed.interceptTime = Time.FromSeconds(5)
        collects:set(2, committed)
        CPoolWipeHandler.wipePlayerCommittedCollectPool(collects, state)
        assert(collects:get(2).interceptTime < Time.FromSeconds(-1e12), "far in the past")

        local queues = poolOf(CMovementCommandQueue, 0, 1)
        local stateContexts = poolOf(CMovementStateContext, 0)
        local controllers = poolOf(CMovementController, 0)
        local contexts = poolOf(CMovementCommandContext, 0, 1)
        CPoolWipeHandler.wipeMovementPools(queues, stateContexts, controllers, contexts, state)

        expectError(function() CPoolWipeHandler.wipePlayerAnimationPool(collects, state) end, "CPlayerAnimationRecord")
        expectError(function() CPoolWipeHandler.wipeMovementPools(contexts, stateContexts, controllers, contexts, state) end,
                    "CMovementCommandQueue")
        expectError(function() CPoolWipeHandler.wipeSequenceStatePool(nil, state) end, "CSequenceState")

        local models = poolOf(CActorModel, 1, 2)
        for id = 1, 2 do
            giveStubVisual(models:get(id))
            models:get(id).visible = true
        end
        local set = CIdSet()
        set:insert(2)
        set:insert(9)
        CPoolOperations.setActorModelVisibility(set, models, false)
        assert(models:get(1).visible and not models:get(2).visible)
    )";
    // C++ owns this state and the script only borrows it through the global, so it is deleted
    // below and not by Lua.
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, script), "");
    // Clearing the global drops the script's way to the state, so the full collection that follows
    // can finalise the handle and the script's leftover objects while the state still exists.
    // Deleting the state first would leave them referring to freed memory.
    lua_pushnil(L);
    lua_setglobal(L, "state");
    lua_gc(L, LUA_GCCOLLECT, 0);
    delete state;
}

} // namespace
