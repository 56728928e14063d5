#pragma once
// One row of the shared-teams list: where the team stands in the service's
// full result list, who shared and first made it, its ratings, its local
// copy's club id, its name and era, and the check of its name for online
// use. Made and owned by the list.
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/transport/UserId.h"

#include <cstdint>
#include <memory>

class CClubManager;
class CStringVerification;
struct CSharingTeamListing;

class CSharingTeamMenuItem {
public:
    static constexpr uint16_t kNotOnDisc = 0xFFFF;

    CSharingTeamMenuItem();
    ~CSharingTeamMenuItem();
    CSharingTeamMenuItem(const CSharingTeamMenuItem&) = delete;
    CSharingTeamMenuItem& operator=(const CSharingTeamMenuItem&) = delete;

    void setListing(const CSharingTeamListing& listing);
    // Whether the manager holds a valid club of the local copy's id.
    bool getTeamIsLinked(const CClubManager* manager) const;
    // The name once it passed its check; else its first character, "-" and
    // the localised "Censored".
    paString getTeamName() const;

    int32_t indexInList = 0;
    int32_t teamId = 0;
    int32_t submittedByUserId = 0;
    paString submittedByUserName;
    UserId submittedByUserNetworkId;
    int32_t originalAuthorId = 0;
    paString originalAuthorName;
    UserId originalAuthorNetworkId;
    float ratingAverage = -1.0f; // stars; -1 none
    float ratingByUser = -1.0f;
    uint16_t teamOnDiscId = kNotOnDisc;
    paString teamName;
    int32_t teamEra = -1; // negative: none given
    std::unique_ptr<CStringVerification> nameCheck;
    uint8_t nameChecked = 0, nameAccepted = 0;
    uint8_t clubCensorRan = 1, clubCensorPassed = 1;
};

PA_LUA_CLASS(CSharingTeamMenuItem, g_CSharingTeamMenuItemClassInfo);
// "CSharingTeamMenuItem" (made by the list; the hub's sharing-team row): getTeamIsLinked(clubManager),
// getTeamName; properties indexInList (read), teamId, submittedByUserId,
// originalAuthorId, submittedByUserName, originalAuthorName,
// submittedByUserNetworkId, originalAuthorNetworkId, ratingAverage,
// ratingByUser, teamOnDiscId (65535 none).
void luaRegisterCSharingTeamMenuItem(paLuaTableScope& scope);
