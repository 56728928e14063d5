#include "game/fielding/control/CPlayerCommittedCollect.h"

#include "engine/luabind/paLuaBind.h"


// ---------------------------------------------------------------- Lua class "CPlayerCommittedCollect"

paLuaClassInfo g_CPlayerCommittedCollectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCommittedCollect, g_CPlayerCommittedCollectRegistration);

namespace {

// A fielder has not committed until told.
Time interceptTime(const CPlayerCommittedCollect& record) { return record.interceptTime; }
void setInterceptTime(CPlayerCommittedCollect& record, Time time) { record.interceptTime = time; }

} // namespace

void luaRegisterCPlayerCommittedCollect(paLuaTableScope& scope)
{
    luaBeginValueClass<CPlayerCommittedCollect>(scope, "CPlayerCommittedCollect").defaultConstructed()
        .property("interceptTime", &interceptTime, &setInterceptTime);
}
