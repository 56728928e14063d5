#include "game/sim/prediction/CPositionInfo.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPositionInfoClassInfo;
paLuaClassInfo g_CVelocityInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPositionInfo, g_CPositionInfoRegistration);

namespace {

vec2 position(const CPositionInfo& info) { return info.position; }
void setPosition(CPositionInfo& info, vec2 v) { info.position = v; }
vec2 facing(const CPositionInfo& info) { return info.facing; }
void setFacing(CPositionInfo& info, vec2 v) { info.facing = v; }
void set(CPositionInfo& info, vec2 p, vec2 f) { info.set(p, f); }
void addImpulse(CPositionInfo& info, vec2 v) { info.addImpulse(v); }
int32_t positionFetchSize(const CPositionInfo&) { return CPositionInfo::kFetchSize; }

vec2 velocity(const CVelocityInfo& info) { return info.velocity; }
void setVelocity(CVelocityInfo& info, vec2 v) { info.velocity = v; }
int32_t velocityFetchSize(const CVelocityInfo&) { return CVelocityInfo::kFetchSize; }

} // namespace

void luaRegisterCPositionInfo(paLuaTableScope& scope)
{
    luaBeginValueClass<CPositionInfo>(scope, "CPositionInfo")
        .property("position", &position, &setPosition)
        .property("facing", &facing, &setFacing)
        .method("set", &set)
        .method("addImpulse", &addImpulse)
        .method("getFetchSize", &positionFetchSize);
    luaBeginValueClass<CVelocityInfo>(scope, "CVelocityInfo")
        .property("velocity", &velocity, &setVelocity)
        .method("getFetchSize", &velocityFetchSize);
}
