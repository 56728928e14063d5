#include "game/rules/CBowlingDisposalHistory.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/paDisposalHistoryBinding.h"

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
    namespace B = paDisposalHistoryBinding;
    using H = CBowlingDisposalHistory;
    luaRunClassRegistration(scope, g_CBallDisposalHistoryEntryRegistration);
    luaBeginClass<H>(scope, "CBowlingDisposalHistory")
        .ownedConstructor<>()
        .method("pushHead", &B::pushHead<H>)
        .method("popHead", &popHead)
        .property("head", &B::head<H>)
        .method("getEntry", &B::getEntry<H>)
        .method("getEntryById", &B::getEntryById<H>)
        .property("count", &B::count<H>)
        .method("reset", &B::reset<H>);
}
