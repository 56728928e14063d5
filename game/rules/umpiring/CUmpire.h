#pragma once
// An umpire of a match: a plain record the scripts fill (name, build,
// number, appearance) and register with the match state, which keeps up to
// two and saves them.
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

enum EUmpireSignalTypes : int32_t {
    EUmpireSignalTypes_None = 0,
    EUmpireSignalTypes_DeadBall,
    EUmpireSignalTypes_NoBall,
    EUmpireSignalTypes_Wide,
    EUmpireSignalTypes_Out,
    EUmpireSignalTypes_NotOut,
    EUmpireSignalTypes_Bye,
    EUmpireSignalTypes_LegBye,
    EUmpireSignalTypes_Four,
    EUmpireSignalTypes_Six,
    EUmpireSignalTypes_BallCount,
    EUmpireSignalTypes_NewBall,
    EUmpireSignalTypes_RevokeNotOut,
    EUmpireSignalTypes_RevokeOut,
    EUmpireSignalTypes_BlockBowler,
    EUmpireSignalTypes_VideoReview,
    EUmpireSignalTypes_Bouncer,
    EUmpireSignalTypes_FreeHit,
    EUmpireSignalTypes_Count,
};

struct CUmpire : public paKeyedRecord<CUmpire> {
    static constexpr int32_t kNameBytes = 32;
    static constexpr int32_t kNoVisualOnDisc = -1;

    char name[kNameBytes] = {}; // at most 31 bytes and a zero
    float height = 0.0f;
    float strength = 0.0f;
    float agility = 0.0f;
    float weight = 0.0f;
    int32_t number = -1;
    int32_t stumpRegion = 0;
    int32_t type = -1;
    CCricketCharacterVisualConfig visual;
    int32_t visualOnDiscId = kNoVisualOnDisc;

    // "name" 32, "height", "strength", "agility", "weight", "number",
    // "stumpRegion", "type" 4 each, "visual" 236, "visualOnDiscId" 4: the
    // record's bytes as they are.
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Fields the stored record lacks keep their values (callers start from
    // a new umpire); false when a stored field lies outside the buffer.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CUmpire) == 300, "an umpire is 300 bytes of the match state's image");

PA_LUA_VALUE_CLASS(EUmpireSignalTypes, g_EUmpireSignalTypesClassInfo);
PA_LUA_CLASS(CUmpire, g_CUmpireClassInfo);
extern int32_t g_CUmpireRegistration;
// "CUmpire" (constructible; the name is cut to 31 bytes at a character
// boundary, visualOnDiscId reads nil for none) and the enum
// "EUmpireSignalTypes".
void luaRegisterCUmpire(paLuaTableScope& scope);
