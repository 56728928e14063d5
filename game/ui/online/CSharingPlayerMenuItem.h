#pragma once
// One row of the shared-players list: the common entry (place in the full
// list or the batch, uploader and author, ratings, name check) with the
// player's service id, its local copy's id, its name and age, and once
// fetched the player itself with the check of its texts. Made and owned by
// the list.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/ui/online/detail/paSharingDownloads.h"
#include "game/ui/online/detail/paSharingListEntry.h"

class CPlayerManager;
struct CSharingPlayerListing;

class CSharingPlayerMenuItem : public paSharingListEntry {
public:
    // The name a player keeps until the user names it.
    static constexpr const char* kDefaultPlayerName = "Z. ZZ-PLAYER";

    CSharingPlayerMenuItem();
    ~CSharingPlayerMenuItem() override;

    const paString& listedName() const override { return playerName; }
    int32_t sharedId() const override { return playerId; }
    // A fetched player also learns whose it is and its service id.
    bool takeDownloads() override;
    void requestDetails(paSharingCall& call) override { record.request(call, playerId); }
    bool holdsOrFetchesRecord() const override { return record.heldOrComing(); }

    void setListing(const CSharingPlayerListing& listing);
    // Whether the manager holds a valid player of the local copy's id.
    bool getPlayerIsLinked(const CPlayerManager* manager) const;
    // The name once it passed its check; else its first four characters,
    // "-" and the localised "CensoredPlayerSurname".
    paString getPlayerName() const;
    // Ends the download and the checks and lets the player go.
    void dispose();

    int32_t playerId = 0;
    uint16_t playerOnDiscId = kNotOnDisc;
    paString playerName;
    int32_t playerAge = 21;
    uint8_t censorHasBeenRun = 1, censorWasSuccessful = 1;
    // The fetched player (record.player), its check and its reports.
    paSharedPlayerRecord record;

protected:
    void runRecordChecks(paSharingCall& call) override { record.runCheck(call, censorHasBeenRun, censorWasSuccessful); }
};

PA_LUA_CLASS(CSharingPlayerMenuItem, g_CSharingPlayerMenuItemClassInfo);
// "CSharingPlayerMenuItem" (made by the list; the hub's sharing-player
// row): dispose, getPlayerIsLinked(playerManager), getPlayerName;
// properties indexInList (read), playerId, submittedByUserId,
// submittedByUserName, submittedByUserNetworkId, originalAuthorId,
// originalAuthorName, originalAuthorNetworkId, ratingAverage, ratingByUser,
// playerOnDiscId (65535 none), playerAge, player (the fetched player, nil
// until it arrives; set copies), censorHasBeenRun, censorWasSuccessful.
void luaRegisterCSharingPlayerMenuItem(paLuaTableScope& scope);
