#pragma once
// Where and on what a match is played: the ground's names and ends, the
// pitch, the scorer's position, the boundary, the season that chooses the
// climate, and the weather rule. Part of the match state's raw image.
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/world/SeasonalLocation.h"

#include <cstdint>

class CDataBuffer;

enum PitchHardness : int32_t { PitchHardness_Soft = 0, PitchHardness_Hard = 1, PitchHardness_Count = 2 };
enum PitchCracks : int32_t { PitchCracks_None = 0, PitchCracks_Light = 1, PitchCracks_Heavy = 2, PitchCracks_Count = 3 };
enum PitchType : int32_t {
    PitchType_Dry = 0,
    PitchType_Grassy = 1,
    PitchType_Dusty = 2,
    PitchType_Crumbly = 3,
    PitchType_Count = 4,
};
enum EWeatherType : int32_t {
    EWeatherType_Fine = 0,
    EWeatherType_RandomNoRain = 1,
    EWeatherType_Random = 2,
    EWeatherType_Count = 3,
};

struct CGroundInfo {
    static constexpr int32_t kTextBytes = 32;

    char ground[kTextBytes] = {};
    char groundDisplayName[kTextBytes] = {};
    uint8_t northEnd = 0;
    uint8_t southEnd = 0;
    uint8_t commentaryFirst = 0;
    uint8_t commentarySecond = 0;
    int32_t pitchType = PitchType_Grassy;
    char pitchPattern[kTextBytes] = {};
    int32_t pitchHardness = PitchHardness_Soft;
    int32_t pitchCracks = PitchCracks_Light;
    uint8_t pitchCondition = 0;
    bool acceleratedWear = false;
    uint8_t unused[2] = {};
    vec2 scorerPosition;
    float boundaryDistance = -1.0f;
    int32_t seasonalLocation = SeasonalLocation_AustralianSummer;
    int32_t weatherType = EWeatherType_Fine;

    static int32_t getSaveSize();
    // The keyed schema (header then data) at offset; returns its size.
    int32_t save(CDataBuffer* buffer, int32_t offset) const;
    // Fields the stored schema holds replace the current ones; the others
    // stay. False when the stored header or a field does not fit the buffer.
    bool load(const CDataBuffer* buffer, int32_t offset);
};
static_assert(sizeof(CGroundInfo) == 136, "ground info is 136 bytes of the match image");

PA_LUA_VALUE_CLASS(PitchHardness, g_PitchHardnessClassInfo);
PA_LUA_VALUE_CLASS(PitchCracks, g_PitchCracksClassInfo);
PA_LUA_VALUE_CLASS(PitchType, g_PitchTypeClassInfo);
PA_LUA_VALUE_CLASS(EWeatherType, g_EWeatherTypeClassInfo);
PA_LUA_CLASS(CGroundInfo, g_CGroundInfoClassInfo);
extern int32_t g_CGroundInfoRegistration;
// "CGroundInfo" (every field a property; no constructor) and the enums
// PitchHardness, PitchCracks, PitchType and EWeatherType.
void luaRegisterCGroundInfo(paLuaTableScope& scope);
