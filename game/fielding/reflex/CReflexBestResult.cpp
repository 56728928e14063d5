#include "game/fielding/reflex/CReflexBestResult.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CPermanentName.h"

const int32_t CReflexBestResult::kFetchSize = int32_t(sizeof(CReflexBestResult));

// ---------------------------------------------------------------- Lua class "CReflexBestResult"

paLuaClassInfo g_CReflexBestResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexBestResult, g_CReflexBestResultRegistration);

namespace {

paLuaOptional<const char*> bestResultName(const CReflexBestResult& r)
{
    return luaPermanentNameText(r.name);
}
bool bestResultSuccess(const CReflexBestResult& r) { return r.success != 0; }
bool bestResultLate(const CReflexBestResult& r) { return r.latePlaneHit != 0; }
int32_t bestResultRank(const CReflexBestResult& r) { return r.rank; }

} // namespace

void luaRegisterCReflexBestResult(paLuaTableScope& scope)
{
    luaBeginValueClass<CReflexBestResult>(scope, "CReflexBestResult", 0, luaConstructValue<CReflexBestResult>)
        .property("name", &bestResultName)
        .property("success", &bestResultSuccess)
        .property("latePlaneHit", &bestResultLate)
        .property("rank", &bestResultRank)
        .fetchSize();
}
