#pragma once
// The standard a club plays at, which the match and the club data keep by
// value.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

enum ClubGrading : int32_t {
    ClubGrading_OtherGrade = 0,
    ClubGrading_FirstClassGrade = 1,
    ClubGrading_InternationalGrade = 2,
    ClubGrading_Count = 3,
};

PA_LUA_VALUE_CLASS(ClubGrading, g_ClubGradingClassInfo);
extern int32_t g_ClubGradingRegistration;
// The enum "ClubGrading" (with Count).
void luaRegisterClubGrading(paLuaTableScope& scope);
