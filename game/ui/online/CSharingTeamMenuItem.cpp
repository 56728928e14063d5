#include "game/ui/online/CSharingTeamMenuItem.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/online/CSharingTasks.h"

CSharingTeamMenuItem::CSharingTeamMenuItem() = default;

CSharingTeamMenuItem::~CSharingTeamMenuItem() { luaForgetObjectPointer(&g_CSharingTeamMenuItemClassInfo, this); }

void CSharingTeamMenuItem::setListing(const CSharingTeamListing& listing)
{
    paSharingListEntry::setListing(listing);
    teamId = listing.teamId;
    teamOnDiscId = listing.teamOnDiscId;
    teamName = listing.teamName;
    teamEra = listing.teamEra;
    clubCensorRan = listing.clubCensorRan;
    clubCensorPassed = listing.clubCensorPassed;
}

bool CSharingTeamMenuItem::getTeamIsLinked(const CClubManager* manager) const
{
    return teamOnDiscId != kNotOnDisc && manager && manager->isValid(int32_t(teamOnDiscId & 0xFF));
}

paString CSharingTeamMenuItem::getTeamName() const
{
    return nameChecked && nameAccepted ? teamName : censoredName(1, "Censored");
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSharingTeamMenuItemClassInfo;

namespace {

int32_t itemTeamOnDisc(const CSharingTeamMenuItem& item) { return item.teamOnDiscId; }
void setItemTeamOnDisc(CSharingTeamMenuItem& item, paLuaRange<0, 65535, "a club id from 0 to 65535"> id)
{
    item.teamOnDiscId = uint16_t(id.value);
}

} // namespace

void luaRegisterCSharingTeamMenuItem(paLuaTableScope& scope)
{
    using I = CSharingTeamMenuItem;
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_CClubManagerRegistration);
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
        .property("teamOnDiscId", &itemTeamOnDisc, &setItemTeamOnDisc);
}
