#pragma once
// A player's confidence in the pool "confidenceInfoPool": the current value
// (0 to 1) and the two levels it can be reset to. Changes clamp to [0, 1];
// resets copy their level as it is.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>
#include <type_traits>

struct CConfidenceInfo {
    float confidence = 0.0f;
    float baseBattingConfidence = 0.0f;
    float baseBowlingConfidence = 0.0f;

    void resetToBattingBase() { confidence = baseBattingConfidence; }
    void resetToBowlingBase() { confidence = baseBowlingConfidence; }
    // confidence = clamp(confidence + delta, 0, 1).
    void applyConfidenceChange(float delta);
};

static_assert(sizeof(CConfidenceInfo) == 12 && std::is_trivially_copyable_v<CConfidenceInfo>);

PA_LUA_VALUE_CLASS(CConfidenceInfo, g_CConfidenceInfoClassInfo);
extern int32_t g_CConfidenceInfoRegistration;
void luaRegisterCConfidenceInfo(paLuaTableScope& scope);
