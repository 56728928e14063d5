#include "game/physics/flight/CBallConfig.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallConfig, g_CBallConfigRegistration);

namespace {

int32_t fetchSize() { return int32_t(sizeof(CBallConfig)); }

} // namespace

void luaRegisterCBallConfig(paLuaTableScope& scope)
{
    using C = CBallConfig;
    luaBeginValueClass<C>(scope, "CBallConfig")
        .defaultConstructed()
        TV_LOCATOR_LERP_FIELDS(C)
        .field("minorDiameter", &C::minorDiameter)
        .field("majorDiameter", &C::majorDiameter)
        .function("getFetchSize", &fetchSize);
}
