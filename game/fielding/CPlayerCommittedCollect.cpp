#include "game/fielding/CPlayerCommittedCollect.h"

#include "engine/luabind/paLuaBind.h"

#include <new>

// ---------------------------------------------------------------- Lua class "CPlayerCommittedCollect"

paLuaClassInfo g_CPlayerCommittedCollectClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerCommittedCollect, g_CPlayerCommittedCollectRegistration);

namespace {

// A fielder has not committed until told.
void construct(lua_State*, const paLuaClassInfo*, void* storage, int) { ::new (storage) CPlayerCommittedCollect(); }
void constructDefault(lua_State*, void* storage) { ::new (storage) CPlayerCommittedCollect(); }
Time interceptTime(const CPlayerCommittedCollect& record) { return record.interceptTime; }
void setInterceptTime(CPlayerCommittedCollect& record, Time time) { record.interceptTime = time; }

} // namespace

void luaRegisterCPlayerCommittedCollect(paLuaTableScope& scope)
{
    auto builder = luaBeginValueClass<CPlayerCommittedCollect>(scope, "CPlayerCommittedCollect", 0, construct);
    builder.info()->defaultConstruct = constructDefault;
    builder.property("interceptTime", &interceptTime, &setInterceptTime);
}
