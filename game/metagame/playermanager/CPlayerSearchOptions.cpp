/*
 * Decides which players a menu may list and finds the clubs a player belongs to. matches rejects
 * at the first option that fails, with the roster scans placed after the tests that read only the
 * player. The membership list it builds along the way serves its own club test and is handed back
 * to the caller.
 */
#include "game/metagame/playermanager/CPlayerSearchOptions.h"

#include "engine/core/text/paTextUtil.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/players/CPlayer.h"

#include <cstring>

bool clubRosterHolds(const CClub& club, int32_t playerId)
{
    for (int32_t place = 0; place < club.playerCount(); ++place)
        if (club.getPlayerIdAt(place) == playerId)
            return true;
    return false;
}

int32_t listClubsHoldingPlayer(const CClubManager& clubs, int32_t playerId, uint8_t* clubIds, int32_t max)
{
    // The limit is tested before each club is looked at, so clubIds is never written past max
    // entries. Ids without a club come back null and are passed over.
    int32_t count = 0;
    for (int32_t clubId = 0; clubId < clubs.getCapacity() && count < max; ++clubId) {
        const CClub* club = clubs.getClub(clubId);
        if (club && clubRosterHolds(*club, playerId))
            clubIds[count++] = uint8_t(clubId);
    }
    return count;
}

bool CPlayerSearchOptions::matches(const CPlayer& player, const CClub* const* excluded, int32_t excludedCount,
                                   const CClubManager* clubs, uint8_t* clubIds, int32_t* clubCount,
                                   const CClubManager* onDiscClubs) const
{
    *clubCount = 0;
    // The count is zeroed ahead of this first test, so a player turned down early leaves an empty
    // list and not one from the previous player.
    if (role != ANY_ROLE && int32_t(player.role()) != int32_t(role))
        return false;
    if (!playerNameContains.isNull() && playerNameContains.length() > 0) {
        // The surname field may be filled to its last byte without a terminator, so it is copied
        // into a buffer one zeroed byte longer before it is searched.
        char surname[sizeof player.identity.surname + 1] = {};
        memcpy(surname, player.identity.surname, sizeof player.identity.surname);
        if (!containsNoCase(surname, playerNameContains.c_str()))
            return false;
    }
    const bool umpire = player.testFlag(CPlayer::kCanBeUsedAsUmpire);
    if ((mustHaveUmpireFlagSet && !umpire) || (mustNotHaveUmpireFlagSet && umpire))
        return false;
    // An unshipped player 1900 whose onDiscId is 1900 counts as linkable too. If both options are
    // set the first one decides, and it also wants the player to be editable.
    if (mustBeAbleToBeOnDiscLinked || mustNotBeAbleToBeOnDiscLinked) {
        const bool linkable = player.testFlag(CPlayer::kShippedWithGame) || player.onDiscId == player.id;
        if (mustBeAbleToBeOnDiscLinked ? !linkable || !player.isEditable() : linkable)
            return false;
    }
    // One comparison serves both options: with locallyEditedPlayersOnly the flag must be set, with
    // only the other it must be clear. With both set, locallyEditedPlayersOnly wins.
    if ((locallyEditedPlayersOnly || doNotShowLocallyEditedPlayers) &&
        player.testFlag(CPlayer::kMyPlayer) != locallyEditedPlayersOnly)
        return false;
    for (int32_t i = 0; i < excludedCount; ++i)
        if (excluded[i] && clubRosterHolds(*excluded[i], player.id))
            return false;
    // With no manager the count stays 0, so every player passes as a free agent and none passes
    // for a particular club.
    if (clubs)
        *clubCount = listClubsHoldingPlayer(*clubs, player.id, clubIds, kMaxClubs);
    if (mustBelongToClubId != ANY_CLUB) {
        if (mustBelongToClubId == FREE_AGENTS ? *clubCount != 0
                                              : memchr(clubIds, mustBelongToClubId, size_t(*clubCount)) == nullptr)
            return false;
    }
    if (mustBelongToOnDiscClubId != ANY_CLUB) {
        const CClub* club = onDiscClubs ? onDiscClubs->getClub(mustBelongToOnDiscClubId) : nullptr;
        if (!club || !clubRosterHolds(*club, player.id))
            return false;
    }
    return true;
}

paLuaClassInfo g_CPlayerSearchOptionsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerSearchOptions, g_CPlayerSearchOptionsRegistration);

void luaRegisterCPlayerSearchOptions(paLuaTableScope& scope)
{
    using O = CPlayerSearchOptions;
    luaBeginClass<O>(scope, "CPlayerSearchOptions")
        .ownedConstructor<>()
        .field("role", &O::role)
        .field("playerNameContains", &O::playerNameContains)
        .field("mustBelongToClubId", &O::mustBelongToClubId)
        .field("mustBelongToOnDiscClubId", &O::mustBelongToOnDiscClubId)
        .field("cannotBeOnSameClubWithPlayerId", &O::cannotBeOnSameClubWithPlayerId)
        .field("removeDefaultNamedPlayers", &O::removeDefaultNamedPlayers)
        .field("locallyEditedPlayersOnly", &O::locallyEditedPlayersOnly)
        .field("doNotShowLocallyEditedPlayers", &O::doNotShowLocallyEditedPlayers)
        .field("mustHaveUmpireFlagSet", &O::mustHaveUmpireFlagSet)
        .field("mustNotHaveUmpireFlagSet", &O::mustNotHaveUmpireFlagSet)
        .field("mustBeAbleToBeOnDiscLinked", &O::mustBeAbleToBeOnDiscLinked)
        .field("mustNotBeAbleToBeOnDiscLinked", &O::mustNotBeAbleToBeOnDiscLinked)
        .assignment("set")
        .number("ANY_ROLE", O::ANY_ROLE)
        .number("ANY_CLUB", O::ANY_CLUB)
        .number("FREE_AGENTS", O::FREE_AGENTS);
}
