#include "game/sim/objects/CObstacle.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

using ObstacleLua = tvtest::SimLuaTest;

TEST_F(ObstacleLua, PoolRecordsStartZeroAndKeepTheirFields)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        InitIdPoolType(CObstacle)
        local m = CIdManager()
        assert(m:allocateId(0) == 0)
        pool = CIdPool[CObstacle](4)
        local o = pool:acquire(0, m)
        assert(o.radius == 0 and o.avoidanceRadius == 0)
        assert(o.movablePriority == CMovablePriority.Umpire)
        assert(not o.movable and not o.actionAllowsCollision and not o.collidable)
        o.radius = 0.25
        o.avoidanceRadius = 1.5
        o.movablePriority = CMovablePriority.Stump
        o.collidable = true
        pool:set(0, o)
        local back = pool:get(0)
        assert(back.radius == 0.25 and back.avoidanceRadius == 1.5 and back.collidable)
        assert(back.movablePriority == CMovablePriority.Stump and not back.movable)
        expectError(function() o.movablePriority = 3 end, "CMovablePriority")
    )lua"),
              "");
}

} // namespace
