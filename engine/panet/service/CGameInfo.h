#pragma once
// What a network session advertises about the game: the network service
// reads one when it advertises a session and returns one for a joined
// session. A plain value; scripts construct it with CGameInfo().
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CGameInfo {
    bool matchInProgress = false;
};
PA_LUA_VALUE_CLASS(CGameInfo, g_CGameInfoClassInfo);

// CGameInfo() with the read-write property "matchInProgress".
void luaRegisterCGameInfo(paLuaTableScope& scope);
extern int32_t g_CGameInfoRegistration;
