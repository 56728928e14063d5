#pragma once
// The fielding side's view of what a struck ball is worth (a single, a four,
// a six: possible or certain), and the scripts' word that the ball was
// struck cleanly, which the prediction needs.
#include "engine/core/jobs/paFetchSize.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CScorePredictionKnowledge {
    bool possibleSingle = false;
    bool possibleFour = false;
    bool definiteFour = false;
    bool possibleSix = false;
    bool definiteSix = false;
    uint8_t reserved[3] = {};
};

struct CCleanHitInfo {
    bool cleanHit = false;
    uint8_t reserved[3] = {};
};

static_assert(sizeof(CScorePredictionKnowledge) == 8 && sizeof(CCleanHitInfo) == 4 &&
                  std::is_trivially_copyable_v<CScorePredictionKnowledge>,
              "score prediction layouts");

PA_LUA_VALUE_CLASS(CScorePredictionKnowledge, g_CScorePredictionKnowledgeClassInfo);
PA_LUA_VALUE_CLASS(CCleanHitInfo, g_CCleanHitInfoClassInfo);
extern int32_t g_CScorePredictionKnowledgeRegistration;
// "CScorePredictionKnowledge" (the five flags) and "CCleanHitInfo", read and
// written, with getFetchSize.
void luaRegisterCScorePredictionKnowledge(paLuaTableScope& scope);
