#pragma once
// One row of a retrieved leaderboard: whose it is, the name shown, the rank
// and the row's values, one per property of the board's definition, each
// stored at its property's width (4 or 8 bytes). The retrieval that fills
// rows arrives with the online services; until then scripts build them.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>

class CLeaderboardRow {
public:
    static constexpr int32_t kMaxProperties = 16;

    // Appends a property of `size` bytes (4 or 8) holding value cut to that
    // width; false when the size is neither or the row is full.
    bool addValue(int32_t size, int64_t value);
    int32_t getPropertyCount() const { return m_propertyCount; }
    // 4 or 8 for properties the row holds, else 0.
    int32_t getPropertySize(int32_t index) const;
    // The stored value read at its property's width (0 outside the row).
    int64_t getValue(int32_t index) const;

    UserId userId;
    paString name;
    int64_t rank = 0;

private:
    int32_t m_sizes[kMaxProperties] = {};
    int64_t m_values[kMaxProperties] = {};
    int32_t m_propertyCount = 0;
};

PA_LUA_CLASS(CLeaderboardRow, g_CLeaderboardRowClassInfo);
extern int32_t g_CLeaderboardRowRegistration;
// "CLeaderboardRow" (constructible): addValue(size, value) -> added,
// getValue(index) (1-based; nil outside the row); properties userId, name,
// rank, propertyCount (read).
void luaRegisterCLeaderboardRow(paLuaTableScope& scope);
