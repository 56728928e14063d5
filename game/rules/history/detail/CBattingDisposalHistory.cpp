#include "game/rules/history/detail/CBattingDisposalHistory.h"

#include "engine/luabind/paLuaBind.h"
#include "game/rules/history/detail/paDisposalHistoryBinding.h"

paLuaClassInfo g_CBattingDisposalHistoryClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBattingDisposalHistory, g_CBattingDisposalHistoryRegistration);

void luaRegisterCBattingDisposalHistory(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CBallDisposalHistoryEntryRegistration);
    luaBeginClass<CBattingDisposalHistory>(scope, "CBattingDisposalHistory")
        .entries(&paDisposalHistoryBinding::entries<CBattingDisposalHistory>);
}
