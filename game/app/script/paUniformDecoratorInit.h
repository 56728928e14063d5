#pragma once
// The uniform decorator's "init", which takes the game engine: the
// decorator's own library sits below the application and cannot name it.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

extern int32_t g_CUniformDecoratorInitRegistration;
// "CUniformDecorator" with its "init"(engine, database): the services
// "renderInterface", "fontRenderer" and "assetManager" (none when missing).
void luaRegisterCUniformDecoratorInit(paLuaTableScope& scope);
