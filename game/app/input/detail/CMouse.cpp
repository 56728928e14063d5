/*
 * Maps a style number to a platform cursor shape and exposes that to Lua, where the argument check
 * turns an enumerator or a number into the style.
 */
#include "game/app/input/detail/CMouse.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "platform/win/cursor.h"

void setMouseCursor(int32_t style)
{
    if (style == MouseArrow)
        plat::setCursorShape(plat::CursorShape::Arrow);
    else if (style == MouseHand)
        plat::setCursorShape(plat::CursorShape::Hand);
}

paLuaClassInfo g_MouseStyleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMouse, g_CMouseRegistration);

namespace {

// MouseStyle.Count is a plain number, so numbers are taken as well as enumerators.
int32_t styleArgument(lua_State* L, int index)
{
    // Numbers skip the enumerator check, so 2 or 7 gets through and setMouseCursor ignores it. A
    // number with a fraction raises a script error.
    if (lua_type(L, index) == LUA_TNUMBER)
        return int32_t(luaL_checkinteger(L, index));
    return luaCheckArgument<MouseStyle>(L, index);
}

void setCursorForScripts(paLuaChecked<styleArgument> style) { setMouseCursor(style); }

} // namespace

void luaRegisterCMouse(paLuaTableScope& scope)
{
    paLuaEnumBuilder style;
    luaBeginEnum(scope.state(), style, &g_MouseStyleClassInfo, "MouseStyle");
    // The count is set separately from the two enumerators, as it is no style.
    style.addValue(MouseArrow, "MouseArrow").addValue(MouseHand, "MouseHand").setCount(MouseStyleCount);
    style.close();
    paLuaTableScope table = scope.openSubTable("CMouse");
    luaAddFunction(table, "setCursor", &setCursorForScripts);
}
