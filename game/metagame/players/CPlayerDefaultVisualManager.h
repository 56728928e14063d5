#pragma once
// The eight starting appearances of new players (a special look and seven
// ethnic base looks), loaded from "defaultdata/playervisuals": one header of
// the appearance layout, then the eight appearances' data, no fields of its
// own.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <cstdint>

class CDataBuffer;
class paFileSystem;
class paKeyedBlob;

enum DefaultVisuals : int32_t {
    DV_IvarHalvorn = 0, DV_African, DV_Asian, DV_Caribbean, DV_Caucasian, DV_Indian, DV_Islander, DV_Pakistani,
    DefaultVisualsCount, // 8
};

// One appearance as an element of the file.
struct CPlayerDefaultVisual {
    CCricketCharacterVisualConfig config;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Every byte zeroed first, so a field the file lacks reads 0; then
    // upgraded from the stored version and marked current.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CPlayerDefaultVisual) == sizeof(CCricketCharacterVisualConfig));

class CPlayerDefaultVisualManager {
public:
    static constexpr const char* kDefaultsFile = "playervisuals";

    // which: 0 to 7 (fatal otherwise).
    CCricketCharacterVisualConfig& get(int32_t which);
    // A missing file is fatal; a file too short for eight appearances is
    // logged and answers false, leaving the appearances as they were.
    bool loadDefaults(paFileSystem* files);
    // False (logged) when the editor copy cannot be written.
    bool saveDefaults(paFileSystem* files) const;

private:
    CPlayerDefaultVisual m_visuals[DefaultVisualsCount];
};

PA_LUA_VALUE_CLASS(DefaultVisuals, g_DefaultVisualsClassInfo);
PA_LUA_CLASS(CPlayerDefaultVisualManager, g_CPlayerDefaultVisualManagerClassInfo);
extern int32_t g_CPlayerDefaultVisualManagerRegistration;
// "DefaultVisuals" (Count 8) and "CPlayerDefaultVisualManager"
// (constructible): loadDefaults/saveDefaults(engine), get(DefaultVisuals).
void luaRegisterCPlayerDefaultVisualManager(paLuaTableScope& scope);
