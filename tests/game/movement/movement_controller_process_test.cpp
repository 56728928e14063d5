// The movement controller's process as scripts drive it: three players with
// their pools built in Lua, commands queued in the game state. Checked: a
// player whose flag is clear is reset and never plays, an empty queue keeps
// the state unplayed, the idle selection context is inserted on the first
// update, a player missing from a pool is skipped; and a script runs the
// process with the player animation process for 300 steps.
#include "tests/game/movement/movement_controller_fixture.h"
#include "tests/game/movement/movement_state_fixture.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "game/movement/animation/CPlayerAnimationProcess.h"
#include "game/sim/state/CGameEntityManager.h"

namespace {

using movetest::ControllerScene;
using movetest::IntentCommand;
using movetest::MovementState;

// Uses the base scene for its Lua state, blobs, configuration and controller set, but not its
// single controller: the three players and their controllers live in pools that the script in
// SetUp builds.
class MovementControllerProcess : public ControllerScene {
protected:
    void SetUp() override
    {
        ControllerScene::SetUp();
        // These three globals must exist before the script below, which reads config and
        // attributes while filling the process; state is read later, on each update.
        luaPushObjectHandle(L, machine.state);
        lua_setglobal(L, "state");
        luaPushValue(L, config);
        lua_setglobal(L, "config");
        luaPushValue(L, attributes);
        lua_setglobal(L, "attributes");
        // The pool types are initialised before any CIdPool[T] is made, and the ids are allocated
        // before anything is inserted under them. The desired facing and velocity start at (9, 9),
        // a value no command here asks for, so a test can tell a written record from an untouched
        // one. The idle selection pool is left empty on purpose. The helper update() passes the
        // current time and only then advances it, by the same dt.
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({vec2, CPositionInfo, CVelocityInfo, CMoveTargetInfo, CObstacle,
                                CMovementControllerContext, CMovementAttributes, CAttachmentInfo,
                                CMovementCommandContext, CMovementStateContext, CPlayerAnimationRecord,
                                CMovementController, CIdleSelectionContext, CIdleAnimateChannels, CIKTargetInfo}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            list = CIdList(ids)
            for id = 0, 2 do ids:allocateId(0) list:insert(id) end
            players = {}
            for id = 0, 2 do
                players[id] = CPlayerAnimation()
                players[id]:initialise("p" .. id, sceneNode, vec2(id * 2, 0), vec2(0, 1), provider, motionBlob,
                                       unitBlob, controllers, CJointClassSet(), 1.0)
            end
            -- Each player's record of a kind, made by make(id); `except` leaves one out.
            function poolOf(T, make, except)
                local pool = CIdPool[T](4)
                for id = 0, 2 do
                    if id ~= except then pool:insert(id, make(id), ids) end
                end
                return pool
            end
            local function at(id) local p = CPositionInfo(); p:set(vec2(id * 2, 0), vec2(0, 1)); return p end
            process = CMovementControllerUpdateProcess()
            process.predictedPosPool = poolOf(vec2, function(id) return vec2(id * 2, 0) end)
            process.positionInfoPool = poolOf(CPositionInfo, at)
            process.velocityInfoPool = poolOf(CVelocityInfo, function() return CVelocityInfo() end)
            process.moveTargetInfoPool = poolOf(CMoveTargetInfo, function() return CMoveTargetInfo() end)
            process.obstaclePool = poolOf(CObstacle, function() return CObstacle() end)
            flags = poolOf(CMovementControllerContext, function()
                local c = CMovementControllerContext() c.update = true return c end)
            process.movementControllerContextPool = flags
            process.movementConfig = config
            process.ballPosition = CBallPosition()
            process.movementAttributesPool = poolOf(CMovementAttributes, function() return attributes end)
            process.attachmentInfoPool = poolOf(CAttachmentInfo, function() return CAttachmentInfo() end)
            process.movementCommandContextPool = poolOf(CMovementCommandContext,
                                                        function() return CMovementCommandContext() end)
            process.movementStateContextPool = poolOf(CMovementStateContext, function() return CMovementStateContext() end)
            process.desiredFacingPool = poolOf(vec2, function() return vec2(9, 9) end)
            process.desiredVelocityPool = poolOf(vec2, function() return vec2(9, 9) end)
            process.playerAnimationPool = poolOf(CPlayerAnimationRecord, function(id) return players[id].record end)
            process.movementControllerPool = poolOf(CMovementController, function() return CMovementController() end)
            process.idleSelectionContextPool = CIdPool[CIdleSelectionContext](4)
            process.idleAnimateChannelsPool = poolOf(CIdleAnimateChannels, function() return CIdleAnimateChannels() end)
            now = Time.FromSeconds(10)
            noObjects = CGameObjectManager()
            function update(dt)
                process:update(list, ids, {}, state, noObjects, dt or 1 / 30, now)
                now = now + Time.FromSeconds(dt or 1 / 30)
            end
            function controllerOf(id) return process.movementControllerPool:get(id) end
        )lua"),
                  "");
        // Each player gets a command of his own with guid 100, 101 or 102, asking him to face and
        // run straight ahead at 3. His velocity record starts at its default, so the first update
        // has to begin a start.
        for (uint8_t id = 0; id < 3; ++id) {
            auto* c = new IntentCommand();
            c->intent.facing = {0.0f, 1.0f};
            c->intent.velocity = {0.0f, 3.0f};
            queue(id, c, 100 + id);
        }
    }
    void TearDown() override
    {
        // Resets the controllers while the animations and the Lua state they used are still there,
        // then drops the process and collects it, so that its finalisers run before the base class
        // closes the state and destroys the blobs. EXPECT is used instead of ASSERT so that the
        // base TearDown runs even if this script fails.
        EXPECT_EQ(tvtest::runLua(L, R"lua(
            for id = 0, 2 do
                local c = process.movementControllerPool:get(id)
                c:reset(CMovementStateContext())
                process.movementControllerPool:set(id, c)
            end
            process = nil
            collectgarbage()
        )lua"),
                  "");
        ControllerScene::TearDown();
    }
    // Queues the command (the state takes the reference) from before now.
    void queue(uint8_t id, IntentCommand* c, uint64_t guid)
    {
        CMovementCommandReleased released;
        // Time zero lies well before the first update at 10 seconds, so the command is already due
        // then. A push may drop commands from the queue, and it reports their guids in released.
        machine.queue(id)->push(CGuid(guid), Time{0}, *machine.config(), &released);
        machine.state->addReference(CGuid(guid), c, c, nullptr);
        // The state holds a reference for each queued command, so every guid the push dropped must
        // be released here or its command would stay alive in the state.
        for (int32_t i = 0; i < released.count; ++i)
            machine.state->releaseReference(released.guids[i]);
    }
    // Returns the error text, empty when the script ran to its end; a failed assert inside the
    // script therefore shows up as a non-empty string.
    std::string run(const std::string& code) { return tvtest::runLua(L, code); }

    // A member, so it is destroyed after TearDown has closed the Lua state in which the global
    // "state" refers to it.
    MovementState machine{3};
};

// Builds on one sequence: after the first update each player is in StartFace, and the second
// script then changes one condition per player and compares with what the first update left
// behind.
TEST_F(MovementControllerProcess, WhatEachPlayerGets)
{
    // Player 2 has no idle selection context yet; the first update gives him one.
    ASSERT_EQ(run(R"lua(
        assert(process.idleSelectionContextPool:get(2) == nil)
        update()
        for id = 0, 2 do
            -- standing still, asked to run: a start
            assert(controllerOf(id):getCurrentMovementStateName() == "StartFace", id)
            assert(process.idleSelectionContextPool:get(id) ~= nil, "inserted for " .. id)
            local v = process.desiredVelocityPool:get(id)
            assert(v.x == 0 and v.y == 3, "the desired velocity is written")
        end
        assert(controllerOf(0).movementState == controllerOf(0).movementState)
        assert(controllerOf(0).movementState ~= controllerOf(1).movementState)
        assert(controllerOf(0).movementState:getInstanceName() == "StartFace")
    )lua"),
              "");
    // Player 1's queue empties: his state stays and nothing is written for him.
    machine.queue(1)->clear(*machine.state);
    // Marker values show what was not written. Player 1's fraction is set to 7 and must still be 7
    // after two updates. Player 2 still has his command, so an update that handled him would
    // replace (9, 9) with (0, 3); x staying 9 shows he was skipped. The second update also resets
    // player 0 when he has already been reset. Changed records are put back with set().
    ASSERT_EQ(run(R"lua(
        local held = controllerOf(1).movementState
        local contexts = process.movementStateContextPool
        local c = contexts:get(1) c.stateAnimTimeFraction = 7 contexts:set(1, c)
        -- Player 0's flag clears: he is reset on every call and never plays.
        local f = flags:get(0) f.update = false flags:set(0, f)
        update()
        update()
        assert(controllerOf(1).movementState == held, "kept")
        assert(contexts:get(1).stateAnimTimeFraction == 7, "not written")
        assert(controllerOf(0).movementState == nil and controllerOf(0):getCurrentMovementStateName() == "")
        assert(not controllerOf(0):isTurning())
        assert(contexts:get(0).stateAnimTimeRemaining == 0)
        -- A player missing from the attachment pool is skipped.
        process.attachmentInfoPool = poolOf(CAttachmentInfo, function() return CAttachmentInfo() end, 2)
        local d = process.desiredVelocityPool d:set(2, vec2(9, 9))
        update()
        assert(process.desiredVelocityPool:get(2).x == 9, "nothing written for him")
    )lua"),
              "");
}

// Each line expects a non-empty error text, meaning that the mistake came back as a Lua error and
// the test carried on. None of them replaces process.movementControllerPool, which TearDown still
// needs.
TEST_F(MovementControllerProcess, BadScriptInputIsALuaError)
{
    EXPECT_NE(run("process.movementConfig = CVelocityInfo()"), "");
    // Both are pools, but of different record types: positions are offered where vec2 is expected,
    // so the element type has to be checked too.
    EXPECT_NE(run("process.desiredVelocityPool = process.positionInfoPool"), "");
    EXPECT_NE(run("process:update(list, ids, {}, 5, noObjects, 1 / 30, now)"), "");
    // Uses a fresh process, since the one from SetUp has its pools filled; the other arguments are
    // valid, so only the unset members can be the cause.
    EXPECT_NE(run("CMovementControllerUpdateProcess():update(list, ids, {}, state, noObjects, 1 / 30, now)"), "")
        << "unset pools";
}

TEST_F(MovementControllerProcess, AScriptRunsThreePlayersForThreeHundredSteps)
{
    // The two processes share the same pools, so the animation works on the records the controller
    // reads in the next step. Within a step the controller goes first and both get the same time,
    // which advances once afterwards; 300 steps of 1/30 cover 10 seconds. The objects carry an
    // empty raiseEvent, so events sent to them have no effect. No new commands are queued: those
    // from SetUp serve the whole run. At the end, comparing a coordinate with itself fails only
    // for NaN.
    ASSERT_EQ(run(R"lua(
        local Object = {}
        Object.__index = Object
        function Object:raiseEvent() end
        local objects = CGameObjectManager()
        for id = 0, 2 do
            local o = setmetatable({}, Object)
            CGameObject.init(o, id)
            objects:addGameObject(id, o)
        end
        local animate = CPlayerAnimationProcess(ids)
        animate.playerAnimationPool = process.playerAnimationPool
        animate.positionInfoPool = process.positionInfoPool
        animate.velocityInfoPool = process.velocityInfoPool
        animate.ikTargetInfoPool = poolOf(CIKTargetInfo, function() return CIKTargetInfo() end)
        animate.attachmentInfoPool = process.attachmentInfoPool
        local seen = {}
        for i = 1, 300 do
            process:update(list, ids, {step = i}, state, objects, 1 / 30, now)
            animate:update(list, objects, 1 / 30, now)
            now = now + Time.FromSeconds(1 / 30)
            for id = 0, 2 do
                local name = controllerOf(id):getCurrentMovementStateName()
                seen[name] = true
                local context = process.movementStateContextPool:get(id)
                assert(context.stateNameHash ~= nil)
            end
        end
        assert(seen.Moving, "they moved")
        for id = 0, 2 do
            local p = process.positionInfoPool:get(id).position
            assert(p.x == p.x and p.y == p.y, "finite")
        end
    )lua"),
              "");
}

} // namespace
