#include "game/players/stamina/CConfidenceInfo.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"

void CConfidenceInfo::applyConfidenceChange(float delta)
{
    confidence = clamp1(confidence + delta, 0.0f, 1.0f);
}

// ---------------------------------------------------------------- Lua class "CConfidenceInfo"

paLuaClassInfo g_CConfidenceInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCConfidenceInfo, g_CConfidenceInfoRegistration);

void luaRegisterCConfidenceInfo(paLuaTableScope& scope)
{
    using I = CConfidenceInfo;
    luaBeginValueClass<CConfidenceInfo>(scope, "CConfidenceInfo")
        .field("confidence", &I::confidence)
        .field("baseBattingConfidence", &I::baseBattingConfidence)
        .field("baseBowlingConfidence", &I::baseBowlingConfidence)
        .method("resetToBattingBase", &I::resetToBattingBase)
        .method("resetToBowlingBase", &I::resetToBowlingBase)
        .method("applyConfidenceChange", &I::applyConfidenceChange);
}
