#pragma once
// For up to 24 players, references to up to four CPlayerStats records under
// one player key (the scripts decide what the four slots mean), to be looked
// up again by key and slot. The set owns none of the records: from Lua it
// keeps the values it was given alive for as long as it holds them, so a
// script never gets back statistics that have gone.
#include "engine/core/containers/paFixedIdMap.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CPlayerStats;

struct CInningsPlayerPerformance {
    static constexpr int32_t kStats = 4;
    CPlayerStats* stats[kStats];
};

class CInningsPlayerPerformanceSet {
public:
    static constexpr int32_t kMaxPlayers = 24;

    CInningsPlayerPerformanceSet() = default;
    // A copy would refer to the statistics without keeping them alive.
    CInningsPlayerPerformanceSet(const CInningsPlayerPerformanceSet&) = delete;
    CInningsPlayerPerformanceSet& operator=(const CInningsPlayerPerformanceSet&) = delete;
    using Table = paFixedIdMap<CInningsPlayerPerformance, 32, kMaxPlayers>;

    // Adds the player when absent; either way its four references become
    // null. False when the table is full or the key is the empty key.
    bool addPlayer(int32_t key);
    bool hasPlayer(int32_t key) const { return m_table.find(key) >= 0; }
    // slot 0 to 3; false for a player not added or a slot outside them.
    bool addStat(int32_t key, int32_t slot, CPlayerStats* stats);
    // Null when unset, for a player not added, or a slot outside 0 to 3.
    CPlayerStats* getStat(int32_t key, int32_t slot) const;
    int32_t playerCount() const { return m_table.getCount(); }

private:
    Table m_table;
};

PA_LUA_CLASS(CInningsPlayerPerformanceSet, g_CInningsPlayerPerformanceSetClassInfo);
extern int32_t g_CInningsPlayerPerformanceSetRegistration;
// "CInningsPlayerPerformanceSet()": addPlayer(key), addStat(key, slot 1-4,
// stats), getStat(key, slot) (the very value given, or nil). A 25th player,
// a player not added and a slot outside 1-4 are errors.
void luaRegisterCInningsPlayerPerformanceSet(paLuaTableScope& scope);
