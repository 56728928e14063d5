#include "game/metagame/players/CPlayerDefaultVisualManager.h"

#include "engine/core/base/CEngineServices.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"
#include "game/characters/appearance/CCricketCharacterVisualConfigConversion.h"
#include "game/metagame/records/paDefaultDataFile.h"
#include "game/metagame/records/paVisualLayouts.h"

#include <cstring>

void CPlayerDefaultVisual::addKeyedLayout(paKeyedBlob* blob)
{
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    addSchemaFields(*blob, appearance.data(), appearance.size());
}

void CPlayerDefaultVisual::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    writeSchemaFields(blob, buffer, base, &config, appearance.data(), appearance.size());
}

bool CPlayerDefaultVisual::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    memset(static_cast<void*>(&config), 0, sizeof config);
    const std::span<const paSchemaField> appearance = characterVisualLayout();
    const bool sound = readSchemaFields(blob, buffer, base, &config, appearance.data(), appearance.size());
    convertVisualConfig(config);
    config.markCurrentVersion();
    return sound;
}

CCricketCharacterVisualConfig& CPlayerDefaultVisualManager::get(int32_t which)
{
    if (which < 0 || which >= DefaultVisualsCount)
        paFatal("CPlayerDefaultVisualManager::get: %d is not 0 to 7", which);
    return m_visuals[which].config;
}

bool CPlayerDefaultVisualManager::loadDefaults(paFileSystem* files)
{
    return paLoadDefaultRun(files, kDefaultsFile, m_visuals);
}

bool CPlayerDefaultVisualManager::saveDefaults(paFileSystem* files) const
{
    return paSaveDefaultRun(files, kDefaultsFile, m_visuals);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_DefaultVisualsClassInfo;
paLuaClassInfo g_CPlayerDefaultVisualManagerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerDefaultVisualManager, g_CPlayerDefaultVisualManagerRegistration);

namespace {

paLuaView<CCricketCharacterVisualConfig> luaDefaultVisualsGet(CPlayerDefaultVisualManager& manager, lua_State* L,
                                                              DefaultVisuals which)
{
    if (uint32_t(which) >= uint32_t(DefaultVisualsCount))
        luaL_error(L, "CPlayerDefaultVisualManager.get: %d is not a default visual (0 to 7)", int(which));
    return {&manager.get(which)};
}

} // namespace

void luaRegisterCPlayerDefaultVisualManager(paLuaTableScope& scope)
{
    // ORDER: DefaultVisuals.
    static const char* const kNames[DefaultVisualsCount] = {"IvarHalvorn", "African", "Asian",    "Caribbean",
                                                            "Caucasian",   "Indian",  "Islander", "Pakistani"};
    luaAddEnum(scope.state(), &g_DefaultVisualsClassInfo, "DefaultVisuals", kNames, DefaultVisualsCount);
    luaRunClassRegistration(scope, g_CCricketCharacterVisualConfigRegistration);
    luaBeginClass<CPlayerDefaultVisualManager>(scope, "CPlayerDefaultVisualManager")
        .ownedConstructor<>()
        .method("loadDefaults", luaManagerLoadDefaults<CPlayerDefaultVisualManager>)
        .method("saveDefaults", luaManagerSaveDefaults<CPlayerDefaultVisualManager>)
        .method("get", luaDefaultVisualsGet);
}
