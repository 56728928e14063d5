#include "game/sim/prediction/CPositionInfo.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPositionInfoClassInfo;
paLuaClassInfo g_CVelocityInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPositionInfo, g_CPositionInfoRegistration);

namespace {

void set(CPositionInfo& info, vec2 p, vec2 f) { info.set(p, f); }
void addImpulse(CPositionInfo& info, vec2 v) { info.addImpulse(v); }

} // namespace

void luaRegisterCPositionInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CPositionInfo>(scope, "CPositionInfo")
        .field("position", &CPositionInfo::position)
        .field("facing", &CPositionInfo::facing)
        .method("set", &set)
        .method("addImpulse", &addImpulse)
        .fetchSize();
    luaBeginValueClass<CVelocityInfo>(scope, "CVelocityInfo")
        .field("velocity", &CVelocityInfo::velocity)
        .fetchSize();
}
