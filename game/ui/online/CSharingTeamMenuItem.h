#pragma once
// One row of the shared-teams list: the common entry (place in the full
// list, uploader and author, ratings, name check) with the team's service
// id, its local copy's club id, its name and era, and once fetched the team
// itself and its captain, each with the check of its texts. Made and owned
// by the list.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/online/detail/paSharingDownloads.h"
#include "game/ui/online/detail/paSharingListEntry.h"

class CClubManager;
struct CSharingTeamListing;

class CSharingTeamMenuItem : public paSharingListEntry {
public:
    CSharingTeamMenuItem();
    ~CSharingTeamMenuItem() override;

    const paString& listedName() const override { return teamName; }
    int32_t sharedId() const override { return teamId; }
    bool takeDownloads() override;
    // The team first; once it is held, its captain.
    void requestDetails(paSharingCall& call) override;
    bool holdsOrFetchesRecord() const override { return club || teamTask; }

    void setListing(const CSharingTeamListing& listing);
    // Whether the manager holds a valid club of the local copy's id.
    bool getTeamIsLinked(const CClubManager* manager) const;
    // The name once it passed its check; else its first character, "-" and
    // the localised "Censored".
    paString getTeamName() const;

    int32_t teamId = 0;
    uint16_t teamOnDiscId = kNotOnDisc;
    paString teamName;
    int32_t teamEra = -1; // negative: none given
    uint8_t clubCensorRan = 1, clubCensorPassed = 1;
    paSharedClubPtr club;
    std::unique_ptr<CStringVerification> clubCheck;
    paSharingTaskPtr<CSharingTeamGetOne> teamTask;
    paSharingTaskList teamCensorTasks;
    paSharedPlayerRecord captain;
    uint8_t playerCensorRan = 1, playerCensorPassed = 1;

protected:
    void runRecordChecks(paSharingCall& call) override;
};

PA_LUA_CLASS(CSharingTeamMenuItem, g_CSharingTeamMenuItemClassInfo);
// "CSharingTeamMenuItem" (made by the list; the hub's sharing-team row):
// getTeamIsLinked(clubManager), getTeamName; properties indexInList (read),
// teamId, submittedByUserId, originalAuthorId, submittedByUserName,
// originalAuthorName, submittedByUserNetworkId, originalAuthorNetworkId,
// ratingAverage, ratingByUser, teamOnDiscId (65535 none), club and player
// (the fetched team and captain, nil until they arrive; set copies).
void luaRegisterCSharingTeamMenuItem(paLuaTableScope& scope);
