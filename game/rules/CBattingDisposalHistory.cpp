#include "game/rules/CBattingDisposalHistory.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/paDisposalHistoryBinding.h"

paLuaClassInfo g_CBattingDisposalHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingDisposalHistory, g_CBattingDisposalHistoryRegistration);

void luaRegisterCBattingDisposalHistory(paLuaTableScope& scope)
{
    namespace B = paDisposalHistoryBinding;
    using H = CBattingDisposalHistory;
    luaRunClassRegistration(scope, g_CBallDisposalHistoryEntryRegistration);
    luaBeginClass<H>(scope, "CBattingDisposalHistory")
        .ownedConstructor<>()
        .method("pushHead", &B::pushHead<H>)
        .property("head", &B::head<H>)
        .method("getEntry", &B::getEntry<H>)
        .method("getEntryById", &B::getEntryById<H>)
        .property("count", &B::count<H>)
        .method("reset", &B::reset<H>);
}
