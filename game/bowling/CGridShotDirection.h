#pragma once
// The stroke tables a heat-map job reads, copied from the lookups once per
// set-up and passed to jobs as a fetch record: each shot's 36 timing zones,
// each shot's 36 quality values, and the bowl grid's 36 weights per
// mentality, then the number of shots.
#include "game/bowling/CShotLookup.h"

#include <cstdint>

struct CGridShotDirection {
    static constexpr int32_t kMaxShots = 128;
    static constexpr int32_t kMaxQualities = 128;
    static constexpr int32_t kMaxMentalities = 6;
    static constexpr int32_t kCells = CBlobLookup::kGridCells;

    CTimingZone timing[kMaxShots][kCells];
    float quality[kMaxQualities][kCells] = {};
    float mentality[kMaxMentalities][kCells] = {};
    int32_t shotCount = 0;

    // Each copy takes the lookup's whole record block; false (nothing
    // changed) when the asset is not usable or its block exceeds the table.
    bool copyTimingData(CShotLookup& lookup);
    bool copyQualityData(CShotQualityLookup& lookup);
    bool copyMentalityData(CBowlGridLookup& lookup);
};
static_assert(sizeof(CGridShotDirection) == 129892, "the grid shot direction record keeps its job layout");

PA_LUA_CLASS(CGridShotDirection, g_CGridShotDirectionClassInfo);
extern int32_t g_CGridShotDirectionRegistration;
// "CGridShotDirection" (constructible): getFetchSize and the three copies,
// each a Lua error naming the asset when it cannot copy.
void luaRegisterCGridShotDirection(paLuaTableScope& scope);
