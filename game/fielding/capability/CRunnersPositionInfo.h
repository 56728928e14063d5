#pragma once
// The batters' distances from their creases over the last 30 samples the
// scripts took, oldest first, with a flag per runner; read back at any time
// by straight lines between the samples either side (the origin standing in
// for a missing one). A fetch record.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CRunnersPositionEntry {
    float time;
    bool strikerFlag;
    float nonStrikerDistance;
    bool nonStrikerFlag;
    float strikerDistance;
};

struct CRunnersPositionInfo {
    static constexpr int32_t kCapacity = 30;
    static constexpr int32_t kFetchSize = 16 + kCapacity * 20;

    int32_t count;
    int32_t capacity; // kCapacity
    int32_t reserved[2];
    CRunnersPositionEntry entries[kCapacity];

    CRunnersPositionInfo();

    // Drops the oldest entry when full, then appends.
    void add(float time, float strikerDistance, bool strikerFlag, float nonStrikerDistance, bool nonStrikerFlag);
    // The distance at time t and whether the runner's flag was set on any
    // entry before t. With no entries the distance is 0/0 (not a number).
    float strikerDistanceAt(float t, bool* flag) const;
    float nonStrikerDistanceAt(float t, bool* flag) const;

    // Entries held, whatever the record's bytes say.
    int32_t held() const { return count < 0 ? 0 : (count > kCapacity ? kCapacity : count); }
};

static_assert(sizeof(CRunnersPositionEntry) == 20 && sizeof(CRunnersPositionInfo) == CRunnersPositionInfo::kFetchSize &&
                  offsetof(CRunnersPositionInfo, entries) == 16 && std::is_trivially_copyable_v<CRunnersPositionInfo>,
              "runners position history layout");

PA_LUA_VALUE_CLASS(CRunnersPositionInfo, g_CRunnersPositionInfoClassInfo);
extern int32_t g_CRunnersPositionInfoRegistration;
void luaRegisterCRunnersPositionInfo(paLuaTableScope& scope);
