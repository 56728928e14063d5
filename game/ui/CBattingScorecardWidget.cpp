#include "game/ui/CBattingScorecardWidget.h"

#include "engine/luabind/paLuaBind.h"

CBattingScorecardWidget::Row* CBattingScorecardWidget::addRow()
{
    if (m_rowCount >= kMaxRows)
        return nullptr;
    Row* row = &m_rows[m_rowCount++];
    *row = Row();
    return row;
}

// ---------------------------------------------------------------- Lua class "CBattingScorecardWidget"

paLuaClassInfo g_CBattingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingScorecardWidget, g_CBattingScorecardWidgetRegistration);

namespace {

void setText(lua_State* L, const char* key, const paScorecardText& text)
{
    lua_pushstring(L, text.c_str());
    lua_setfield(L, -2, key);
}

// getRow(i): {name, notOut, bowler, dismissal, runs, balls}, nil outside.
paLuaPushed getRow(const CBattingScorecardWidget& widget, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > widget.getRowCount()) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    const CBattingScorecardWidget::Row& row = widget.getRow(int32_t(index.value - 1));
    lua_createtable(L, 0, 6);
    setText(L, "name", row.name);
    lua_pushboolean(L, row.notOut);
    lua_setfield(L, -2, "notOut");
    setText(L, "bowler", row.bowler);
    setText(L, "dismissal", row.dismissal);
    setText(L, "runs", row.runs);
    setText(L, "balls", row.balls);
    return paLuaPushed{1};
}

int32_t cutCount(const CBattingScorecardWidget& widget)
{
    return widget.getCutRequests().count();
}

} // namespace

void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope)
{
    luaBeginClass<CBattingScorecardWidget>(scope, "CBattingScorecardWidget")
        .ownedConstructor<>()
        .method("clearRows", &CBattingScorecardWidget::clearRows)
        .property("rowCount", &CBattingScorecardWidget::getRowCount)
        .method("getRow", &getRow)
        .property("cutCount", &cutCount);
}
