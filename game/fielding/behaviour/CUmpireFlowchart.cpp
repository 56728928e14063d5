#include "game/fielding/behaviour/CUmpireFlowchart.h"

#include "engine/core/ids/CIdList.h"
#include "engine/core/jobs/paKernelArgs.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/knowledge/detail/CBallInfo.h"
#include "game/fielding/knowledge/paKnowledgeKernel.h"
#include "game/rules/format/CRuleDict.h"

#include <cstring>

const char* const CUmpireFlowchart::kConditionNames[kConditionCount] = {
    "stayInCurrent", "preferCurrent",  "isSquareLegUmpire", "isBowlersEndUmpire", "bowlingActive",
    "battingActive", "fieldingActive", "ballIsDead",        "prebowlActive",      "newBallTaken",
};

CFlowchartMask CUmpireFlowchart::umpireMask(const CRuleDict& rules, int32_t umpireEnd)
{
    CFlowchartMask mask;
    // Truncated toward zero; absent is 0, which makes neither end hold.
    const int32_t strikerEnd = knowledgeRuleInt(rules, "strikerEnd", 0);
    mask.set(2, strikerEnd != 0 && strikerEnd == umpireEnd);
    mask.set(3, strikerEnd != 0 && strikerEnd != umpireEnd);
    static const char* const kRules[] = {"bowlingActive", "battingActive", "fieldingActive",
                                         "ballIsDead",    "prebowlActive", "newBallTaken"};
    for (int32_t i = 0; i < 6; ++i)
        mask.set(4 + i, knowledgeRuleFlag(rules, kRules[i]));
    return mask;
}

namespace {

constexpr int32_t kUmpireEndBytes = 4;

bool populateShape(const paKernelArgs& a)
{
    return a.counts(6, 1) && a.record(a.in(0), CIdList::kFetchSize, "the umpire list") &&
           a.record(a.in(1), CBallInfo::kFetchSize, "the ball information") &&
           a.record(a.in(2), CRuleDict::kFetchSize, "the rules") && a.poolRoom(a.in(3), "the umpire pool") &&
           a.poolRoom(a.in(4), "the umpire end pool") && a.poolRoom(a.in(5), "the umpire mask pool") &&
           a.copyStep(a.in(5), a.out(0), "the umpire masks");
}

bool populateContents(const paKernelArgs& a)
{
    if (!a.pool(a.in(3), -1, "the umpire pool") || !a.pool(a.in(4), -1, "the umpire end pool"))
        return false;
    // The end pool's records must hold at least the end.
    return (static_cast<const CIdPool*>(a.in(4).data)->elementSize >= kUmpireEndBytes ||
            a.pool(a.in(4), kUmpireEndBytes, "the umpire end pool")) &&
           a.pool(a.in(5), int32_t(sizeof(CFlowchartMask)), "the umpire mask pool");
}

void umpirePopulateFlowchartKernel(CJob* job, CJobBuffer*, int32_t, CJobBuffer*, int32_t)
{
    const paKernelArgs a(*job);
    if (!a.begin(&populateShape, &populateContents))
        return;
    paKernelArgs::copyOver(a.in(5), a.out(0));
    const CIdList& umpires = *static_cast<const CIdList*>(a.in(0).data);
    const CRuleDict& rules = *static_cast<const CRuleDict*>(a.in(2).data);
    const CIdPool* ends = static_cast<const CIdPool*>(a.in(4).data);
    CIdPool* masks = static_cast<CIdPool*>(a.out(0).data);
    for (int32_t i = 0; i < paClampCount(umpires.count, kIdCount); ++i) {
        const uint8_t id = umpires.ids[i];
        const uint8_t* endRecord = paFindPoolRecord<uint8_t>(ends, id);
        CFlowchartMask* mask = paFindPoolRecord<CFlowchartMask>(masks, id);
        if (!endRecord || !mask)
            continue;
        int32_t end;
        memcpy(&end, endRecord, sizeof end);
        *mask = CUmpireFlowchart::umpireMask(rules, end);
    }
}

} // namespace

paJobType g_umpirePopulateFlowchartJobType(&umpirePopulateFlowchartKernel, kUmpirePopulateFlowchartJobName,
                                           &paKernelJobCheck<populateShape, populateContents>);

// ---------------------------------------------------------------- Lua class "CUmpireFlowchart"

paLuaClassInfo g_CUmpireFlowchartClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireFlowchart, g_CUmpireFlowchartRegistration);

namespace {

// rawset: the table's metamethods never run.
void fillIndexMap(paLuaTable table, lua_State* L)
{
    for (int32_t bit = 0; bit < CUmpireFlowchart::kConditionCount; ++bit) {
        lua_pushstring(L, CUmpireFlowchart::kConditionNames[bit]);
        lua_pushinteger(L, bit + 1);
        lua_rawset(L, table.index());
    }
}

// Accepted: no umpire condition depends on a configuration.
void setUmpireConfig(paLuaAny) {}

paLuaTable debugUmpireFlowchart(const CFlowchartMask& mask, lua_State* L)
{
    paLuaTable table;
    paLuaTable::create(table, L, 0, CUmpireFlowchart::kConditionCount);
    for (int32_t bit = 0; bit < CUmpireFlowchart::kConditionCount; ++bit) {
        lua_pushboolean(L, mask.test(bit));
        lua_setfield(L, table.index(), CUmpireFlowchart::kConditionNames[bit]);
    }
    return table;
}

} // namespace

void luaRegisterCUmpireFlowchart(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CFlowchartRegistration);
    luaBeginClass<CUmpireFlowchart, CFlowchart>(scope, "CUmpireFlowchart")
        .function("fillIndexMap", &fillIndexMap)
        .function("setUmpireConfig", &setUmpireConfig);
    luaAddFunction(scope, "debugUmpireFlowchart", &debugUmpireFlowchart);
}
