#pragma once
// The umpires' flowcharts: the ten umpire conditions by name, and the job
// "paUmpirePopulateFlowchart_job_" that fills each umpire's mask from the
// rule dictionary and his end. Its six inputs: the umpires' CIdList,
// CBallInfo (size checked, not read), the rules "ruleEntity", a per-umpire
// pool (not read), the umpire-end pool (records that begin with the
// umpire's end, a signed 32-bit number) and the mask pool
// (CFlowchartMask); its output is the mask pool, recomputed for each
// listed umpire who has a mask and an end record.
//
// Conditions 0 ("stayInCurrent") and 1 ("preferCurrent") are named but
// nothing sets them for umpires: the job leaves them clear.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/actions/CFlowchart.h"

#include <cstdint>

class CRuleDict;

constexpr const char* kUmpirePopulateFlowchartJobName = "paUmpirePopulateFlowchart_job_";

// A subclass of CFlowchart with no fields of its own, so that umpire
// flowcharts are built with the flowchart's operations.
struct CUmpireFlowchart : CFlowchart {
    static constexpr int32_t kConditionCount = 10;
    // The names by bit number.
    static const char* const kConditionNames[kConditionCount];

    // The umpire's mask from the rules and his end (conditions 2 to 9).
    static CFlowchartMask umpireMask(const CRuleDict& rules, int32_t umpireEnd);
};

PA_LUA_CLASS(CUmpireFlowchart, g_CUmpireFlowchartClassInfo);
// Binds "CUmpireFlowchart" (fillIndexMap(table): table[name] = the
// condition's 1-based number, which setCondition takes; setUmpireConfig,
// accepted without effect) and the function debugUmpireFlowchart(mask): a
// table of the ten names to booleans.
extern int32_t g_CUmpireFlowchartRegistration;
void luaRegisterCUmpireFlowchart(paLuaTableScope& scope);
