#pragma once
// A signed-in user's token, passed by scripts from the party member to the
// online requests. This platform's token carries nothing: scripts can only
// hold one and compare it.
#include "engine/luabind/paLuaClassInfo.h"

class CAuthToken {};

PA_LUA_CLASS(CAuthToken, g_CAuthTokenClassInfo);
extern int32_t g_CAuthTokenRegistration;
void luaRegisterCAuthToken(paLuaTableScope& scope);
