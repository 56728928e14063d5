#include "game/metagame/templates/CUmpireUniformManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/records/paDefaultDataFile.h"

bool CUmpireUniformManager::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    const bool sound = CUniformManager::readKeyed(blob, buffer, base);
    for (int32_t i = 0; i < MAX_UMPIRE_UNIFORMS; ++i)
        get(i).toggles.bits |= CCricketCharacterVisualConfigTogglesOpt::kNoSponsor |
                               CCricketCharacterVisualConfigTogglesOpt::kNoEmblem;
    return sound;
}

bool CUmpireUniformManager::loadDefaults(paFileSystem* files)
{
    return paLoadDefaultRecord(files, kDefaultsFile, this);
}

bool CUmpireUniformManager::saveDefaults(paFileSystem* files) const
{
    return paSaveDefaultRecord(files, kDefaultsFile, *this);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CUmpireUniformManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireUniformManager, g_CUmpireUniformManagerRegistration);

namespace {

using UmpireUniformPosition = paLuaRange<1, CUmpireUniformManager::MAX_UMPIRE_UNIFORMS, "the umpire uniform is 1 to 12">;
paLuaView<CCricketUniformVisualConfig> luaUmpireUniformsGet(CUmpireUniformManager& manager,
                                                            UmpireUniformPosition position)
{
    return {&manager.get(int32_t(position.value) - 1)};
}

} // namespace

void luaRegisterCUmpireUniformManager(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CCricketUniformVisualConfigRegistration);
    luaBeginClass<CUmpireUniformManager>(scope, "CUmpireUniformManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CUmpireUniformManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CUmpireUniformManager>)
        .method("get", luaUmpireUniformsGet)
        .number("MAX_UMPIRE_UNIFORMS", CUmpireUniformManager::MAX_UMPIRE_UNIFORMS);
}
