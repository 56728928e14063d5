/*
 * Holds the table that ties condition names to bit numbers and opens it to Lua. Scripts have two
 * ways to a condition: fillIndexMap hands them the numbers for building flowcharts, while
 * testCondition looks a name up and tests it on a mask at each call. debugPlayerFlowchart unfolds
 * a whole mask into a table. These functions and conditionBit read the one name table, so its
 * order settles what a bit means to scripts.
 */
#include "game/fielding/conditions/CPlayerFlowchart.h"

#include "engine/luabind/paLuaBind.h"

#include <cstring>

// The position in this table is the bit number, and the code that sets the bits uses the numbers
// as literals, so a name moved or put in the middle would give later bits the wrong names. A new
// condition goes at the end, with kConditionCount raised to match: a count above the number of
// names would leave null entries, which strcmp must not be given.
const char* const CPlayerFlowchart::kConditionNames[kConditionCount] = {
    "hasReflexResult",
    "hasSetCatch",
    "hasAutoGatherResult",
    "hasAutoGatherResultWithinThreshold",
    "hasImmediateButUnsuccessfulReflexResult",
    "hasImmediateReflexResult",
    "stayInCurrent",
    "preferCurrent",
    "justSwitched",
    "obeySwitchingGracePeriod",
    "gracePeriodActive",
    "gamerSemiAssisted",
    "hasImmediateButLateReflexResult",
    "reflexIsDive",
    "canNotInterceptInBounds",
    "isThereAStriker",
    "netBattingActive",
    "hasBall",
    "ballAvailable",
    "willGetHit",
    "ballSpeedLow",
    "ballMovingAway",
    "ballSpeedFast",
    "ballIsInBounds",
    "ballIsInFence",
    "hasBounced",
    "noBallTarget",
    "isBallTarget",
    "isNotBallTarget",
    "ballOnPathToTarget",
    "isBatter",
    "isSlip",
    "isSilly",
    "isBowler",
    "isInjuredFielder",
    "isKeeper",
    "bowlerHasBall",
    "gamerAutoReturn",
    "hasGatherInput",
    "runUpStarted",
    "jumpStarted",
    "footPlanted",
    "isStriker",
    "isNonStriker",
    "isOut",
    "strikerStumpsHit",
    "isAnOut",
    "isAnObviuosOut",
    "isBowledOut",
    "isPrimaryFielder",
    "isBackupFielder",
    "isSupportFielder",
    "hitByStriker",
    "wasBowled",
    "isStumpGuard",
    "isStumpBackup",
    "isCoinTossCaller",
    "battersAreSafe",
    "ballWillHitTargetStump",
    "runnerDecisionMade",
    "ballWillHitStrikerStumps",
    "ballWillHitNonStrikerStumps",
    "appealMade",
    "shouldAppeal",
    "appealSignalOut",
    "appealSignalNotOut",
    "newBallTaken",
    "withinCloseInfield",
    "umpireSignalOut",
    "umpireSignalNotOut",
    "umpireSignalRevoke",
    "catchingBall",
    "isCatchingBall",
    "caughtBall",
    "iCaughtBall",
    "droppedCatch",
    "iDroppedCatch",
    "canEncourage",
    "canCelebrate",
    "canDisappoint",
    "canAppeal",
    "hasReset",
    "shouldEncourage",
    "ballIsDead",
    "forceIdleDebug",
    "hasThrowTarget",
    "isThrowTarget",
    "isThrowTargetReady",
    "isAggressiveShot",
    "canFlinch",
    "wasThrownInCelebration",
    "hasFieldingSide",
    "possibleRunout",
    "possibleCaughtOut",
    "isBallHeldCloseToStumps",
    "runningDecisionMade",
    "slowEnoughToReflexStrafe",
    "canBowlerCatch",
};

// Compares name by name from bit 0, case included, and stops at the first match: "hasBall" gives
// 17, "hasball" gives -1. The name must not be null.
int32_t CPlayerFlowchart::conditionBit(const char* name)
{
    for (int32_t bit = 0; bit < kConditionCount; ++bit)
        if (strcmp(kConditionNames[bit], name) == 0)
            return bit;
    return -1;
}

// ---------------------------------------------------------------- Lua class "CPlayerFlowchart"

paLuaClassInfo g_CPlayerFlowchartClassInfo;
paLuaClassInfo g_CPlayerFlowchartConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerFlowchart, g_CPlayerFlowchartRegistration);

namespace {

// The numbers are 1-based, as the umpires' map gives them.
void fillPlayerIndexMap(paLuaTable table, lua_State* L)
{
    // "hasBall", bit 17, is stored as 18.
    luaFillConditionIndexMap(L, table.index(), CPlayerFlowchart::kConditionNames, CPlayerFlowchart::kConditionCount);
}

paLuaPushed debugPlayerFlowchart(const CFlowchartMask& mask, lua_State* L)
{
    luaPushConditionTable(L, mask, CPlayerFlowchart::kConditionNames, CPlayerFlowchart::kConditionCount);
    return paLuaPushed{1};
}

// Hand-written result count: an unknown name answers no value at all.
paLuaPushed testCondition(const CFlowchartMask& mask, const char* name, lua_State* L)
{
    const int32_t bit = CPlayerFlowchart::conditionBit(name);
    // Zero results keep a misspelt name apart from a condition that is false, and bit -1 must not
    // reach mask.test.
    if (bit < 0)
        return paLuaPushed{0};
    lua_pushboolean(L, mask.test(bit));
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCPlayerFlowchart(paLuaTableScope& scope)
{
    using Config = CPlayerFlowchartConfig;
    // CPlayerFlowchart is bound as a subclass of CFlowchart, so the base is registered before it.
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaBeginClass<CPlayerFlowchart, CFlowchart>(scope, "CPlayerFlowchart")
        .function("fillIndexMap", &fillPlayerIndexMap);
    luaAddFunction(scope, "debugPlayerFlowchart", &debugPlayerFlowchart);
    luaAddFunction(scope, "testCondition", &testCondition);
    luaBeginValueClass<Config>(scope, "CPlayerFlowchartConfig", 0, luaConstructValue<Config>)
        .field("gamerAutoReturnTime", &Config::gamerAutoReturnTime)
        .field("manualSlideTime", &Config::manualSlideTime)
        .field("gamerGatherThreshold", &Config::gamerGatherThreshold)
        .field("ballSpeedLow", &Config::ballSpeedLow)
        .field("ballSpeedFast", &Config::ballSpeedFast)
        .field("encourageRepeatTime", &Config::encourageRepeatTime)
        .fetchSize();
}
