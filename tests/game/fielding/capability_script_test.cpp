// A script uses the capability classes as the fielding scripts will: the
// time-to-reach globals on a player's records, the attribute modifier
// process over a game state, attribute fitness, fitness ranges and the
// assigner.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/stamina/CConfidenceInfo.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/fielding/capability_fixture.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

class CapabilityScript : public playertest::FieldLuaTest {};

// Two scripts share one Lua state, with C++ filling in records between them. The first script's
// locals end with it, so what the second needs is left in globals: the two ids, the id manager and
// the modifier process.
TEST_F(CapabilityScript, ScriptsUseTheCapabilityClasses)
{
    // Lua gets bare pointers into this player's byte vectors, so he has to outlive the Lua state,
    // which is closed before the function returns.
    fieldingtest::CapabilityPlayer p;
    luaPushObjectPointer(L, &g_CMotionSetClassInfo, const_cast<CMotionSet*>(p.motions));
    lua_setglobal(L, "motions");
    luaPushObjectPointer(L, &g_CAnimUnitsClassInfo, const_cast<CAnimUnits*>(p.units));
    lua_setglobal(L, "units");
    // The test owns the game state and deletes it at the end; Lua only holds a handle to it.
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    // updateMovementAttributes fills in the whole record from the ranges, so the script sets its
    // accelerations and turn ranges after that call; the top speed of 8 comes from the call. The
    // upper bound on t is 20 / 8 + 2 = 4.5 seconds: 2.5 at top speed and 2 to spare for starting.
    // The last argument of the limited call is a time limit, and a run that needs longer returns
    // exactly that limit, here 1.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- A fielder standing at the origin, facing +z, who turns with the units.
        local position = CPositionInfo()
        position.position = vec2(0, 0)
        position.facing = vec2(0, 1)
        local velocity = CVelocityInfo()
        local attributes = CMovementAttributes()
        attributes.acceleration, attributes.acceleration_lowspeed = 4, 2
        attributes.lowspeed_acceleration_threshold = 3
        updateMovementAttributes(0.5, 0.5, 8, CMovementRangesConfig(), attributes)
        attributes.acceleration, attributes.acceleration_lowspeed = 4, 2
        attributes.lowspeed_acceleration_threshold = 3
        attributes.idle_turnrange, attributes.walk_turnrange = 180, 180
        local config = CMovementConfig()
        config.strafeFacingCosa = -0.5
        config.turnrange_speed_bracket = vec4(2, 4, 6, 8)
        config.turnrate_speed_bracket = vec4(2, 4, 6, 8)
        local animUnits = CMovementAnimationUnits()
        assert(animUnits.Turn == -1, "no unit until one is set")
        animUnits.StartFace_L, animUnits.StartFace_R = 0, 1
        config:setAnimUnits(animUnits)
        assert(config.animUnits.StartFace_R == 1 and config.getFetchSize() == 584)
        local moving = CMovementStateContext()

        local ahead = vec2(0, 1)
        local t = timeToReach(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, attributes, config, moving,
                              motions, units, 1)
        -- StartFace_R: half a second for a metre, then the two bands and the run.
        assert(t > 0.5 and t < 20 / 8 + 2, tostring(t))
        assert(timeToReachBasic(vec2(0, 0), ahead, position, velocity, attributes, config, moving, motions, units,
                                1) == 0)
        local capped = timeToReachBasic(vec2(0, 20), ahead, position, velocity, attributes, config, moving, motions,
                                        units, 1, 4)
        assert(capped > t, "a lower cap takes longer")
        local left = distanceFromTargetAfterTime(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, 1,
                                                 attributes, config, moving, motions, units, 1)
        assert(left > 0 and left < 20)
        local limited = timeToReach(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, attributes, config,
                                    moving, motions, units, 1, nil, 1)
        assert(limited == 1, tostring(limited))
        local accurate = timeToReachAccurate(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, attributes,
                                             config, moving, motions, units, 1)
        assert(accurate >= 0 and accurate < 1e38, tostring(accurate))
        expectError(function()
            timeToReachAccurate(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, attributes, config, moving,
                                nil, units, 1)
        end, "CMotionSet expected")
        local stopped = CMovementAttributes()
        assert(timeToReach(vec2(0, 20), ahead, vec2(0, 8), 3, position, velocity, stopped, config, moving, motions,
                           units, 1) > 1e38, "no top speed: never")

        -- The modifier process over a game state with the two named pools.
        for _, T in ipairs({CSide, CAttributes, CPlayerAttributeModifiers, CConfidenceInfo, CStaminaFunction}) do
            InitIdPoolType(T)
        end
        local ids = CIdManager()
        local keeper, striker = ids:allocateId(0), ids:allocateId(0)
        CGameEntityManager.allocFromGameState(CIdPool[CStaminaFunction], 4, state, "staminaFunctionPool")
        CGameEntityManager.allocFromGameState(CIdPool[CConfidenceInfo], 4, state, "confidenceInfoPool")
        CGameEntityManager.allocFromGameState(CRuleDict, state, "ruleEntity")
        keeperId, strikerId = keeper, striker
        local process = CPlayerAttributeModifierProcess(ids)
        expectError(function() CPlayerAttributeModifierProcess() end, "CIdManager")
        local pools = {sidePool = CSide, baseAttributesPool = CAttributes,
                       playerAttributeModifiersPool = CPlayerAttributeModifiers}
        for name, T in pairs(pools) do
            local pool = CIdPool[T](4)
            for _, id in ipairs({keeper, striker}) do pool:acquire(id, ids) end
            process[name] = pool
        end
        process.staminaConfig = CStaminaConfig()
        expectError(function() process.sidePool = CIdPool[CAttributes](2) end, "CSide pool")
        modifierProcess, modifierIds = process, ids
    )lua"),
              "");
    // The state's records as the match would have them: the keeper's
    // confidence and the rule naming him.
    CIdPool* confidences = state->findPool("confidenceInfoPool", int32_t(sizeof(CConfidenceInfo)));
    // The first script made this pool inside the state. The lookup gives both its name and its
    // record size, and the insert below needs the pool to exist.
    ASSERT_NE(confidences, nullptr);
    // The ids are handed out when the script runs, so the test reads the keeper's back instead of
    // assuming a number.
    const uint8_t keeper = uint8_t(tvtest::globalNumber(L, "keeperId"));
    lua_getglobal(L, "modifierIds");
    // The manager still belongs to Lua. Clearing the stack does not free it, because the global
    // modifierIds keeps referring to it.
    const CIdManager* manager = static_cast<const CIdManager*>(luaToClassInstance(L, &g_CIdManagerClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(manager, nullptr);
    // Only the keeper gets a confidence record, which leaves the striker to show what happens
    // without one. A float holds 0.75 exactly, so the script can compare it with ==.
    static_cast<CConfidenceInfo*>(confidences->insert(keeper, manager))->confidence = 0.75f;
    // The dictionary is the ruleEntity the first script allocated in the state, and it must name
    // the keeper before the update below reads the state.
    const_cast<CRuleDict*>(CRuleDict::findInGameState(*state))->set("keeperId", CRuleValue::number(keeper));
    // Both players are in the list passed to update. The keeper's confidence has to arrive from
    // the state's pool, while the striker's stays at 0 and the missing record raises no error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local players = CIdList(modifierIds)
        players:insert(keeperId)
        players:insert(strikerId)
        modifierProcess:update(players, state, CDifficultyLevel:fromInt(0), 1, Time())
        local modifiers = modifierProcess.playerAttributeModifiersPool
        assert(modifiers:get(keeperId).confidence == 0.75)
        assert(modifiers:get(strikerId).confidence == 0, "no confidence record: skipped")
    )lua"),
              "");
    tvtest::closeLuaState(L); // the views into the state go first
    delete state;
}

// The classes here need no game state, so the whole test is one script with values that can be
// worked out by hand.
TEST_F(CapabilityScript, FitnessAndTheAssigner)
{
    // Fitness is the weighted mean of the attributes: (1 x 0.2 + 3 x 0.6) / 4 = 0.5, or 1 when no
    // weight is set, which avoids dividing by zero. In the range 0, 4, 6, 10 the value 2 lies
    // halfway up the slope from 0 to 4, hence 0.5. The assigner minimises the total cost: places
    // 2, 1, 3 cost 1 + 2 + 2 = 5, while giving the second fielder his free place 2 leads to 6 at
    // best. Rows and columns count from 1, so row 4 is outside.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local fitness = CAttributeFitness()
        local a = CAttributes()
        a.height, a.weight, a.catching = 0.2, 0.6, 0.9
        assert(fitness:myFitness(a) == 1, "no weight: 1")
        fitness.catching = 2
        assert(math.abs(fitness:myFitness(a) - 0.9) < 1e-6)
        fitness.catching = 0
        fitness.height, fitness.weight = 1, 3
        assert(math.abs(fitness:myFitness(a) - (0.2 + 3 * 0.6) / 4) < 1e-6)

        local range = CFitnessRange(0, 4, 6, 10)
        assert(range:calculateValidWithSweetSpot(2) == 0.5)

        -- Three fielders for three places, costs the times to get there.
        local assigner = CAssigner(3, 3)
        local times = {{4, 1, 3}, {2, 0, 5}, {3, 2, 2}}
        for row = 1, 3 do
            for col = 1, 3 do assigner:addAssignment(row, col, times[row][col]) end
        end
        local chosen = assigner:getAssignments()
        assert(chosen[1] == 2 and chosen[2] == 1 and chosen[3] == 3)
        expectError(function() assigner:addAssignment(4, 1, 1) end, "outside")
        expectError(function() assigner:addAssignment(1, 1, -1) end, "at least 0")
    )lua"),
              "");
}

} // namespace
