#include "game/ui/online/CSharingTeamMenuItem.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/text/paUtf8.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/online/CSharingTasks.h"
#include "game/online/CStringVerification.h"

#include <string>

CSharingTeamMenuItem::CSharingTeamMenuItem() = default;

CSharingTeamMenuItem::~CSharingTeamMenuItem() { luaForgetObjectPointer(&g_CSharingTeamMenuItemClassInfo, this); }

void CSharingTeamMenuItem::setListing(const CSharingTeamListing& listing)
{
    teamId = listing.teamId;
    submittedByUserId = listing.submittedByUserId;
    submittedByUserName = listing.submittedByUserName;
    submittedByUserNetworkId = listing.submittedByUserNetworkId;
    originalAuthorId = listing.originalAuthorId;
    originalAuthorName = listing.originalAuthorName;
    originalAuthorNetworkId = listing.originalAuthorNetworkId;
    teamOnDiscId = listing.teamOnDiscId;
    teamName = listing.teamName;
    teamEra = listing.teamEra;
    nameChecked = listing.nameChecked;
    nameAccepted = listing.nameAccepted;
    clubCensorRan = listing.clubCensorRan;
    clubCensorPassed = listing.clubCensorPassed;
    ratingAverage = listing.ratingAverage;
    ratingByUser = listing.ratingByUser;
}

bool CSharingTeamMenuItem::getTeamIsLinked(const CClubManager* manager) const
{
    return teamOnDiscId != kNotOnDisc && manager && manager->isValid(int32_t(teamOnDiscId & 0xFF));
}

paString CSharingTeamMenuItem::getTeamName() const
{
    if (nameChecked && nameAccepted)
        return teamName;
    // The first character whole: a service's name may start with any code point.
    const char* text = teamName.c_str();
    const char* cursor = text;
    utf8NextCodePoint(&cursor);
    std::string shown(text, size_t(cursor - text));
    shown += "-";
    shown += Localise("Censored");
    return paString::fromChars(shown.data(), int32_t(shown.size()));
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
