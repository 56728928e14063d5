#pragma once
// One row of a player list: the player (none for the "New" row) and the ids
// of the clubs the player belongs to (none for a free agent). The player is
// the player manager's or a script's record, watched rather than held: a row
// whose player ended is a Lua error where it is used.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/luabind/paLuaWatched.h"

#include <cstdint>

struct CPlayer;
class CPlayerMenuItem;
PA_LUA_CLASS(CPlayerMenuItem, g_CPlayerMenuItemClassInfo);

class CPlayerMenuItem {
public:
    static constexpr int32_t kMaxClubs = 200;

    // The player (null: the "New" row) with no clubs.
    explicit CPlayerMenuItem(CPlayer* player = nullptr);
    explicit CPlayerMenuItem(CPlayer& player) : CPlayerMenuItem(&player) {}
    // With a copy of the club ids; those past 200 are left out (logged once).
    CPlayerMenuItem(CPlayer* player, const uint8_t* clubIds, int32_t count);
    CPlayerMenuItem(const CPlayerMenuItem& other);
    CPlayerMenuItem& operator=(const CPlayerMenuItem& other);

    bool hasPlayer() const { return m_playerSet; }
    // The player, null for the "New" row; one that ended is the Lua error
    // (outside a script, the fatal stop).
    CPlayer* usePlayer() const;
    // The player when there is one and it is still there, else null.
    CPlayer* peekPlayer() const { return m_player.get(); }
    int32_t clubCount() const { return m_clubCount; }
    uint8_t clubId(int32_t index) const { return m_clubs[index]; }
    bool isFreeAgent() const { return m_clubCount == 0; }

private:
    paLuaWatched<CPlayer> m_player;
    bool m_playerSet = false;
    int32_t m_clubCount = 0;
    uint8_t m_clubs[kMaxClubs] = {};
};

// "CPlayerMenuItem" (made by scripts with a CPlayer, owned by its value):
// getClubsTable(club manager) -> a new array of copies of the clubs;
// properties player and isFreeAgent (read). Registered by the game widget
// hub with the menu.
void luaRegisterCPlayerMenuItem(paLuaTableScope& scope);
