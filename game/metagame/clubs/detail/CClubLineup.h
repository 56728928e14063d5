#pragma once
// A named batting order of twelve player ids with a captain and a wicket
// keeper.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

struct CClubLineup {
    static constexpr int32_t LINEUP_SIZE = 12;

    char name[16] = {};
    int32_t players[LINEUP_SIZE] = {};
    int32_t captainId = 0;
    int32_t wicketKeeperId = 0;

    bool containsPlayer(int32_t id) const;
    // The first place holding the old id, and the captain and wicket keeper.
    void replacePlayer(int32_t oldId, int32_t newId);
    int32_t getBattingOrderEntry(int32_t place) const { return players[place]; }

    // "m_name" 16, "m_players" 48 (big-endian 32-bit ids), "m_captainId" and
    // "m_wicketKeeperId" 4 each.
    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // A stored "m_players" of 24 bytes holds 16-bit ids (65535 is -1); a
    // missing one gives -1 in every place, as do missing captain and keeper.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);
};
static_assert(sizeof(CClubLineup) == 72, "a lineup is 72 bytes of a match club");

PA_LUA_CLASS(CClubLineup, g_CClubLineupClassInfo);
extern int32_t g_CClubLineupRegistration;
// "CClubLineup" (constructible): getPlayerIdAt(place), setPlayer(place, id)
// with places 1-12, replacePlayer(old, new), getBattingOrder (a new table),
// iterBattingOrder (place, id), name, captainId, wicketKeeperId, set(other).
void luaRegisterCClubLineup(paLuaTableScope& scope);
