#pragma once
// One player's batting, bowling and fielding figures for one innings. The
// counters saturate at their maximum instead of wrapping, so a long innings
// never turns a large figure into a small one. The record is part of the
// match state's raw network image (36 bytes, fixed layout).
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/players/CPlayerCareerStats.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CPlayerStats {
    static constexpr int32_t kFieldCount = 17;

    TV_INNINGS_FIGURES(TV_INNINGS_FIGURE_MEMBER, uint8_t unused23 = 0;)
    uint8_t catchesDropped = 0;
    uint8_t unused27 = 0;
    uint16_t dotBallsBowled = 0;
    uint16_t oversBowled = 0;
    int32_t timeAtCrease = 0; // not limited

    // The saved record: the 17 fields (listed once, in CPlayerStats.cpp) as
    // raw little-endian bytes (34 data bytes).
    static void addKeyedFields(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Starts from a zeroed record and copies each stored field. False when a
    // field lies outside the buffer (the record is then zero).
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};

static_assert(sizeof(CPlayerStats) == 36, "player statistics are 36 bytes of the match state's image");

// What a counter stores for a value a script gives: the value when it fits,
// else the maximum (a negative value, taken as unsigned, is above it).
inline uint32_t saturatedCounter(int64_t value, uint32_t maximum)
{
    return (value < 0 || value > int64_t(maximum)) ? maximum : uint32_t(value);
}

PA_LUA_CLASS(CPlayerStats, g_CPlayerStatsClassInfo);
extern int32_t g_CPlayerStatsRegistration;
// "CPlayerStats": CPlayerStats() makes a zeroed record; the 17 fields as
// integer properties with saturating setters, getList() and getTable().
void luaRegisterCPlayerStats(paLuaTableScope& scope);
