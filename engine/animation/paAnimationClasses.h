#pragma once
// The animation core's Lua classes in the order the registration root runs
// them: the string table, clips with their metadata and events, sets, the
// provider, joint classes, units and motion sets with their containers, the
// command base, the hand and attachment enums and the transition table, the body and blend commands, the network instance groups and the blend spaces.
#include "engine/luabind/paLuaClassInfo.h"

void luaRegisterAnimationClasses(paLuaTableScope& scope);
