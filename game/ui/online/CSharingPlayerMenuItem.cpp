/*
 * Fills one player row from a listing, tells whether a local copy exists, and later takes over the
 * fetched player. setListing comes first, since takeDownloads stamps the player with ids the
 * listing supplied. The two censor bytes start from the listing, are handed to takeDownload for
 * updating and then feed the record's check. Lua scripts reach the same row through the
 * registration at the end.
 */
#include "game/ui/online/CSharingPlayerMenuItem.h"

#include "engine/luabind/paLuaBind.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/online/sharing/CSharingTasks.h"
#include "game/online/CStringVerification.h"

CSharingPlayerMenuItem::CSharingPlayerMenuItem() = default;

CSharingPlayerMenuItem::~CSharingPlayerMenuItem()
{
    luaForgetObjectPointer(&g_CSharingPlayerMenuItemClassInfo, this);
}

void CSharingPlayerMenuItem::setListing(const CSharingPlayerListing& listing)
{
    // The base class name is needed here: a plain setListing call would find this method again and
    // recurse without end.
    paSharingListEntry::setListing(listing);
    playerId = listing.playerId;
    playerOnDiscId = listing.playerOnDiscId;
    playerName = listing.playerName;
    playerAge = listing.playerAge;
    censorHasBeenRun = listing.censorHasBeenRun;
    censorWasSuccessful = listing.censorWasSuccessful;
}

bool CSharingPlayerMenuItem::getPlayerIsLinked(const CPlayerManager* manager) const
{
    // The "no local copy" value is ruled out first, so 65535 never reaches isValid as if it were
    // an id. A null manager gives false.
    return playerOnDiscId != kNotOnDisc && manager && manager->isValid(int32_t(playerOnDiscId));
}

paString CSharingPlayerMenuItem::getPlayerName() const
{
    // Both flags must be set, so a name still waiting for its check is cut just like a failed one.
    // "A. Smith" becomes "A. S-" plus the localised word: four characters keep the initial and one
    // letter of the surname.
    return nameChecked && nameAccepted ? playerName : censoredName(4, "CensoredPlayerSurname");
}

bool CSharingPlayerMenuItem::takeDownloads()
{
    // True has to mean that record.player is set, because the lines below dereference it at once.
    if (!record.takeDownload(&censorHasBeenRun, &censorWasSuccessful))
        return false;
    record.player->sharing.originalAuthor = originalAuthorId;
    record.player->sharing.currentAuthor = submittedByUserId;
    record.player->sharing.sharingId = playerId;
    return true;
}

void CSharingPlayerMenuItem::dispose()
{
    // Only the name check and the record go; the ids, the name and the censor bytes keep their
    // values.
    nameCheck.reset();
    record.clear();
}

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CSharingPlayerMenuItemClassInfo;

namespace {

int32_t itemPlayerOnDisc(const CSharingPlayerMenuItem& item) { return item.playerOnDiscId; }
void setItemPlayerOnDisc(CSharingPlayerMenuItem& item, paLuaRange<0, 65535, "a player id from 0 to 65535"> id)
{
    // The range type limits the value to 0 to 65535, so the cast loses nothing; 65535 itself is
    // accepted and unlinks the row.
    item.playerOnDiscId = uint16_t(id.value);
}

CPlayer* itemPlayer(const CSharingPlayerMenuItem& item) { return item.record.player.get(); }
void setItemPlayer(CSharingPlayerMenuItem& item, paLuaOptional<CPlayer*> player)
{
    // A nil from Lua arrives as "not present" and is passed on as null.
    item.record.setPlayer(player.present ? player.value : nullptr);
}

} // namespace

void luaRegisterCSharingPlayerMenuItem(paLuaTableScope& scope)
{
    using I = CSharingPlayerMenuItem;
    // Classes used by the members below are registered first: the author ids, the manager argument
    // and the player property depend on them.
    luaRunClassRegistration(scope, g_UserIdRegistration);
    luaRunClassRegistration(scope, g_CPlayerManagerRegistration);
    luaRunClassRegistration(scope, g_CPlayerRegistration);
    luaBeginClass<I>(scope, "CSharingPlayerMenuItem")
        .method("dispose", &I::dispose)
        .method("getPlayerIsLinked", &I::getPlayerIsLinked)
        .method("getPlayerName", &I::getPlayerName)
        .readOnlyField("indexInList", &I::indexInList)
        .field("playerId", &I::playerId)
        .field("submittedByUserId", &I::submittedByUserId)
        .field("submittedByUserName", &I::submittedByUserName)
        .field("submittedByUserNetworkId", &I::submittedByUserNetworkId)
        .field("originalAuthorId", &I::originalAuthorId)
        .field("originalAuthorName", &I::originalAuthorName)
        .field("originalAuthorNetworkId", &I::originalAuthorNetworkId)
        .field("ratingAverage", &I::ratingAverage)
        .field("ratingByUser", &I::ratingByUser)
        .property("playerOnDiscId", &itemPlayerOnDisc, &setItemPlayerOnDisc)
        .field("playerAge", &I::playerAge)
        .property("player", &itemPlayer, &setItemPlayer)
        .byteFlag<&I::censorHasBeenRun>("censorHasBeenRun")
        .byteFlag<&I::censorWasSuccessful>("censorWasSuccessful");
}
