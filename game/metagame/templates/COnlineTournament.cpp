#include "game/metagame/templates/COnlineTournament.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_COnlineTournamentClassInfo;
PA_LUA_REGISTRATION(luaRegisterCOnlineTournament, g_COnlineTournamentRegistration);

void luaRegisterCOnlineTournament(paLuaTableScope& scope)
{
    luaBeginClass<COnlineTournament>(scope, "COnlineTournament")
        .property("size", &COnlineTournament::getSize)
        .method("clear", &COnlineTournament::clear);
}
