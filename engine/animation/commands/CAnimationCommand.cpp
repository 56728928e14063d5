#include "engine/animation/commands/CAnimationCommand.h"

#include "engine/luabind/paLuaBind.h"

CAnimationCommand::~CAnimationCommand() = default;

// ---------------------------------------------------------------- Lua class "CAnimationCommand"

paLuaClassInfo g_CAnimationCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAnimationCommand, g_CAnimationCommandRegistration);

// Scripts get commands only through their kinds, which derive from it.
void luaRegisterCAnimationCommand(paLuaTableScope& scope) { luaBeginClass<CAnimationCommand>(scope, "CAnimationCommand"); }
