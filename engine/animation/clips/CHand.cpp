/*
 * Turns text into a hand and registers the hand enum with Lua.
 */
#include "engine/animation/clips/CHand.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

CHand handFromText(const char* text)
{
    if (!text)
        return CHand_None;
    if (compareStringsNoCase(text, "Right") == 0)
        return CHand_Right;
    if (compareStringsNoCase(text, "Left") == 0)
        return CHand_Left;
    return CHand_None;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CHandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHand, g_CHandRegistration);

void luaRegisterCHand(paLuaTableScope& scope)
{
    // These numbers are also stored in two-bit fields of metadata blocks, so renumbering them
    // would change what existing blocks mean. The count is set apart from the named values.
    paLuaEnumBuilder hands;
    luaBeginEnum(scope.state(), hands, &g_CHandClassInfo, "CHand");
    hands.addValue(CHand_Left, "Left");
    hands.addValue(CHand_Right, "Right");
    hands.addValue(CHand_None, "None");
    hands.setCount(CHand_Count);
    hands.close();
}
