/*
 * Exposes five of the game constants to Lua as read methods on an interface that scripts cannot
 * construct. The session size, the service configuration id and the further text stay on the C++
 * side.
 */
#include "game/online/CIGameConstants.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"

// ---------------------------------------------------------------- Lua class "CIGameConstants"

paLuaClassInfo g_CIGameConstantsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCIGameConstants, g_CIGameConstantsRegistration);

namespace {

int64_t facebookApplicationId(const CIGameConstants& constants)
{
    // Lua receives a signed 64-bit integer, so an id of 2^63 or more would show as negative though
    // its bits are unchanged.
    return int64_t(constants.getFacebookApplicationId());
}

} // namespace

void luaRegisterCIGameConstants(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_LargeIntRegistration);
    luaBeginClass<CIGameConstants>(scope, "CIGameConstants")
        .method("maxLocalPlayers", &CIGameConstants::maxLocalPlayers)
        .method("getGameId", &CIGameConstants::getGameId)
        .method("getTitleId", &CIGameConstants::getTitleId)
        .method("getFacebookApplicationId", &facebookApplicationId)
        .method("getMinimumAge", &CIGameConstants::getMinimumAge);
}
