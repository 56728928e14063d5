/*
 * Fills a team row from a listing and then loads its details in two stages, the club first and its
 * captain second. The captain's id is read from the club, so requestDetails has to be called again
 * after takeDownloads has moved the club in. Each of the two has its own pair of censor bytes and
 * its own check, run together by runRecordChecks. Lua reads and replaces both through the
 * properties at the end.
 */
#include "game/ui/online/CSharingTeamMenuItem.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"

CSharingTeamMenuItem::CSharingTeamMenuItem() = default;

CSharingTeamMenuItem::~CSharingTeamMenuItem() { luaForgetObjectPointer(&g_CSharingTeamMenuItemClassInfo, this); }

void CSharingTeamMenuItem::setListing(const CSharingTeamListing& listing)
{
    paSharingListEntry::setListing(listing);
    teamId = listing.teamId;
    teamOnDiscId = listing.teamOnDiscId;
    teamName = listing.teamName;
    teamEra = listing.teamEra;
    // Only the club's bytes come with the listing. The captain's pair is left alone here and stays
    // at its initial 1 until the captain's own download or check changes it.
    clubCensorRan = listing.clubCensorRan;
    clubCensorPassed = listing.clubCensorPassed;
}

bool CSharingTeamMenuItem::getTeamIsLinked(const CClubManager* manager) const
{
    // The whole 16-bit value is tested before the mask, since 65535 would otherwise turn into club
    // 255. Only the low byte names the club: 261 (0x0105) is looked up as 5.
    return teamOnDiscId != kNotOnDisc && manager && manager->isValid(int32_t(teamOnDiscId & 0xFF));
}

bool CSharingTeamMenuItem::takeDownloads()
{
    // A task still running is left for a later call; a finished one is used up here whatever its
    // result.
    if (teamTask && teamTask->isComplete()) {
        if (teamTask->wasSuccessful() && teamTask->parseResultBuffer()) {
            // The reply is read into a new club, which replaces the row's club only once it has
            // been filled.
            paSharedClubPtr fetched(new CClub(CClub::NO_ID));
            // A reply that cannot be read leaves the row without a club.
            if (teamTask->fillClub(fetched.get(), true, &clubCensorRan, &clubCensorPassed))
                club = std::move(fetched);
        }
        // Dropping the task after a failure as well leaves neither club nor task, so the next
        // requestDetails asks for the team again.
        teamTask.reset();
    }
    // The result speaks for the captain alone; a club that arrived in this call is not reported.
    return captain.takeDownload(&playerCensorRan, &playerCensorPassed);
}

void CSharingTeamMenuItem::requestDetails(paSharingCall& call)
{
    // While the club is missing, at most one team request is open, and none is sent without a
    // requests object. The return keeps the captain lookup below from touching a null club. A club
    // with no lineup and an empty roster asks for no captain.
    if (!club) {
        if (!teamTask && call.requests)
            teamTask.reset(call.requests->getTeam(call.token, call.session, teamId));
        return;
    }
    // The first lineup's captain, else the first on the roster.
    if (const CClubLineup* lineup = club->getLineupByOrder(0))
        captain.request(call, lineup->captainId);
    else if (club->playerCount() > 0)
        captain.request(call, club->getPlayerIdAt(0));
}

void CSharingTeamMenuItem::runRecordChecks(paSharingCall& call)
{
    // The club pointer is still null before the download arrives and is passed on that way. The
    // member function named last is the club's own way to report its result.
    checkSharedRecord(call, club.get(), clubCheck, clubCensorRan, clubCensorPassed, teamCensorTasks,
                      &CSharingRequests::updateTeamCensoring);
    captain.runCheck(call, playerCensorRan, playerCensorPassed);
}

paString CSharingTeamMenuItem::getTeamName() const
{
    // One character is kept here, not four as for players, because a team name has no leading
    // initial: "Rovers" becomes "R-" plus the localised word.
    return nameChecked && nameAccepted ? teamName : censoredName(1, "Censored");
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSharingTeamMenuItemClassInfo;

namespace {

int32_t itemTeamOnDisc(const CSharingTeamMenuItem& item) { return item.teamOnDiscId; }
void setItemTeamOnDisc(CSharingTeamMenuItem& item, paLuaRange<0, 65535, "a club id from 0 to 65535"> id)
{
    // The range type bounds the value, so the cast cannot wrap; 65535 marks the row as having no
    // local copy.
    item.teamOnDiscId = uint16_t(id.value);
}

CClub* itemClub(const CSharingTeamMenuItem& item) { return item.club.get(); }
void setItemClub(CSharingTeamMenuItem& item, paLuaOptional<CClub*> club)
{
    setSharedClub(item.club, club.present ? club.value : nullptr);
}
CPlayer* itemCaptain(const CSharingTeamMenuItem& item) { return item.captain.player.get(); }
void setItemCaptain(CSharingTeamMenuItem& item, paLuaOptional<CPlayer*> player)
{
    item.captain.setPlayer(player.present ? player.value : nullptr);
}

} // namespace

void luaRegisterCSharingTeamMenuItem(paLuaTableScope& scope)
{
    using I = CSharingTeamMenuItem;
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
    luaRunClassRegistration(scope, g_CClubRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    // The captain appears in Lua as "player". Unlike the player row, this one binds neither a
    // dispose method nor the censor bytes.
    luaBeginClass<I>(scope, "CSharingTeamMenuItem")
        .method("getTeamIsLinked", &I::getTeamIsLinked)
        .method("getTeamName", &I::getTeamName)
        .readOnlyField("indexInList", &I::indexInList)
        .field("teamId", &I::teamId)
        .field("submittedByUserId", &I::submittedByUserId)
        .field("originalAuthorId", &I::originalAuthorId)
        .field("submittedByUserName", &I::submittedByUserName)
        .field("originalAuthorName", &I::originalAuthorName)
        .field("submittedByUserNetworkId", &I::submittedByUserNetworkId)
        .field("originalAuthorNetworkId", &I::originalAuthorNetworkId)
        .field("ratingAverage", &I::ratingAverage)
        .field("ratingByUser", &I::ratingByUser)
        .property("teamOnDiscId", &itemTeamOnDisc, &setItemTeamOnDisc)
        .property("club", &itemClub, &setItemClub)
        .property("player", &itemCaptain, &setItemCaptain);
}
