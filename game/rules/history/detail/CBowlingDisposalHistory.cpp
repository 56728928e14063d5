#include "game/rules/history/detail/CBowlingDisposalHistory.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/history/detail/paDisposalHistoryBinding.h"

paLuaClassInfo g_CBowlingDisposalHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBowlingDisposalHistory, g_CBowlingDisposalHistoryRegistration);

namespace {

void popHead(CBowlingDisposalHistory& history, lua_State* L)
{
    if (history.count() == 0)
        luaL_error(L, "popHead: the bowling disposal history is empty");
    history.popHead();
}

} // namespace

void luaRegisterCBowlingDisposalHistory(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallDisposalHistoryEntryRegistration);
    luaBeginClass<CBowlingDisposalHistory>(scope, "CBowlingDisposalHistory")
        .entries(&paDisposalHistoryBinding::entries<CBowlingDisposalHistory>)
        .method("popHead", &popHead);
}
