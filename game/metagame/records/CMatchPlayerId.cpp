/*
 * Writes a match player id as readable text and registers its class, including that text, with
 * Lua.
 */
#include "game/metagame/records/CMatchPlayerId.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/ids/CSide.h"

#include <cstdio>

int32_t CMatchPlayerId::writeText(char* out, int32_t capacity) const
{
    static const char* const kSideNames[4] = {"none", "home", "away", ""};
    // The side is masked to two bits, so it stays within the four names. snprintf returns the
    // length of the full text, even when the buffer cut it short.
    return int32_t(snprintf(out, size_t(capacity), "%s:%d", kSideNames[getSide()], getAssetId()));
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchPlayerIdClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMatchPlayerId, g_CMatchPlayerIdRegistration);

namespace {

int32_t matchPlayerIdText(char* out, int32_t capacity, const CMatchPlayerId& id) { return id.writeText(out, capacity); }

} // namespace

void luaRegisterCMatchPlayerId(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CSideRegistration);
    // The 2 matches the constructor's two integers, side and asset id.
    luaBeginValueClass<CMatchPlayerId>(scope, "CMatchPlayerId", 2, luaConstructValue<CMatchPlayerId, int32_t, int32_t>)
        .method("set", &CMatchPlayerId::set)
        .method("getAssetId", &CMatchPlayerId::getAssetId)
        .method("getSide", &CMatchPlayerId::getSide)
        .method("isPlayer", &CMatchPlayerId::isPlayer)
        .method("setTo", &CMatchPlayerId::setTo)
        .text<32>(&matchPlayerIdText);
}
