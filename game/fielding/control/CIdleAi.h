#pragma once
// The idle artificial intelligence, registered as the native controller
// "IdleAi". Until the fielding behaviours are built it creates no
// controller: choosing "IdleAi" leaves an object without one.
#include "engine/luabind/paLuaClassInfo.h"

// Registers "IdleAi" with the controller registry (the registration root's
// place "CIdleAi").
void luaRegisterCIdleAi(paLuaTableScope& scope);
