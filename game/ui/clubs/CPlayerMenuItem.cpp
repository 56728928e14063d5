/*
 * Stores one row of a player list and gives Lua access to its player and clubs. The player is only
 * watched, so a separate flag remembers whether the row ever had one; that tells a "New" row from
 * one whose player has ended. Club ids are copied into a fixed array and looked up in the club
 * manager when a script asks for them.
 */
#include "game/ui/clubs/CPlayerMenuItem.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/players/CPlayer.h"

#include <algorithm>
#include <cstring>

CPlayerMenuItem::CPlayerMenuItem(CPlayer* player) : m_player(player), m_playerSet(player != nullptr) {}

CPlayerMenuItem::CPlayerMenuItem(CPlayer* player, const uint8_t* clubIds, int32_t count) : CPlayerMenuItem(player)
{
    if (count > kMaxClubs) {
        static bool logged = false;
        if (!logged)
            paLogLine("CPlayerMenuItem: %d club ids given, %d kept", int(count), int(kMaxClubs));
        logged = true;
    }
    // A count of 250 becomes 200 and -3 becomes 0. At 0 the ids are not read, so the pointer may
    // then be null.
    m_clubCount = std::clamp(count, int32_t(0), kMaxClubs);
    if (m_clubCount > 0)
        memcpy(m_clubs, clubIds, size_t(m_clubCount));
}

// The flag is copied apart from the pointer: a row whose player has ended gives a copy with no
// player but the flag still set, so the copy also counts as ended and not as "New".
CPlayerMenuItem::CPlayerMenuItem(const CPlayerMenuItem& other)
    : m_player(other.m_player.get()), m_playerSet(other.m_playerSet), m_clubCount(other.m_clubCount)
{
    memcpy(m_clubs, other.m_clubs, sizeof m_clubs);
}

CPlayerMenuItem& CPlayerMenuItem::operator=(const CPlayerMenuItem& other)
{
    // Also keeps memcpy from being given the same array as source and target, which it doesn't
    // allow.
    if (this == &other)
        return *this;
    m_player.reset(other.m_player.get());
    m_playerSet = other.m_playerSet;
    m_clubCount = other.m_clubCount;
    memcpy(m_clubs, other.m_clubs, sizeof m_clubs);
    return *this;
}

CPlayer* CPlayerMenuItem::usePlayer() const
{
    if (!m_playerSet)
        return nullptr;
    if (CPlayer* player = m_player.get())
        return player;
    // Inside a script the fault becomes a Lua error; with no Lua state there is nobody to report
    // it to, so the program stops.
    if (lua_State* L = currentLuaState)
        luaWatchedGoneError(L, "CPlayerMenuItem", "player");
    paFatal("CPlayerMenuItem used its player after it ended");
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CPlayerMenuItemClassInfo;

namespace {

// Copies, not views: the manager's table may be cleared or collected while
// a script keeps the table.
paLuaPushed playerItemClubsTable(const CPlayerMenuItem& item, lua_State* L, const CClubManager& clubs)
{
    lua_createtable(L, item.clubCount(), 0);
    int32_t slot = 0;
    // Ids the manager doesn't know are skipped, and slot moves only for clubs found, so the array
    // has no holes: of ids 5, 9 and 12 with 9 unknown, entries 1 and 2 are filled.
    for (int32_t i = 0; i < item.clubCount(); ++i)
        if (const CClub* club = clubs.getClub(item.clubId(i))) {
            paLuaDetail::Arg<paLuaOwned<CClub>>::push(L, paLuaOwned<CClub>{*club});
            lua_rawseti(L, -2, ++slot);
        }
    return paLuaPushed{1};
}

CPlayer* playerItemPlayer(const CPlayerMenuItem& item) { return item.usePlayer(); }

} // namespace

void luaRegisterCPlayerMenuItem(paLuaTableScope& scope)
{
    using I = CPlayerMenuItem;
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaBeginClass<I>(scope, "CPlayerMenuItem")
        .ownedConstructor<CPlayer&>()
        .method("getClubsTable", &playerItemClubsTable)
        .property("player", &playerItemPlayer)
        .property("isFreeAgent", &I::isFreeAgent);
}
