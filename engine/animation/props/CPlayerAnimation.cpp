/*
 * Gives Lua a constructible CPlayerAnimation value whose wipe counter can be read as a property.
 */
#include "engine/animation/props/CPlayerAnimation.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua classes "CPlayerAnimation"

paLuaClassInfo g_CPlayerAnimationClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAnimation, g_CPlayerAnimationRegistration);

namespace {

// Widened from eight bits, so scripts see 0 to 255 and then 0 again.
int32_t wipeCounter(const CPlayerAnimation& animation) { return animation.wipeCounter; }

} // namespace

void luaRegisterCPlayerAnimation(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerAnimation>(scope, "CPlayerAnimation", 0, luaConstructValue<CPlayerAnimation>)
        .property("wipeCounter", &wipeCounter);
}
