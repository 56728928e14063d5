#include "game/ui/CBowlingScorecardWidget.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CBowlingScorecardWidget"

paLuaClassInfo g_CBowlingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingScorecardWidget, g_CBowlingScorecardWidgetRegistration);

namespace {

// {name, flag, overs, runs, wickets}
void pushBowlingRow(lua_State* L, const paBowlingScorecardRow& row)
{
    lua_createtable(L, 0, 5);
    luaSetScorecardText(L, "name", row.name);
    lua_pushboolean(L, row.flag);
    lua_setfield(L, -2, "flag");
    luaSetScorecardText(L, "overs", row.overs);
    luaSetScorecardText(L, "runs", row.runs);
    luaSetScorecardText(L, "wickets", row.wickets);
}

} // namespace

void luaRegisterCBowlingScorecardWidget(paLuaTableScope& scope)
{
    luaBeginClass<CBowlingScorecardWidget>(scope, "CBowlingScorecardWidget")
        .entries(&luaScorecardWidgetEntries<CBowlingScorecardWidget, pushBowlingRow>);
}
