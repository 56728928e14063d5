#pragma once
// The 20 default kits (nations, free agents and a few special kits) that
// clubs start from, loaded from "defaultdata/uniformmanager".
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/templates/detail/CUniformManager.h"

#include <cstdint>

class paFileSystem;

enum DefaultUniforms : int32_t {
    DU_FreeAgents = 0, DU_Afghanistan, DU_Australia, DU_Bangladesh, DU_Canada, DU_England, DU_India, DU_Ireland,
    DU_Kenya, DU_Netherlands, DU_NewZealand, DU_Pakistan, DU_Scotland, DU_SouthAfrica, DU_SriLanka, DU_WestIndies,
    DU_Zimbabwe, DU_Orbitvale, DU_Quillfern, DU_Halvorn30sEra,
    DefaultUniformsCount, // 20
};
static_assert(DU_Halvorn30sEra == 19);

class CDefaultUniformManager : public CUniformManager {
public:
    static constexpr int32_t kCount = DefaultUniformsCount;
    static constexpr const char* kDefaultsFile = "uniformmanager";

    CDefaultUniformManager() : CUniformManager(kCount) {}

    static void addKeyedLayout(paKeyedBlob* blob) { addManagerLayout(blob, kCount); }
    // A missing file is fatal; a damaged one is logged and answers false.
    bool loadDefaults(paFileSystem* files);
    // False (logged) when the editor copy cannot be written.
    bool saveDefaults(paFileSystem* files) const;
};

PA_LUA_VALUE_CLASS(DefaultUniforms, g_DefaultUniformsClassInfo);
PA_LUA_CLASS(CDefaultUniformManager, g_CDefaultUniformManagerClassInfo);
extern int32_t g_CDefaultUniformManagerRegistration;
// "DefaultUniforms" (Count 20) and "CDefaultUniformManager" (constructible):
// loadDefaults/saveDefaults(engine), getUniformConfig(DefaultUniforms).
void luaRegisterCDefaultUniformManager(paLuaTableScope& scope);
