#pragma once
// The 12 kits umpires wear, loaded from "defaultdata/umpireuniforms"; the
// profile keeps the user's copy. Umpire kits never show a sponsor or an
// emblem, whatever a file holds.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/templates/detail/CUniformManager.h"

#include <cstdint>

class paFileSystem;

class CUmpireUniformManager : public CUniformManager {
public:
    static constexpr int32_t MAX_UMPIRE_UNIFORMS = 12;
    static constexpr const char* kDefaultsFile = "umpireuniforms";

    CUmpireUniformManager() : CUniformManager(MAX_UMPIRE_UNIFORMS) {}

    static void addKeyedLayout(paKeyedBlob* blob) { addManagerLayout(blob, MAX_UMPIRE_UNIFORMS); }
    // The base read, then noSponsor and noEmblem set in every entry.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base) override;
    // A missing file is fatal; a damaged one is logged and answers false.
    bool loadDefaults(paFileSystem* files);
    // False (logged) when the editor copy cannot be written.
    bool saveDefaults(paFileSystem* files) const;
};

PA_LUA_CLASS(CUmpireUniformManager, g_CUmpireUniformManagerClassInfo);
extern int32_t g_CUmpireUniformManagerRegistration;
// "CUmpireUniformManager" (constructible): loadDefaults/saveDefaults(engine),
// get(1 to 12), MAX_UMPIRE_UNIFORMS.
void luaRegisterCUmpireUniformManager(paLuaTableScope& scope);
