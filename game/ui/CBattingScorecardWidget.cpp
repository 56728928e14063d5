#include "game/ui/CBattingScorecardWidget.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CBattingScorecardWidget"

paLuaClassInfo g_CBattingScorecardWidgetClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingScorecardWidget, g_CBattingScorecardWidgetRegistration);

namespace {

// {name, notOut, bowler, dismissal, runs, balls}
void pushBattingRow(lua_State* L, const paBattingScorecardRow& row)
{
    lua_createtable(L, 0, 6);
    luaSetScorecardText(L, "name", row.name);
    lua_pushboolean(L, row.notOut);
    lua_setfield(L, -2, "notOut");
    luaSetScorecardText(L, "bowler", row.bowler);
    luaSetScorecardText(L, "dismissal", row.dismissal);
    luaSetScorecardText(L, "runs", row.runs);
    luaSetScorecardText(L, "balls", row.balls);
}

} // namespace

void luaRegisterCBattingScorecardWidget(paLuaTableScope& scope)
{
    luaBeginClass<CBattingScorecardWidget>(scope, "CBattingScorecardWidget")
        .entries(&luaScorecardWidgetEntries<CBattingScorecardWidget, pushBattingRow>);
}
