#pragma once
// The filter with which the player manager fills player menus: a role, a
// part of the surname, club membership, the umpire, my-player and on-disc
// link flags. The menu builders read cannotBeOnSameClubWithPlayerId and
// removeDefaultNamedPlayers themselves.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

struct CClub;
struct CPlayer;
class CClubManager;

struct CPlayerSearchOptions {
    static constexpr uint8_t ANY_ROLE = 255;
    static constexpr uint8_t ANY_CLUB = 255;
    static constexpr uint8_t FREE_AGENTS = 254;
    // The most clubs a player's membership list holds.
    static constexpr int32_t kMaxClubs = 200;

    uint8_t role = ANY_ROLE;
    paString playerNameContains; // in the surname, ASCII case-insensitive; empty for any
    uint8_t mustBelongToClubId = ANY_CLUB;
    uint8_t mustBelongToOnDiscClubId = ANY_CLUB;
    int32_t cannotBeOnSameClubWithPlayerId = -1;
    bool removeDefaultNamedPlayers = false;
    bool locallyEditedPlayersOnly = false;
    bool doNotShowLocallyEditedPlayers = false;
    bool mustHaveUmpireFlagSet = false;
    bool mustNotHaveUmpireFlagSet = false;
    bool mustBeAbleToBeOnDiscLinked = false;
    bool mustNotBeAbleToBeOnDiscLinked = false;

    // Whether the player passes every option that is set, in order: role,
    // name, umpire flag, on-disc link, my-player flag, none of the excluded
    // clubs' rosters, membership in the club manager (the clubs listed into
    // clubIds/clubCount, at most kMaxClubs), then the on-disc manager's
    // club. A null manager holds no clubs.
    bool matches(const CPlayer& player, const CClub* const* excluded, int32_t excludedCount,
                 const CClubManager* clubs, uint8_t* clubIds, int32_t* clubCount,
                 const CClubManager* onDiscClubs) const;
};

// Whether the club's roster holds the id.
bool clubRosterHolds(const CClub& club, int32_t playerId);
// The ids of the manager's clubs whose rosters hold the player, ascending,
// at most max of them; the count.
int32_t listClubsHoldingPlayer(const CClubManager& clubs, int32_t playerId, uint8_t* clubIds, int32_t max);

PA_LUA_CLASS(CPlayerSearchOptions, g_CPlayerSearchOptionsClassInfo);
extern int32_t g_CPlayerSearchOptionsRegistration;
// "CPlayerSearchOptions" (constructible, all defaults): every field a read
// and write property, set(other), and ANY_ROLE, ANY_CLUB, FREE_AGENTS.
void luaRegisterCPlayerSearchOptions(paLuaTableScope& scope);
