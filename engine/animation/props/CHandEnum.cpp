/*
 * Publishes the hand choices to Lua as an enum, with the C++ constants as the values.
 */
#include "engine/animation/props/CHandEnum.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

// ---------------------------------------------------------------- Lua enum "CHandEnum"

paLuaClassInfo g_CHandEnumClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHandEnum, g_CHandEnumRegistration);

void luaRegisterCHandEnum(paLuaTableScope& scope)
{
    paLuaEnumBuilder hand;
    luaBeginEnum(scope.state(), hand, &g_CHandEnumClassInfo, "CHandEnum");
    // None holds value 0, so a zeroed field reads as no hand.
    hand.addValue(kHand_None, "None").addValue(kHand_Left, "Left").addValue(kHand_Right, "Right").setCount(kHandCount);
    hand.close();
}
