/*
 * Exposes the cutscene placement to Lua as a value class: scripts read position and direction as
 * fields but replace them together through setTransform, while the cached skeleton serial and
 * joint index are not bound.
 */
#include "game/cameras/CCutsceneTransform.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CCutsceneTransform"

paLuaClassInfo g_CCutsceneTransformClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCutsceneTransform, g_CCutsceneTransformRegistration);

void luaRegisterCCutsceneTransform(paLuaTableScope& scope)
{
    using T = CCutsceneTransform;
    luaBeginValueClass<T>(scope, "CCutsceneTransform").defaultConstructed()
        .readOnlyField("pos", &T::pos)
        .readOnlyField("dir", &T::dir)
        .method("getPosition", &T::getPosition)
        .method("setTransform", &T::setTransform);
}
