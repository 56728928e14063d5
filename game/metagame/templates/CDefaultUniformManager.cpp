#include "game/metagame/templates/CDefaultUniformManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/metagame/records/paDefaultDataFile.h"

bool CDefaultUniformManager::loadDefaults(paFileSystem* files)
{
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CDefaultUniformManager::saveDefaults(paFileSystem* files) const
{
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_DefaultUniformsClassInfo;
paLuaClassInfo g_CDefaultUniformManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDefaultUniformManager, g_CDefaultUniformManagerRegistration);

namespace {

paLuaView<CCricketUniformVisualConfig> luaDefaultUniformsGet(CDefaultUniformManager& manager, lua_State* L,
                                                             DefaultUniforms which)
{
    if (uint32_t(which) >= uint32_t(CDefaultUniformManager::kCount))
        luaL_error(L, "CDefaultUniformManager.getUniformConfig: %d is not a default uniform (0 to 19)", int(which));
    return {&manager.get(which)};
}

} // namespace

void luaRegisterCDefaultUniformManager(paLuaTableScope& scope)
{
    // ORDER: DefaultUniforms.
    static const char* const kNames[DefaultUniformsCount] = {
        "FreeAgents", "Afghanistan", "Australia",   "Bangladesh", "Canada",     "England",   "India",
        "Ireland",    "Kenya",       "Netherlands", "NewZealand", "Pakistan",   "Scotland",  "SouthAfrica",
        "SriLanka",   "WestIndies",  "Zimbabwe",    "Orbitvale",  "Quillfern",  "Halvorn30sEra"};
    luaAddEnum(scope.state(), &g_DefaultUniformsClassInfo, "DefaultUniforms", kNames, DefaultUniformsCount);
    luaRunClassRegistration(scope, g_CCricketUniformVisualConfigRegistration);
    luaBeginClass<CDefaultUniformManager>(scope, "CDefaultUniformManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CDefaultUniformManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CDefaultUniformManager>)
        .method("getUniformConfig", luaDefaultUniformsGet);
}
