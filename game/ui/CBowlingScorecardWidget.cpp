#include "game/ui/CBowlingScorecardWidget.h"

#include "engine/luabind/paLuaBind.h"

CBowlingScorecardWidget::Row* CBowlingScorecardWidget::addRow()
{
    if (m_rowCount >= kMaxRows)
        return nullptr;
    Row* row = &m_rows[m_rowCount++];
    *row = Row();
    return row;
}

// ---------------------------------------------------------------- Lua class "CBowlingScorecardWidget"

paLuaClassInfo g_CBowlingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingScorecardWidget, g_CBowlingScorecardWidgetRegistration);

namespace {

void bowlingScorecardWidgetSetText(lua_State* L, const char* key, const paScorecardText& text)
{
    lua_pushstring(L, text.c_str());
    lua_setfield(L, -2, key);
}

// getRow(i): {name, flag, overs, runs, wickets}, nil outside.
paLuaPushed bowlingScorecardWidgetGetRow(const CBowlingScorecardWidget& widget, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > widget.getRowCount()) {
        lua_pushnil(L);
        return paLuaPushed{1};
    }
    const CBowlingScorecardWidget::Row& row = widget.getRow(int32_t(index.value - 1));
    lua_createtable(L, 0, 5);
    bowlingScorecardWidgetSetText(L, "name", row.name);
    lua_pushboolean(L, row.flag);
    lua_setfield(L, -2, "flag");
    bowlingScorecardWidgetSetText(L, "overs", row.overs);
    bowlingScorecardWidgetSetText(L, "runs", row.runs);
    bowlingScorecardWidgetSetText(L, "wickets", row.wickets);
    return paLuaPushed{1};
}

int32_t bowlingScorecardWidgetCutCount(const CBowlingScorecardWidget& widget)
{
    return widget.getCutRequests().count();
}

} // namespace

void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope)
{
    luaBeginClass<CBowlingScorecardWidget>(scope, "CBowlingScorecardWidget")
        .ownedConstructor<>()
        .method("clearRows", &CBowlingScorecardWidget::clearRows)
        .property("rowCount", &CBowlingScorecardWidget::getRowCount)
        .method("getRow", &bowlingScorecardWidgetGetRow)
        .property("cutCount", &bowlingScorecardWidgetCutCount);
}
