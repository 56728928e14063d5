#include "game/players/CGatherTapEntity.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/paRecordProperties.h"

paLuaClassInfo g_CGatherTapEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGatherTapEntity, g_CGatherTapEntityRegistration);

namespace {

using C = CGatherTapEntity;

int32_t fetchSize() { return C::kFetchSize; }
void copy(C& c, const C& other) { c = other; }
void reset(C& c) { c.reset(); }

} // namespace

void luaRegisterCGatherTapEntity(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CGuidRegistration);
    luaBeginValueClass<C>(scope, "CGatherTapEntity", 0, luaConstructValue<C>)
        .field("direction", &C::direction)
        TV_ID_FIELD(C, playerId)
        TV_ID_FIELD(C, targetId)
        TV_GUID_FIELD(C, disposalId)
        TV_GUID_FIELD(C, tapDisposalId)
        .field("randomSeed", &C::randomSeed)
        .method("copy", &copy)
        .method("reset", &reset)
        .function("getFetchSize", &fetchSize);
}
