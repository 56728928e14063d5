#pragma once
// The players' flowcharts: the 98 player conditions by name and bit number,
// and their thresholds. Condition n is bit n of a player's CFlowchartMask
// (bit n mod 32 of word n / 32); bits 98 to 127 stay clear. Conditions 0 to
// 14 come from CPopulateFlowchartFlagsProcess, 15 to 97 from the job
// "paPlayerPopulateFlowchart_job_" (paPlayerPopulateFlowchartJob.h).
//
// Scripts look conditions up by name, so the names are kept exactly,
// "isAnObviuosOut" included.
//
// The conditions folder: this flowchart (the 98 condition names and bits with
// their thresholds, a CFlowchart subclass; CPlayerFlowchartConfig); the job
// "paPlayerPopulateFlowchart_job_" for conditions 15 to 97
// (paPlayerPopulateFlowchartJob.h); CFlowchartConditionInstanceMergeProcess
// (player and umpire masks into one pool through the id-pool merge);
// CPopulateFlowchartFlagsProcess (conditions 0 to 14); CUmpireEnd, the
// per-umpire record the umpire flowchart job reads his end from.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/sim/actions/CFlowchart.h"

#include <cstdint>
#include <type_traits>

// The thresholds the conditions read. A fetch record of six floats, 0 when
// made, padded to its fetch size.
struct CPlayerFlowchartConfig {
    static constexpr int32_t kFetchSize = 32;

    float gamerAutoReturnTime = 0.0f;  // seconds a gamer's fielder may hold the ball
    float manualSlideTime = 0.0f;      // seconds after a player's input time that hasGatherInput holds
    float gamerGatherThreshold = 0.0f; // scripts only
    float ballSpeedLow = 0.0f;         // ground speed below which ballSpeedLow holds
    float ballSpeedFast = 0.0f;        // ground speed from which ballSpeedFast holds
    float encourageRepeatTime = 0.0f;  // scripts only
    uint8_t reserved[8] = {};
};
static_assert(sizeof(CPlayerFlowchartConfig) == CPlayerFlowchartConfig::kFetchSize &&
                  std::is_trivially_copyable_v<CPlayerFlowchartConfig>,
              "player flowchart configuration layout");

// A subclass of CFlowchart with no fields of its own, so that player
// flowcharts are built with the flowchart's operations.
struct CPlayerFlowchart : CFlowchart {
    static constexpr int32_t kConditionCount = 98;
    // The process's conditions are 0 to kFirstJobCondition - 1.
    static constexpr int32_t kFirstJobCondition = 15;
    // The names by bit number.
    static const char* const kConditionNames[kConditionCount];

    // The bit of a condition name, or -1 for a name that is none of the 98.
    static int32_t conditionBit(const char* name);
};

PA_LUA_VALUE_CLASS(CPlayerFlowchartConfig, g_CPlayerFlowchartConfigClassInfo);
PA_LUA_CLASS(CPlayerFlowchart, g_CPlayerFlowchartClassInfo);
// Binds "CPlayerFlowchart" (fillIndexMap(table): table[name] = the
// condition's 1-based number, which CFlowchart.setCondition takes),
// "CPlayerFlowchartConfig" (the six thresholds, getFetchSize) and the
// functions debugPlayerFlowchart(mask) (a table of the 98 names to
// booleans) and testCondition(mask, name) (the named condition's boolean;
// no value for a name that is none of the 98).
extern int32_t g_CPlayerFlowchartRegistration;
void luaRegisterCPlayerFlowchart(paLuaTableScope& scope);
