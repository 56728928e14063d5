#include "game/physics/CBallPlayerCollisionProcess.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallPlayerCollisionProcessClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallPlayerCollisionProcess, g_CBallPlayerCollisionProcessRegistration);

namespace {
void setCollidable(CBallPlayerCollisionProcess& p, paLuaId id) { p.setCollidable(id.value); }
paLuaId collidable(const CBallPlayerCollisionProcess& p) { return paLuaId{p.collidable()}; }
int32_t updateCount(const CBallPlayerCollisionProcess& p) { return p.updateCount; }
paLuaId lastPlayer(const CBallPlayerCollisionProcess& p) { return paLuaId{p.lastPlayers[0]}; }
} // namespace

void luaRegisterCBallPlayerCollisionProcess(paLuaTableScope& scope)
{
    luaBeginClass<CBallPlayerCollisionProcess>(scope, "CBallPlayerCollisionProcess")
        .ownedConstructor<>()
        .method("setCollidable", &setCollidable)
        .property("collidable", &collidable)
        .property("updateCount", &updateCount)
        .property("lastPlayer", &lastPlayer);
}
