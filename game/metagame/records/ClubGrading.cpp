#include "game/metagame/records/ClubGrading.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_ClubGradingClassInfo;
PA_LUA_REGISTRATION(luaRegisterClubGrading, g_ClubGradingRegistration);

void luaRegisterClubGrading(paLuaTableScope& scope)
{
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_ClubGradingClassInfo, "ClubGrading");
    e.addValue(ClubGrading_OtherGrade, "OtherGrade")
        .addValue(ClubGrading_FirstClassGrade, "FirstClassGrade")
        .addValue(ClubGrading_InternationalGrade, "InternationalGrade")
        .setCount(ClubGrading_Count);
    e.close();
}
