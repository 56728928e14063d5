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
int setCursorForScripts(lua_State* L)
{
    int32_t style;
    if (lua_type(L, 1) == LUA_TNUMBER)
        style = int32_t(luaL_checkinteger(L, 1));
    else
        style = luaCheckArgument<MouseStyle>(L, 1);
    setMouseCursor(style);
    return 0;
}

} // namespace

void luaRegisterCMouse(paLuaTableScope& scope)
{
    paLuaEnumBuilder style;
    luaBeginEnum(scope.state(), style, &g_MouseStyleClassInfo, "MouseStyle");
    style.addValue(MouseArrow, "MouseArrow").addValue(MouseHand, "MouseHand").setCount(MouseStyleCount);
    style.close();
    paLuaTableScope table = scope.openSubTable("CMouse");
    table.setFunction(setCursorForScripts, "setCursor");
}
