/*
 * Turns the match rules into the condition bits of an umpire's flowchart and gives scripts the
 * names of those bits. A name's position in the name table is its bit number, and the mask is
 * built with the same numbers written out, so the two must change together.
 */
#include "game/fielding/behaviour/CUmpireFlowchart.h"

#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/rules/format/CRuleDict.h"

#include <cstring>

const char* const CUmpireFlowchart::kConditionNames[kConditionCount] = {
    "stayInCurrent", "preferCurrent",  "isSquareLegUmpire", "isBowlersEndUmpire", "bowlingActive",
    "battingActive", "fieldingActive", "ballIsDead",        "prebowlActive",      "newBallTaken",
};

// Sets bits 2 to 9 only; stayInCurrent and preferCurrent, bits 0 and 1, are not touched here.
CFlowchartMask CUmpireFlowchart::umpireMask(const CRuleDict& rules, int32_t umpireEnd)
{
    CFlowchartMask mask;
    // Truncated toward zero; absent is 0, which makes neither end hold.
    const int32_t strikerEnd = knowledgeRuleInt(rules, "strikerEnd", 0);
    // With strikerEnd 1, the umpire at end 1 gets bit 2 and one at another end gets bit 3.
    mask.set(2, strikerEnd != 0 && strikerEnd == umpireEnd);
    mask.set(3, strikerEnd != 0 && strikerEnd != umpireEnd);
    static const char* const kRules[] = {"bowlingActive", "battingActive", "fieldingActive",
                                         "ballIsDead",    "prebowlActive", "newBallTaken"};
    // The rules stand in the order of the condition names from bit 4 on: ballIsDead is entry 3
    // here and bit 7 there.
    for (int32_t i = 0; i < 6; ++i)
        mask.set(4 + i, knowledgeRuleFlag(rules, kRules[i]));
    return mask;
}

// ---------------------------------------------------------------- Lua class "CUmpireFlowchart"

paLuaClassInfo g_CUmpireFlowchartClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireFlowchart, g_CUmpireFlowchartRegistration);

namespace {

void fillIndexMap(paLuaTable table, lua_State* L)
{
    luaFillConditionIndexMap(L, table.index(), CUmpireFlowchart::kConditionNames, CUmpireFlowchart::kConditionCount);
}

// Accepted: no umpire condition depends on a configuration.
void setUmpireConfig(paLuaAny) {}

paLuaPushed debugUmpireFlowchart(const CFlowchartMask& mask, lua_State* L)
{
    luaPushConditionTable(L, mask, CUmpireFlowchart::kConditionNames, CUmpireFlowchart::kConditionCount);
    return paLuaPushed{1};
}

} // namespace

void luaRegisterCUmpireFlowchart(paLuaTableScope& scope)
{
    // The parent class has to be registered first.
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaBeginClass<CUmpireFlowchart, CFlowchart>(scope, "CUmpireFlowchart")
        .function("fillIndexMap", &fillIndexMap)
        .function("setUmpireConfig", &setUmpireConfig);
    luaAddFunction(scope, "debugUmpireFlowchart", &debugUmpireFlowchart);
}
