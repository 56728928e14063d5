#pragma once
// How long a player needs to reach each end's stumps, four cases an end, as
// the fielding knowledge's time-to-stumps job writes them (all eight floats
// at once). A fetch record; in game state it stays zero until the job has
// written it.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CTimeToReachStumpsKnowledge {
    static constexpr int32_t kFetchSize = 32;

    vec4 strikerEndTimes;    // seconds
    vec4 nonStrikerEndTimes; // seconds
};

static_assert(sizeof(CTimeToReachStumpsKnowledge) == CTimeToReachStumpsKnowledge::kFetchSize &&
                  offsetof(CTimeToReachStumpsKnowledge, nonStrikerEndTimes) == 16 &&
                  std::is_trivially_copyable_v<CTimeToReachStumpsKnowledge>,
              "time-to-stumps record layout");

PA_LUA_VALUE_CLASS(CTimeToReachStumpsKnowledge, g_CTimeToReachStumpsKnowledgeClassInfo);
extern int32_t g_CTimeToReachStumpsKnowledgeRegistration;
void luaRegisterCTimeToReachStumpsKnowledge(paLuaTableScope& scope);
