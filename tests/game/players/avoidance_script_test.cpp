// The avoidance processes and the disc functions as scripts use them.
#include "engine/luabind/paLuaObjectHandle.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class AvoidanceScript : public playertest::FieldLuaTest {
protected:
    void SetUp() override
    {
        playertest::FieldLuaTest::SetUp();
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
        ASSERT_EQ(tvtest::runLua(L, R"lua(
            for _, T in ipairs({CObstacle, CPositionInfo, CActionContext}) do InitIdPoolType(T) end
            ids = CIdManager()
            players = CIdList(ids)
            for i = 0, 3 do players:insert(ids:allocateId(0)) end
            function obstacle(priority, radius, movable)
                local o = CObstacle()
                o.movablePriority, o.radius, o.collidable, o.movable = priority, radius, true, movable
                return o
            end
            function at(x, z) local p = CPositionInfo(); p:set(vec2(x, z), vec2(0, 1)); return p end
            -- Game objects whose handlers record each push as "id x z".
            pushes = {}
            Player = {}
            Player.__index = Player
            function Player:raiseEvent(name, push)
                assert(name == "onImpulse")
                local function r(v) return v == 0 and 0 or v end   -- no "-0.00"
                pushes[#pushes + 1] = string.format("%d %.2f %.2f", self.id, r(push.x), r(push.y))
                if self.onPush then self:onPush(push) end
            end
            objects = CGameObjectManager()
            players_ = {}
            for id = 0, 3 do
                local player = setmetatable({id = id}, Player)
                CGameObject.init(player, id)
                objects:addGameObject(id, player)
                players_[id] = player
            end
        )lua"),
                  "");
    }
    void TearDown() override
    {
        // The state holds Lua references: it goes before the Lua state.
        delete state;
        playertest::FieldLuaTest::TearDown();
    }

    CGameEntityManager* state = nullptr;
};

TEST_F(AvoidanceScript, MovableFollowsTheActionAndReadsItOnlyWhenItChanges)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local at = CGameEntityManager.allocFromGameState(CIdPool[CActionContext], 8, state, "actionContextPool")
        local accessors = {}
        CGameEntityManager.decorate(accessors, state, CIdPool[CActionContext], nil, "contexts", at)
        local contexts = accessors.contexts(state)
        for id = 0, 3 do contexts:insert(id, CActionContext(), ids) end
        local guids = CGuidManager.create(1, LargeInt(0))
        local reads = 0
        local counted = setmetatable({__type_id = 1}, {__index = function(_, key)
            if key == "CanCollide" then reads = reads + 1; return true end
        end})
        local function act(id, action)
            local context = contexts:get(id)
            context:setAction(guids:alloc(), action, state)
            contexts:set(id, context)
        end
        act(0, {__type_id = 1, CanCollide = true})
        act(1, counted)
        act(3, {__type_id = 1})                   -- nil counts as false
        local pool = CIdPool[CObstacle](8)
        for id = 0, 3 do pool:insert(id, obstacle(CMovablePriority.Fielder, 0.5, false), ids) end
        local kept = pool:get(2); kept.actionAllowsCollision = true; pool:set(2, kept)

        local process = CMovableProcess()
        expectError(function() process:update(players, ids, state, true) end, "obstaclePool is not set")
        process.obstaclePool = pool
        assert(process.obstaclePool == pool)
        expectError(function() process.obstaclePool = CIdPool[CPositionInfo](2) end, "CObstacle pool")
        process:update(players, ids, state, true)
        local function movable() local m = {} for id = 0, 3 do m[#m + 1] = tostring(pool:get(id).movable) end return table.concat(m, " ") end
        assert(movable() == "true true true false", movable())
        assert(reads == 1)
        process:update(players, ids, state, true)
        assert(reads == 1, "read again with no change of action")

        -- A new action is read; disabling keeps what the actions allow.
        act(1, {__type_id = 1, CanCollide = false})
        process:update(players, ids, state, true)
        assert(movable() == "true false true false", movable())
        process:update(players, ids, state, false)
        assert(movable() == "false false false false", movable())
        assert(pool:get(0).actionAllowsCollision and pool:get(2).actionAllowsCollision)

        -- A member read that unsets the pool meets a Lua error, not freed memory.
        act(0, setmetatable({__type_id = 1}, {__index = function() process.obstaclePool = nil; return true end}))
        expectError(function() process:update(players, ids, state, true) end, "obstaclePool is not set")
    )lua"),
              "");
}

TEST_F(AvoidanceScript, HandlersThatMoveAtOnceDoNotChangeLaterPairs)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local positions = CIdPool[CPositionInfo](8)
        local pool = CIdPool[CObstacle](8)
        for id = 0, 2 do
            pool:insert(id, obstacle(CMovablePriority.Fielder, 0.5, true), ids)
            positions:insert(id, at(id * 0.6, 0), ids)
        end
        -- Each handler moves its player at once; the first also takes player
        -- 2 out of the pool.
        for id = 0, 2 do
            players_[id].onPush = function(self, push)
                local p = positions:get(self.id)
                p.position = vec2(p.position.x + push.x, p.position.y + push.y)
                positions:set(self.id, p)
                if pool:get(2) then pool:remove(2) end
            end
        end
        local boundary = CBoundaryConfig()
        boundary.fenceLine = CEllipse(vec2(0, 0), 60, 60)
        local process = CCollisionProcess()
        process.obstaclePool = pool
        process.positionInfoPool = positions
        process.resolveSpeed = 100
        process:update(objects, boundary, 0.1)
        local text = table.concat(pushes, ",")
        assert(text == "0 -0.20 0.00,1 0.20 0.00,1 -0.20 0.00,2 0.20 0.00", text)
        assert(near(positions:get(1).position.x, 0.6))

        -- A handler that finalises the manager stops the pass with an error.
        pushes = {}
        players_[0].onPush = function() getmetatable(objects).__gc(objects) end
        pool:insert(2, obstacle(CMovablePriority.Fielder, 0.5, true), ids)
        expectError(function() process:update(objects, boundary, 0.1) end, "CGameObjectManager")
        assert(#pushes == 1)
    )lua"),
              "");
}

TEST_F(AvoidanceScript, DiscFunctions)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- B 10 m from A moving 16 m straight at it, radii 1 and 1: half way.
        assert(sweepSphereSphere(vec2(0, 0), vec2(10, 0), 1, 1, vec2(0, 0), vec2(-16, 0)) == 0.5)
        assert(sweepSphereSphere(vec2(0, 0), vec2(1.5, 0), 1, 1, vec2(0, 0), vec2(5, 0)) == 0)      -- overlapping
        assert(sweepSphereSphere(vec2(0, 0), vec2(10, 0), 1, 1, vec2(0, 0), vec2(5, 0)) == -1)      -- apart
        assert(sweepSphereSphere(vec2(0, 0), vec2(10, 3), 1, 1, vec2(0, 0), vec2(-16, 0)) == -1)    -- passes by
        assert(near(sweepSphereSphere(vec2(0, 0), vec2(10, 0), 1, 1, vec2(0, 0), vec2(-4, 0)), 2))  -- beyond the move

        local a, b = deflectSpheres(1, 1, 1, vec2(0, 0), vec2(2, 0), vec2(1, 0), vec2(-1, 0))
        assert(near(a.x, -1) and near(a.y, 0) and near(b.x, 1) and near(b.y, 0))
        a, b = deflectSpheres(1, 1, 1, vec2(0, 0), vec2(2, 0), vec2(-1, 0), vec2(1, 0))
        assert(a.x == -1 and b.x == 1)
        -- Along z, and with no bounce the pair moves on together.
        a, b = deflectSpheres(1, 1, 0, vec2(0, 0), vec2(0, 2), vec2(0, 2), vec2(0, 0))
        assert(near(a.y, 1) and near(b.y, 1) and near(a.x, 0) and near(b.x, 0))
        -- A heavy B barely moves.
        a, b = deflectSpheres(1, 1000, 1, vec2(0, 0), vec2(2, 0), vec2(1, 0), vec2(0, 0))
        assert(near(a.x, -0.998, 0.001) and near(b.x, 0.002, 0.001))
        for _, mass in ipairs({0, -1, 0 / 0, math.huge, 1e39}) do
            expectError(function() deflectSpheres(mass, 1, 1, vec2(0, 0), vec2(2, 0), vec2(1, 0), vec2(-1, 0)) end,
                        "mass")
            expectError(function() deflectSpheres(1, mass, 1, vec2(0, 0), vec2(2, 0), vec2(1, 0), vec2(-1, 0)) end,
                        "mass")
        end
    )lua"),
              "");
}

} // namespace
