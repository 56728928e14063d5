#pragma once
// Blend commands for scripts in tests: the player animation, which makes
// them in the program, is not part of the animation library's tests.
// makeTestBlendCommand(name) returns a new command that Lua owns.
#include "engine/animation/commands/CBlendCommand.h"
#include "engine/luabind/paLuaBind.h"

namespace tvtest {

inline CBlendCommand* makeTestBlendCommand(paString name) { return new CBlendCommand(name); }

inline void registerBlendCommandFactory(paLuaTableScope& scope)
{
    luaAddFunctions(scope, {PA_LUA_FUNCTION(makeTestBlendCommand)});
}

} // namespace tvtest
