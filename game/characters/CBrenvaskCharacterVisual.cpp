/*
 * Lets scripts construct the visual, whose bat-state link starts at kNoSlot and is not exposed by
 * this registration.
 */
#include "game/characters/CBrenvaskCharacterVisual.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBrenvaskCharacterVisualClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBrenvaskCharacterVisual, g_CBrenvaskCharacterVisualRegistration);

void luaRegisterCBrenvaskCharacterVisual(paLuaTableScope& scope)
{
    luaBeginClass<CBrenvaskCharacterVisual>(scope, "CBrenvaskCharacterVisual").ownedConstructor<>();
}
