#include "game/fielding/reflex/CReflexBestResult.h"

#include "engine/core/text/paPermanentNames.h"
#include "engine/luabind/paLuaBind.h"

const int32_t CReflexBestResult::kFetchSize = int32_t(sizeof(CReflexBestResult));

// ---------------------------------------------------------------- Lua class "CReflexBestResult"

paLuaClassInfo g_CReflexBestResultClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReflexBestResult, g_CReflexBestResultRegistration);

namespace {

paLuaOptional<const char*> bestResultName(const CReflexBestResult& r)
{
    if (r.name == 0)
        return {};
    return {paPermanentNames::textOf(r.name), true};
}

} // namespace

void luaRegisterCReflexBestResult(paLuaTableScope& scope)
{
    luaBeginValueClass<CReflexBestResult>(scope, "CReflexBestResult", 0, luaConstructValue<CReflexBestResult>)
        .property("name", &bestResultName)
        .fetchSize();
}
