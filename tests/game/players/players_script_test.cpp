// The player classes as scripts use them: configurations with their table
// properties and views, the training settings, and a spell of running and
// resting through the stamina process.
#include "game/players/delivery/CTrainingEntity.h"
#include "game/sim/state/CGameEntityManager.h"
#include "tests/game/players/players_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using PlayersScript = playertest::PlayersLuaTest;

TEST_F(PlayersScript, ConfigurationTablesAreCopiesAndNeedEveryKey)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local speed = CSpeedConfig()
        speed.penalties = {[CSpeedPenalty.BattingPads] = 0.9, [CSpeedPenalty.WicketKeeperPads] = 0.8,
                           [CSpeedPenalty.WicketKeeperArms] = 0.5}
        local p = speed.penalties
        assert(#p == 3 and near(p[1], 0.9) and near(p[2], 0.8) and near(p[3], 0.5))
        p[1] = 7                                  -- a copy: the configuration keeps its value
        assert(near(speed.penalties[1], 0.9))
        expectError(function() speed.penalties = {[CSpeedPenalty.BattingPads] = 1} end,
                    "CSpeedPenalty.WicketKeeperPads")
        assert(near(speed.penalties[1], 0.9))     -- a refused table changes nothing

        local stamina = CStaminaConfig()
        assert(stamina.enabled)
        local floors = {}
        for i = 0, 5 do floors[CDifficultyLevel:fromInt(i)] = i / 10 end
        stamina.minimumStamina = floors
        assert(near(stamina.minimumStamina[CDifficultyLevel.hardest], 0.4))
        floors[CDifficultyLevel.multiplayer] = nil
        expectError(function() stamina.minimumStamina = floors end, "CDifficultyLevel.multiplayer")
        expectError(function() stamina.max_time_bracket = 0 end, "above 0")
        expectError(function() stamina.max_time_bracket = -1 end, "above 0")
        stamina.max_time_bracket = 0.25
        assert(stamina.max_time_bracket == 0.25)
        stamina.runDrainRate.max = 3              -- a view of the block
        assert(stamina.runDrainRate.max == 3)

        local confidence = CConfidenceConfig()
        confidence.catching = {min = -0.2}
        assert(near(confidence.catching.min, -0.2) and confidence.catching.max == 0)
        expectError(function() confidence.catching = {min = "low"} end, "must be a number")

        local config = CPlayerAttributeModifiersConfig()
        assert(config:getFetchSize() == 240)
        local reach = config.reachConfig          -- views write through
        reach.height_max = 2.1
        assert(near(config.reachConfig.height_max, 2.1))
        config.speedConfig = speed                -- assignment copies the block in
        assert(near(config.speedConfig.penalties[3], 0.5))
        config.confidenceConfig.agility = {min = -0.1, max = 0.3}
        assert(near(config.confidenceConfig.agility.max, 0.3))
        reach = nil
        local held = CPlayerAttributeModifiersConfig().staminaModifiersConfig
        collectgarbage(); collectgarbage()
        held.strength = 0.5                       -- the view keeps its configuration alive
        assert(held.strength == 0.5)

        local team = CTeamAttributeModifiers()
        expectError(function() team:setDifficultyConfig(3, CDifficultyModifier()) end, "1 (Home) or 2 (Away)")
        assert(WeatherModifierTypeToString(WeatherModifierType.Overcast) == "overcast")

        local stored = CPlayerAttributes()
        stored.height = 185
        stored:setAllThatCountTowardsBudgetToValue(40)
        assert(stored.height == 185 and stored.weight == 0 and stored.throwAccuracy == 40)
        expectError(function() stored.weight = 300 end, "0 to 255")
        local copy = CPlayerAttributes()
        copy:set(stored)
        assert(copy == stored)
        assert(CPlayerAttributes.MAX_HEIGHT() == 210)
        local a = CAttributes()
        a:initialiseFromPlayerAttributes(stored)
        assert(a.height == 0.5)

        local record = CStaminaFunction()
        record.fn = "sprintDrainFnWithATail"      -- kept with its terminating zero
        assert(record.fn == "sprintDrainFnWi", record.fn)
        local process = CPlayerStaminaProcess()
        expectError(function()
            process:update(CIdList(CIdManager()), CIdSet(), nil, CDifficultyLevel.easy, 1, true, CRequestList(), Time())
        end)
        process.staminaConfig = CStaminaConfig()
        expectError(function() process.authoritySet = CStaminaConfig() end, "authoritySet must be a CIdSet")
    )lua"),
              "");
}

TEST_F(PlayersScript, TableReadersFindAMovedRecordAgain)
{
    // The table a member reads grows the game-state block the record is
    // viewed in (the block moves) while the member reads it: what follows is
    // a Lua error about the view, never a write to the old block.
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local grown = 0
        local function growing(answer)
            return setmetatable({}, {__index = function(_, key)
                if grown == 0 then
                    for k = 1, 16 do CGameEntityManager.allocFromGameState(CSpeedConfig, state, "grown" .. k) end
                end
                grown = grown + 1
                return answer(key)
            end})
        end
        local number = function() return 0.25 end
        local cases = {
            {CConfidenceConfig, function(view) view.catching = growing(number) end},
            {CStaminaConfig, function(view) view.minimumStamina = growing(number) end},
            {CSpeedConfig, function(view) view.penalties = growing(number) end},
            {CBallEntity, function(view)
                view:addDisposalInfo(nil, growing(function(key)
                    if key == "disposalTime" then return Time.FromMicroseconds(5) end
                end), state)
            end},
        }
        for n, case in ipairs(cases) do
            local at = CGameEntityManager.allocFromGameState(case[1], state, "record" .. n)
            local members = {}
            CGameEntityManager.decorate(members, state, case[1], nil, "record", at)
            grown = 0
            local ok, message = pcall(case[2], members.record(state))
            assert(grown > 0 and not ok and (message:find("Config") or message:find("ball entity")), message)
            assert(members.record(state) ~= nil)
        end
    )lua"),
              "");
}

TEST_F(PlayersScript, TrainingSettingsStartAndResetToTheirDefaults)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local t = CTrainingEntity()
        assert(t.deliveryType == CTrainingDeliveryType.RandomPace)
        assert(t.lineAndLength == CTrainingLineAndLength.Random)
        assert(t.speed == CTrainingSpeed.Random and t.difficulty == CDifficultyLevel.medium)
        assert(t.bowlerType == BowlerTypes.BowlerTypeFast and t.bowlerHandedness == CHandEnum.Right)
        assert(t.batsmanMentality == PlayerMentality.Opportunist and t.battingSide == 2)
        assert(CTrainingDeliveryType.Count == 9 and CTrainingSkill.Count == 5)
        assert(CTrainingEntity.getFetchSize() == 64)
        t.deliveryType = CTrainingDeliveryType.InSwing
        assert(t.deliveryType == CTrainingDeliveryType.InSwing)
        t.netTrainingBowlingTarget = vec2(1, 2)
        t.dirty = true
        t.nets = true
        t.bowlerSkill = CTrainingSkill.VeryGood
        inswing = CTrainingEntity()
        inswing:copy(t)
        t:reset()
        assert(not t.dirty and not t.nets and t.bowlerSkill == CTrainingSkill.Average)
        assert(t.netTrainingBowlingTarget.x == 0 and t.deliveryType == CTrainingDeliveryType.RandomPace)
    )lua"),
              "");
    lua_getglobal(L, "inswing");
    const CTrainingEntity* copied =
        static_cast<const CTrainingEntity*>(luaToClassInstance(L, &g_CTrainingEntityClassInfo, -1));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->deliveryType, -1); // stored as -1
    EXPECT_TRUE(copied->dirty);
    CTrainingEntity fresh;
    fresh.reset();
    CTrainingEntity changed = *copied;
    EXPECT_NE(memcmp(&fresh, &changed, sizeof fresh), 0);
    changed.reset();
    EXPECT_EQ(memcmp(&fresh, &changed, sizeof fresh), 0);
    lua_settop(L, 0);
}

TEST_F(PlayersScript, RunningTiresAndRestingRecovers)
{
    CGameEntityManager* state = new CGameEntityManager();
    luaPushObjectHandle(L, state);
    lua_setglobal(L, "state");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        for _, T in ipairs({CStaminaFunction, CAttributes, CDerivedAttributes, CVelocityInfo,
                            CPlayerAttributeModifiers}) do
            InitIdPoolType(T)
        end
        local ids = CIdManager()
        local runner, walker = ids:allocateId(0), ids:allocateId(0)
        CGameEntityManager.allocFromGameState(CIdPool[CStaminaFunction], 4, state, "staminaFunctionPool")

        local config = CStaminaConfig()
        config.fitnessToRecoveryRate = CRange(2, 4)
        config.recoveryInversion = CRange(0.5, 1.5)
        local floors = {}
        for i = 0, 5 do floors[CDifficultyLevel:fromInt(i)] = 0.2 end
        config.minimumStamina = floors
        config.runDrainRate = CRange(4, 2)
        config.sprintDrainRate = CRange(8, 4)
        config.change_rate_time = 1
        config.max_time_bracket = 0.5
        config.speed_epsilon = 0.1
        config.recovery_when_idle = true

        local fit = CAttributes()
        fit.aerobicFitness = 0.5
        fit.anaerobicFitness = 0.5
        local gaits = CDerivedAttributes()
        gaits.walk_speed, gaits.jog_speed, gaits.run_speed, gaits.sprint_speed = 1.5, 3, 6, 8
        assert(getSpeedGait(1.5, gaits) == "Walk" and getSpeedGait(2, gaits) == "Jog")
        assert(getSpeedGait(5.5, gaits) == "Run" and getSpeedGait(6.5, gaits) == "Sprint")

        local process = CPlayerStaminaProcess()
        local pools = {velocityInfoPool = CVelocityInfo, baseAttributesPool = CAttributes,
                       currentAttributesPool = CAttributes, currentDerivedAttributesPool = CDerivedAttributes,
                       playerAttributeModifiersPool = CPlayerAttributeModifiers}
        for name, T in pairs(pools) do
            local pool = CIdPool[T](4)
            for _, id in ipairs({runner, walker}) do pool:insert(id, T(), ids) end
            process[name] = pool
        end
        expectError(function() process.baseAttributesPool = CIdPool[CVelocityInfo](2) end, "CAttributes pool")
        for _, id in ipairs({runner, walker}) do
            process.baseAttributesPool:set(id, fit)
            process.currentAttributesPool:set(id, fit)
            process.currentDerivedAttributesPool:set(id, gaits)
        end
        process.staminaConfig = config
        local authority = CIdSet()
        authority:insert(runner)
        authority:insert(walker)
        process.authoritySet = authority
        assert(process.authoritySet == authority)

        local players = CIdList(ids)
        players:insert(runner)
        players:insert(walker)
        local active = CIdSet()
        active:insert(runner)
        active:insert(walker)
        local function speed(id, v)
            local record = CVelocityInfo()
            record.velocity = vec2(0, v)
            process.velocityInfoPool:set(id, record)
        end
        local accessors = {}
        CGameEntityManager.decorate(accessors, state, CIdPool[CStaminaFunction], nil, "stamina", 0)
        local function stamina(id, t)
            return accessors.stamina(state):get(id):calculateStamina(config, fit, t, CDifficultyLevel.medium, 1)
        end

        local outputs = {}
        local function step(t)
            local requests = CRequestList()
            process:update(players, active, state, CDifficultyLevel.medium, 1, true, requests, t)
            CSimulation.applyRequests(requests, t, state, outputs, ids, 0, false)
            requests:dispose()
        end

        speed(runner, 5.5)
        speed(walker, 1)
        for i = 0, 20 do step(Time.FromSeconds(i * 0.5)) end
        local tired = stamina(runner, Time.FromSeconds(10))
        assert(near(tired, 1 - 10 * 3 * 0.01, 1e-4), tired)     -- 3 % a second for 10 s
        assert(accessors.stamina(state):get(runner).fn == "runDrainFn")
        assert(accessors.stamina(state):get(walker).fn == "recoveryFn")
        assert(stamina(walker, Time.FromSeconds(10)) == 1)

        speed(runner, 0)
        for i = 21, 60 do step(Time.FromSeconds(i * 0.5)) end
        assert(accessors.stamina(state):get(runner).fn == "recoveryFn")
        local rested = stamina(runner, Time.FromSeconds(30))
        assert(rested > tired + 0.2 and rested <= 1, rested)
        assert(near(stamina_calculateRest(accessors.stamina(state):get(runner), config, fit, Time.FromSeconds(30),
                                          CDifficultyLevel.medium, 1, 0), rested))
        assert(stamina_calculateRest(nil, config, fit, Time.FromSeconds(30), CDifficultyLevel.medium, 1, 5) == 1)
    )lua"),
              "");
    delete state;
}

} // namespace
