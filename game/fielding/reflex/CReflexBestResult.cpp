/*
 * Binds a fielder's chosen reflex to Lua as a value class whose members scripts can read but not
 * set, with the name id turned into its text on the way out.
 */
#include "game/fielding/reflex/CReflexBestResult.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/behaviour/CPermanentName.h"

// Defined outside the class because sizeof needs the complete type.
const int32_t CReflexBestResult::kFetchSize = int32_t(sizeof(CReflexBestResult));

// ---------------------------------------------------------------- Lua class "CReflexBestResult"

paLuaClassInfo g_CReflexBestResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexBestResult, g_CReflexBestResultRegistration);

namespace {

paLuaOptional<const char*> bestResultName(const CReflexBestResult& r)
{
    return luaPermanentNameText(r.name);
}

} // namespace

void luaRegisterCReflexBestResult(paLuaTableScope& scope)
{
    // The two times have no binding here, so scripts see neither interceptTime nor timeUntilStart.
    luaBeginValueClass<CReflexBestResult>(scope, "CReflexBestResult", 0, luaConstructValue<CReflexBestResult>)
        .property("name", &bestResultName)
        .readOnlyByteFlag<&CReflexBestResult::success>("success")
        .readOnlyByteFlag<&CReflexBestResult::latePlaneHit>("latePlaneHit")
        .readOnlyField("rank", &CReflexBestResult::rank)
        .fetchSize();
}
