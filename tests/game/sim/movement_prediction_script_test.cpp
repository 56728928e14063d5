// The prediction processes as the game's scripts drive them: the local
// machine records its players, the remote machine reads predicted positions
// and nudges its copies of them through their game objects.
#include "engine/luabind/paLuaObjectHandle.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class MovementPredictionScript : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        tvtest::SimLuaTest::SetUp();
        ASSERT_EQ(tvtest::runLua(L, R"(
            for _, T in ipairs({CPositionInfo, CVelocityInfo, vec2, CMovementControllerContext,
                                CPlayerAnimationRecord}) do
                InitIdPoolType(T)
            end
            ids = CIdManager()
            for i = 0, 3 do ids:allocateId(0) end
            players = CIdList(ids)
            for i = 0, 3 do players:insert(i) end
            function poolOf(T, values)
                local pool = CIdPool[T](8)
                for id, value in pairs(values) do pool:insert(id, value, ids) end
                return pool
            end
            function at(x, z) local p = CPositionInfo(); p:set(vec2(x, z), vec2(0, 1)); return p end
            function near(a, b) return math.abs(a - b) < 0.051 end
        )"),
                  "");
    }
};

TEST_F(MovementPredictionScript, LocalPlayersAreRecordedAndRemoteOnesRead)
{
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local service = CMovementPredictionService()
        service:setPredictAhead(0.1)
        service:setValidityTime(1.0)
        local positions = poolOf(CPositionInfo, {[0] = at(1, 2), [1] = at(3, 4), [2] = at(5, 6), [3] = at(7, 8)})
        local predicted = poolOf(vec2, {[0] = vec2(0, 0), [1] = vec2(0, 0), [2] = vec2(0, 0), [3] = vec2(0, 0)})
        local animations = poolOf(CPlayerAnimationRecord, {[0] = CPlayerAnimationRecord()})
        local local_ = CIdSet(); local_:insert(0); local_:insert(1)

        local send = CSendPredictedPosProcess()
        expectError(function() send:update(players, state, 1 / 60, Time()) end,
                    "movementPredictionService is not set")
        send.movementPredictionService = service
        send.positionInfoPool = positions
        send.authoritySet = local_
        send.playerAnimationPool = animations
        assert(send.authoritySet == local_)
        expectError(function() send.positionInfoPool = predicted end, "must be a CPositionInfo pool")
        expectError(function() send.movementPredictionService = 5 end, "must be a CMovementPredictionService")

        -- a step of 0 records nothing; then the local players 0 and 1
        service:beginFrame(Time.FromSeconds(2))
        send:update(players, state, 0, Time())
        send:update(players, state, 1 / 60, Time())

        -- the remote reader: players 2 and 3 have no prediction, so they
        -- stay where they are; the local ones are left alone
        local receive = CReceivePredictedPosProcess()
        receive.movementPredictionService = service
        receive.positionInfoPool = positions
        receive.predictedPosPool = predicted
        receive.authoritySet = CIdSet()
        receive:update(players, Time.FromSeconds(2.05))
        local p = predicted:get(0)
        assert(near(p.x, 1) and near(p.y, 2), p.x)
        assert(near(predicted:get(2).x, 5) and near(predicted:get(3).y, 8))
        receive.authoritySet = local_
        predicted:set(0, vec2(-1, -1))
        receive:update(players, Time.FromSeconds(2.05))
        assert(predicted:get(0).x == -1)

        -- copying: every listed player's predicted position is his position
        local copy = CCopyPosToPredictedPosProcess()
        copy.positionInfoPool = positions
        copy.predictedPosPool = predicted
        copy:update(players)
        assert(predicted:get(0).x == 1 and predicted:get(3).y == 8)

        -- the service's settings from scripts
        expectError(function() service:setPredictAhead(0 / 0) end, "")
        expectError(function() service:setTimeTolerance(math.huge) end, "")
        service:setBarrier(Time.FromSeconds(3))
        service:resetStats()

        -- the message scripts can see
        local message = kuMovementPredictionMessage(Time.FromSeconds(1))
        assert(message.entryCount == 0 and Time.ToSeconds(message.time) == 1)
    )"),
              "");
    delete state;
}

TEST_F(MovementPredictionScript, RemotePlayersGetTheirImpulseAsAnEvent)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local Player = {}
        Player.__index = Player
        impulses = {}
        function Player:raiseEvent(name, impulse)
            impulses[#impulses + 1] = string.format("%s %d %.2f %.2f", name, self.id, impulse.x, impulse.y)
        end
        local objects = CGameObjectManager()
        for id = 0, 3 do
            local player = setmetatable({id = id}, Player)
            CGameObject.init(player, id)
            objects:addGameObject(id, player)
        end

        local config = CMovementConfig()
        config.teleportThreshold = 5
        config.impulseThreshold = 0.1
        config.convergenceSpeedThreshold = 4
        config.convergenceTime = 1
        config.minimumConvergenceTime = 0.5
        local updating = CMovementControllerContext(); updating.update = true
        local process = CPredictionImpulseProcess()
        process.positionInfoPool = poolOf(CPositionInfo, {[0] = at(0, 0), [1] = at(0, 0), [2] = at(0, 0), [3] = at(0, 0)})
        process.velocityInfoPool = poolOf(CVelocityInfo, {})
        process.predictedPosPool = poolOf(vec2, {[0] = vec2(10, 0), [1] = vec2(2, 0), [2] = vec2(0, 2), [3] = vec2(0, 0)})
        process.movementControllerContextPool = poolOf(CMovementControllerContext,
            {[0] = updating, [1] = updating, [2] = CMovementControllerContext()})
        process.movementConfig = config
        local mine = CIdSet(); mine:insert(3)
        process.authoritySet = mine
        process:update(players, objects, 0.1, Time())
        -- 0: beyond the teleport threshold, whole; 1: standing, over 0.5 s;
        -- 2: its controller does not run, so no nudge; 3 is local
        local text = table.concat(impulses, ",")
        assert(text == "onImpulse 0 10.00 0.00,onImpulse 1 0.40 0.00,onImpulse 2 0.00 0.00", text)
        expectError(function() process:update(players, 5, 0.1, Time()) end, "CGameObjectManager")
    )"),
              "");
}

} // namespace
