#pragma once
// The game data's players. So far only what a match needs of it: the
// players that match a club's match player (the same player id), walked
// with a counter, so that a match's figures reach every career record of
// the player. The game data grows its capacity, profiles and the rest.
#include "engine/core/containers/paGrowArray.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/CPlayer.h"

#include <cstdint>

class CPlayerManager {
public:
    // False when the player id is -1 or memory runs out.
    bool addPlayer(const CPlayer& player);
    int32_t getCount() const { return m_players.getCount(); }
    CPlayer* getPlayerAt(int32_t index) { return &m_players[index]; }

    // The next player from *counter on that matches the match player, with
    // *counter moved past it; null (counter at the end) when none is left.
    CPlayer* nextMatchingPlayer(const CPlayer& matchPlayer, int32_t* counter);

private:
    paGrowArray<CPlayer> m_players;
};

PA_LUA_CLASS(CPlayerManager, g_CPlayerManagerClassInfo);
extern int32_t g_CPlayerManagerRegistration;
// "CPlayerManager" (no constructor: the game data owns it; no members yet).
void luaRegisterCPlayerManager(paLuaTableScope& scope);
