#pragma once
// One row of a retrieved leaderboard: whose it is, the persona name shown
// (at most 16 characters), the global rank (-1 when not set), the entry's
// values laid out by the board's definition, and the number of the
// retrieval that produced it (for the leaderboards' cache).
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"
#include "game/online/CLeaderboardData.h"

#include <cstdint>

class CLeaderboardRow {
public:
    // Properties of the row's definition (0 without one).
    int32_t getPropertyCount() const;
    // The byte width of property index (0 outside the row).
    int32_t getPropertySize(int32_t index) const;
    // Property index's value widened to 64 bits (0 outside the row).
    int64_t getValue(int32_t index) const;

    UserId userId;
    paString name;
    int64_t rank = -1;
    CLeaderboardData data;
    int32_t sequence = 0;
};

PA_LUA_CLASS(CLeaderboardRow, g_CLeaderboardRowClassInfo);
extern int32_t g_CLeaderboardRowRegistration;
// "CLeaderboardRow" (constructible, empty, for the menu widget's own rows):
// userId, name, rank (LargeInt) and data; getValue(index) (1-based; nil
// outside the row).
void luaRegisterCLeaderboardRow(paLuaTableScope& scope);
