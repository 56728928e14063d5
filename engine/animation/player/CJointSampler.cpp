/*
 * Puts the abstract joint sampler into Lua under its class name and nothing more, with no
 * constructor, methods or properties.
 */
#include "engine/animation/player/CJointSampler.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CJointSampler"

paLuaClassInfo g_CJointSamplerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCJointSampler, g_CJointSamplerRegistration);

void luaRegisterCJointSampler(paLuaTableScope& scope) { luaBeginClass<CJointSampler>(scope, "CJointSampler"); }
