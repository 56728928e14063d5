// A few steps of play as the game's scripts drive them: the avoidance
// processes keep the players apart through their "onImpulse" handlers, and
// the runners' records follow an overthrow to the boundary.
#include "engine/luabind/paLuaObjectHandle.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class FieldScript : public playertest::FieldLuaTest {
protected:
    void SetUp() override
    {
        playertest::FieldLuaTest::SetUp();
        state = new CGameEntityManager();
        luaPushObjectHandle(L, state);
        lua_setglobal(L, "state");
    }
    void TearDown() override
    {
        // The state holds Lua references: it goes before the Lua state.
        delete state;
        playertest::FieldLuaTest::TearDown();
    }

    CGameEntityManager* state = nullptr;
};

TEST_F(FieldScript, PlayersKeepApartAndAnOverthrowKeepsTheRunsRun)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CObstacle, CPositionInfo, CActionContext}) do InitIdPoolType(T) end
        local ids = CIdManager()
        local everyone = CIdList(ids)
        local striker, fielder, umpire, stump = ids:allocateId(0), ids:allocateId(0), ids:allocateId(0),
                                                ids:allocateId(0)
        for _, id in ipairs({striker, fielder, umpire, stump}) do everyone:insert(id) end

        -- The game state: obstacles, positions and the players' actions.
        local accessors = {}
        for name, T in pairs({obstaclePool = CObstacle, positionInfoPool = CPositionInfo,
                              actionContextPool = CActionContext}) do
            local at = CGameEntityManager.allocFromGameState(CIdPool[T], 8, state, name)
            CGameEntityManager.decorate(accessors, state, CIdPool[T], nil, name, at)
        end
        local obstacles = accessors.obstaclePool(state)
        local positions = accessors.positionInfoPool(state)
        local contexts = accessors.actionContextPool(state)
        local function place(id, priority, radius, x, z)
            local o = CObstacle()
            o.movablePriority, o.radius, o.collidable = priority, radius, true
            obstacles:insert(id, o, ids)
            local p = CPositionInfo(); p:set(vec2(x, z), vec2(0, 1))
            positions:insert(id, p, ids)
            contexts:insert(id, CActionContext(), ids)
        end
        place(striker, CMovablePriority.Batsman, 0.4, 0.3, 10.1)
        place(fielder, CMovablePriority.Fielder, 0.4, 0.6, 10.6)
        place(umpire, CMovablePriority.Umpire, 0.4, 0.9, 10.1)
        place(stump, CMovablePriority.Stump, 0.15, 0, 10.06)
        local guids = CGuidManager.create(1, LargeInt(0))
        for _, id in ipairs({striker, fielder, umpire}) do
            local context = contexts:get(id)
            context:setAction(guids:alloc(), {__type_id = 1, CanCollide = true}, state)
            contexts:set(id, context)
        end

        -- Game objects that apply their pushes at once.
        local Player = {}
        Player.__index = Player
        function Player:raiseEvent(name, push)
            assert(name == "onImpulse")
            local p = positions:get(self.id)
            if self.id == striker then assert(push.y == 0, "a batter pushed alone moves along x") end
            p.position = vec2(p.position.x + push.x, p.position.y + push.y)
            positions:set(self.id, p)
        end
        local objects = CGameObjectManager()
        for _, id in ipairs({striker, fielder, umpire, stump}) do
            local object = setmetatable({id = id}, Player)
            CGameObject.init(object, id)
            objects:addGameObject(id, object)
        end

        local boundary = CBoundaryConfig()
        boundary.fenceLine = CEllipse(vec2(0, 0), 70, 80)
        boundary.pitchLength = 20.12
        local movable = CMovableProcess()
        movable.obstaclePool = obstacles
        local collision = CCollisionProcess()
        collision.obstaclePool = obstacles
        collision.positionInfoPool = positions
        collision.resolveSpeed = 2
        for step = 1, 60 do
            movable:update(everyone, ids, state, true)
            collision:update(objects, boundary, 1 / 30)
        end
        local function gap(a, b)
            local pa, pb = positions:get(a).position, positions:get(b).position
            local d = math.sqrt((pa.x - pb.x) ^ 2 + (pa.y - pb.y) ^ 2)
            return d - obstacles:get(a).radius - obstacles:get(b).radius
        end
        for _, pair in ipairs({{striker, fielder}, {striker, umpire}, {fielder, umpire}, {striker, stump}}) do
            assert(gap(pair[1], pair[2]) > -1e-4, "still overlapping: " .. gap(pair[1], pair[2]))
        end
        assert(near(positions:get(striker).position.y, 10.1), "the batter stayed on his line")
        assert(positions:get(stump).position.x == 0, "the stump never moves")
        assert(obstacles:get(fielder).movable and not obstacles:get(stump).movable)

        -- The runners: one run completed, the second under way when the
        -- overthrow reaches the boundary.
        local runners = CRunnersEntity()
        runners.strikerCount, runners.nonStrikerCount = 1, 1
        runners.strikerState = CRunnerState.Leaving
        runners.nonStrikerState = CRunnerState.Approaching
        runners.strikerCrease = CStump.NonStrikerEnd
        runners:lockCountForBoundaryOverThrows()
        runners:resetBoundaryRuns()
        assert(runners.isLocked and runners.lockedCount == 1.5)
        assert(runners.strikerCount == 1 and runners.nonStrikerCount == 1)
        assert(runners:switchStriker(), "one run completed: the batters changed ends")
        local stumps = CStumpsEntity()
        stumps:setStumpsHit(CStump.NonStrikerEnd)
        assert(stumps:getNonStrikerEndState() and not stumps:getStrikerEndState())
        runners:reset()
        assert(not runners.isLocked and runners.strikerCount == 0 and runners.strikerCrease == CStump.StrikerEnd)
    )lua"),
              "");
}

} // namespace
