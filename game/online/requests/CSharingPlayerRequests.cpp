/*
 * Builds the arguments of each player request, sends them from the task's constructor, and reads
 * the reply back into players, listing entries and Lua values. A constructor here fills a
 * PlayerArguments list and passes it to send with the call's name, so the readers are of use only
 * once the reply is in. The get-info readers work on the tree that parseResultBuffer keeps, while
 * the list readers parse the reply text anew on each call. Players go out through addPlayerPayload
 * and come back through fillPlayerFromSharingItem. The Lua half checks a script's arguments before
 * it constructs a task in the storage given to it.
 */
#include "game/online/requests/CSharingPlayerRequests.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedString.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/players/CPlayer.h"
#include "game/metagame/records/paJsonReaders.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/http/paSharingEncoding.h"
#include "game/online/requests/paSharingItems.h"

#include <cJSON.h>

#include <tuple>

namespace {

// The argument list that every request in this file starts from: the shared leading arguments are
// added on construction, so they stand ahead of whatever a task adds itself.
struct PlayerArguments : CHTTPArgumentList {
    PlayerArguments() { addSharingLeadingArguments(this); }
};

// Adds the fields that describe a player, then his whole record as binary data. Add, update and
// the developers' update share it, so a field added here goes out with all three.
void addPlayerPayload(CHTTPArgumentList* list, const CPlayer& player)
{
    paFixedString260 shortName;
    player.getShortName(&shortName);
    list->addString("name", shortName.c_str());
    list->addInt("player_age", player.identity.age);
    // The country travels one higher than the nationality's own value: nationality 0 is sent as 1.
    // That keeps 0 free, which the list search takes as no country filter.
    list->addInt("player_country", int32_t(player.identity.nationality) + 1);
    list->addInt("umpire", player.testFlag(CPlayer::kCanBeUsedAsUmpire) ? 1 : 0);
    // A player who was not shipped on the disc sends no disc_id at all, rather than a marker
    // value.
    if (player.onDiscId != CPlayer::NOT_SHIPPED_ON_DISC)
        list->addInt("disc_id", sharingDiscIdArgument(player.onDiscId));
    // New data starts out unchecked, on an update as on a first upload: both marks go out false.
    // CSharingPlayerUpdateCensoring sends the same two keys with the outcome of a check.
    list->addBool("cen_ran", false);
    list->addBool("cen_suc", false);
    // Saving marks the appearance current: done on a copy, the caller's
    // player stays as it is.
    CPlayer copy = player;
    // saveToBuffer hands over the buffer, and the unique_ptr frees it when this function returns,
    // which is before the caller sends the list.
    const std::unique_ptr<CDataBuffer> blob(copy.saveToBuffer());
    list->addBinary("data", blob->data, uint32_t(blob->size));
}

// Adds the two arguments that delete, fetch one, rate and report have in common. A null session is
// left out of the request instead of being sent empty.
void addSessionAndPlayer(CHTTPArgumentList* list, const char* session, int32_t playerId)
{
    if (session)
        list->addString("session", session);
    list->addInt("player", playerId);
}

// Copies a parsed item into the entry a list menu shows. Both the get-info and the list task end
// here, so their entries are filled alike.
void fillListingPlayer(const paSharingItemInfo& info, CSharingPlayerListing* out)
{
    out->playerId = info.id;
    out->submittedByUserId = info.user;
    out->submittedByUserName = info.userName;
    // Both network ids are reset to a default UserId, so an entry that is used again keeps none
    // from an earlier item.
    out->submittedByUserNetworkId = UserId();
    out->originalAuthorId = info.author;
    out->originalAuthorName = info.authorName;
    out->originalAuthorNetworkId = UserId();
    out->ratingAverage = info.ratingAverage;
    out->ratingByUser = info.ratingByUser;
    out->playerOnDiscId = info.onDiscId;
    out->playerName = info.name;
    out->playerAge = info.playerAge;
    out->censorHasBeenRun = info.censorRan;
    out->censorWasSuccessful = info.censorPassed;
    // One check stands behind both pairs of flags: the name counts as checked and accepted exactly
    // when the item's check ran and passed.
    out->nameChecked = info.censorRan;
    out->nameAccepted = info.censorPassed;
}

// Pushes one item's values for Lua and returns how many there are. The head reports its own count
// and three values follow; with the 14 values the header promises, the head makes 11. A value
// pushed here must also be added to the return.
int pushPlayerInfoPlayer(lua_State* L, const paSharingItemInfo& info)
{
    const int head = luaPushSharingItemHead(L, info, true);
    luaPushString(L, info.name);
    lua_pushboolean(L, info.censorRan);
    lua_pushboolean(L, info.censorPassed);
    return head + 3;
}

// Finds element n (0-based) of the reply's "items". The result points into the tree, so the caller
// must keep the tree alive while it uses the item.
const cJSON *listItemPlayer(const cJSON *tree, int32_t n) {
    return sharingArrayItem(cJSON_GetObjectItem(tree, "items"), n);
}

} // namespace

// Works on a copy of the player and assigns it back only at the end, so a record that is missing
// or does not load leaves the caller's player as he was. The flags are cleared first and stay 0 on
// that path.
bool fillPlayerFromSharingItem(const cJSON* item, CPlayer* player, bool censor, uint8_t* censorRan,
                               uint8_t* censorPassed)
{
    *censorRan = 0;
    *censorPassed = 0;
    const std::unique_ptr<CDataBuffer> blob = decodeSharingData(item);
    // The copy starts from the caller's player rather than from a blank one, so whatever the load
    // does not set keeps its present value.
    CPlayer read = *player;
    if (!blob || !read.loadFromBuffer(blob.get(), 0))
        return false;
    // The record is loaded before the item's fields are applied, because the sharing id and the
    // user-created mark must replace whatever the stored record held.
    paSharingItemInfo info;
    readSharingItem(item, "name", -1, &info);
    read.setFlag(CPlayer::kUserCreatedContent);
    read.sharing.sharingId = info.id;
    // The stored flags decide here, not the reported ones: stored ran 1 and passed 0 censors him,
    // while ran 0 leaves his text alone whatever passed says.
    if (censor && info.storedRan && !info.storedPassed)
        read.censor();
    // Set after the censoring, so the reply's verdict is the value that remains. A player who has
    // just been censored is still marked by the check he failed.
    read.setStringsValidForOnline(info.censorPassed);
    *player = read;
    *censorRan = info.censorRan;
    *censorPassed = info.censorPassed;
    return true;
}

// Session and author are sent without a test, so the caller must have both; only the team is
// optional.
CSharingPlayerAdd::CSharingPlayerAdd(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                     int32_t author, int32_t teamId, const CPlayer& player)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    list.addString("session", session);
    // 0 counts as a team id and is sent; -1 leaves the argument out.
    if (teamId >= 0)
        list.addInt("team", teamId);
    list.addInt("author", author);
    addPlayerPayload(&list, player);
    send("createPlayer", list);
}

// -1 doubles as the sign of failure, so a caller must test for it before using the id.
int32_t CSharingPlayerAdd::getPlayerId() const { return sharingBareInteger(replyText(), -1); }

// Sends the same payload as an upload, with the id of the player to replace. The whole record goes
// out each time, not just the fields that changed.
CSharingPlayerUpdate::CSharingPlayerUpdate(const CAuthToken* token, CHTTPRequestHandler* handler,
                                           const char* session, int32_t author, int32_t playerId,
                                           const CPlayer& player)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    list.addString("session", session);
    list.addInt("author", author);
    list.addInt("player", playerId);
    addPlayerPayload(&list, player);
    send("updatePlayer", list);
}

// The cast keeps the low 16 bits: a reply of 65537 reads as 1. Sequence numbers therefore wrap and
// should not be compared as if they only grew.
int32_t CSharingPlayerUpdate::getSequenceNumber() const { return uint16_t(sharingBareInteger(replyText(), 0)); }

// Sends neither session nor author, but the full payload, so the marks of the content check go
// back to false here too.
CSharingPlayerUpdate_DeveloperOnly::CSharingPlayerUpdate_DeveloperOnly(const CAuthToken* token,
                                                                       CHTTPRequestHandler* handler,
                                                                       int32_t playerId, const CPlayer& player)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    list.addInt("player", playerId);
    addPlayerPayload(&list, player);
    send("updatePlayerData", list);
}

CSharingPlayerDelete::CSharingPlayerDelete(const CAuthToken* token, CHTTPRequestHandler* handler,
                                           const char* session, int32_t playerId)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    addSessionAndPlayer(&list, session, playerId);
    send("deletePlayer", list);
}

CSharingPlayerGetOne::CSharingPlayerGetOne(const CAuthToken* token, CHTTPRequestHandler* handler,
                                           const char* session, int32_t playerId)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    addSessionAndPlayer(&list, session, playerId);
    send("getPlayer", list);
}

// Parses only when no tree is kept yet, so repeated calls share one parse. This is why it is not
// const, unlike its namesake in CSharingPlayerGetInfo, which relies on the caller having parsed.
bool CSharingPlayerGetOne::fillPlayerInfo(CPlayer* player, bool censor, uint8_t* censorRan, uint8_t* censorPassed)
{
    if (!parsed())
        parseResultBuffer();
    return fillPlayerFromSharingItem(parsed(), player, censor, censorRan, censorPassed);
}

// The ids go out as the one text the caller wrote, with no check of their form. fillPlayerInfo
// needs items that carry a record; getPlayerInfo reads only the fields beside it.
CSharingPlayerGetInfo::CSharingPlayerGetInfo(const CAuthToken* token, CHTTPRequestHandler* handler,
                                             const char* session, const char* players, bool includeData)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    if (session)
        list.addString("session", session);
    list.addBool("includedata", includeData);
    list.addString("player", players);
    send("getPlayerInfo", list);
}

// Counts the elements of the reply itself: here the top level is the array, whereas the list reply
// keeps its array under "items".
int32_t CSharingPlayerGetInfo::getNumberGotten() const { return sharingArraySize(parsed()); }

// False when there is no element n, and out is then left as it was.
bool CSharingPlayerGetInfo::getPlayerInfo(int32_t n, paSharingItemInfo* out) const
{
    const cJSON* item = sharingArrayItem(parsed(), n);
    if (!item)
        return false;
    // In this reply the player's name stands under "name"; the list reply uses "player_name". The
    // two readers must not swap keys.
    readSharingItem(item, "name", -1, out);
    return true;
}

void CSharingPlayerGetInfo::fillItem(int32_t n, CSharingPlayerListing* out) const
{
    paSharingItemInfo info;
    readSharingItem(sharingArrayItem(parsed(), n), "name", -1, &info);
    fillListingPlayer(info, out);
}

// n is 0-based. Failure leaves the player alone and clears both flags, as
// fillPlayerFromSharingItem does it.
bool CSharingPlayerGetInfo::fillPlayerInfo(CPlayer* player, int32_t n, bool censor, uint8_t* censorRan,
                                           uint8_t* censorPassed) const
{
    return fillPlayerFromSharingItem(sharingArrayItem(parsed(), n), player, censor, censorRan, censorPassed);
}

// Sends only the filters that are set. Each criterion has its own value for "not set" (-1, empty
// text, 0 or 255), and a filter at that value is left out rather than sent.
CSharingPlayerGetList::CSharingPlayerGetList(const CAuthToken* token, CHTTPRequestHandler* handler,
                                             const char* session, int32_t start, int32_t limit,
                                             const CSharingSearchCriteria& criteria)
    : CSharingListTask(token, handler)
{
    PlayerArguments list;
    if (session)
        list.addString("session", session);
    if (criteria.userId != -1)
        list.addInt("user", criteria.userId);
    // The array's own size goes with it, so the read keeps to the field and follows a change of
    // its length.
    const paString userName = readFixedText(criteria.userNameContains, int32_t(sizeof criteria.userNameContains));
    if (userName.length() > 0)
        list.addString("user_name", userName.c_str());
    const paString playerName = readFixedText(criteria.playerNameContains, int32_t(sizeof criteria.playerNameContains));
    if (playerName.length() > 0)
        list.addString("search", playerName.c_str());
    // 0 stands for any age, so a search cannot ask for age 0.
    if (criteria.playerAge != 0)
        list.addInt("player_age", criteria.playerAge);
    // The criterion is sent as it stands, without the +1 that addPlayerPayload applies: it must
    // already be in the service's numbering, where the first nationality is 1.
    if (criteria.playerCountry != 0)
        list.addInt("player_country", criteria.playerCountry);
    // 255 means either kind. 0 is a real filter and is sent, matching the 0 or 1 that
    // addPlayerPayload uploads.
    if (criteria.playerCanBeUsedAsUmpire != 255)
        list.addInt("umpire", criteria.playerCanBeUsedAsUmpire);
    addSharingCriteriaTail(&list, criteria, criteria.playerOnDiscId);
    list.addInt("start", start);
    list.addInt("limit", limit);
    addSharingSort(&list, criteria);
    send("listPlayers", list);
}

int32_t CSharingPlayerGetList::getTotalNumberMatchingCriteria() const
{
    // The temporary tree lives until the end of the full expression, long enough for jsonGetInt to
    // read from it. Splitting this line would need a named tree.
    return jsonGetInt(parseSharingReply(replyText()).get(), "total", 0);
}

int32_t CSharingPlayerGetList::getNumberGotten() const
{
    // Counts what this page brought, which can be less than the total that matches the criteria.
    const paJsonTree tree = parseSharingReply(replyText());
    return sharingArraySize(cJSON_GetObjectItem(tree.get(), "items"));
}

bool CSharingPlayerGetList::getPlayerInfo(int32_t n, paSharingItemInfo* out) const
{
    // The tree owns the item found below, so it has to stay in scope until readSharingItem is
    // done. Every call parses the whole reply again; a loop over a page pays for that with each
    // element.
    const paJsonTree tree = parseSharingReply(replyText());
    const cJSON* item = listItemPlayer(tree.get(), n);
    if (!item)
        return false;
    readSharingItem(item, "player_name", -1, out);
    return true;
}

void CSharingPlayerGetList::fillItem(int32_t n, CSharingPlayerListing* out) const
{
    const paJsonTree tree = parseSharingReply(replyText());
    paSharingItemInfo info;
    readSharingItem(listItemPlayer(tree.get(), n), "player_name", -1, &info);
    fillListingPlayer(info, out);
}

CSharingPlayerRate::CSharingPlayerRate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                       int32_t playerId, int32_t rating)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    addSessionAndPlayer(&list, session, playerId);
    addSharingRating(&list, rating);
    send("ratePlayer", list);
}

CSharingPlayerReport::CSharingPlayerReport(const CAuthToken* token, CHTTPRequestHandler* handler,
                                           const char* session, int32_t playerId, const char* reason)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    addSessionAndPlayer(&list, session, playerId);
    list.addString("reason", reason);
    send("reportPlayer", list);
}

// Sends the outcome as given and does not tie the two flags together: passed without ran goes out
// just so.
CSharingPlayerUpdateCensoring::CSharingPlayerUpdateCensoring(const CAuthToken* token, CHTTPRequestHandler* handler,
                                                             int32_t playerId, bool censorRan, bool censorPassed)
    : CSharingTask(token, handler)
{
    PlayerArguments list;
    list.addInt("player", playerId);
    list.addBool("cen_ran", censorRan);
    list.addBool("cen_suc", censorPassed);
    send("updatePlayerCensoring", list);
}

int CSharingPlayerGetInfo::luaGetPlayerInfo(lua_State* L)
{
    paSharingItemInfo info;
    // Argument 1 is the task itself, so the index is argument 2. It is checked against the count
    // before the item is read, which is why the result of getPlayerInfo is not looked at.
    getPlayerInfo(luaCheckSharingItemIndex(L, 2, getNumberGotten()), &info);
    return pushPlayerInfoPlayer(L, info);
}

int CSharingPlayerGetList::luaGetPlayerInfo(lua_State* L)
{
    paSharingItemInfo info;
    // The count and the item each parse the reply, so one call from Lua parses it twice.
    getPlayerInfo(luaCheckSharingItemIndex(L, 2, getNumberGotten()), &info);
    return pushPlayerInfoPlayer(L, info);
}

// ---- Lua ----------------------------------------------------------------------

namespace {

// The last step of every Lua constructor here: reads the token and handler, builds the task in
// place and marks the instance as owning it. As the task sends its request on construction, all
// other arguments must have been checked by now.
template <class T, class... A>
void constructPlayerTask(lua_State* L, void* storage, const char* name, A... arguments)
{
    // Taken before anything else touches the stack: the top is the instance now, and may not be
    // after the next call.
    const int instance = lua_gettop(L);
    const paSharingTaskArgs args = luaReadSharingTaskArgs(L, name);
    ::new (storage) T(args.token, args.handler, arguments...);
    // Marked only once the object exists, so an error raised earlier does not leave an instance
    // that claims to own raw storage.
    luaMarkInstanceOwned(L, instance);
}

// Returns the object behind a Lua argument as a reference. luaL_error does not return, so the
// dereference is reached only with an object in hand.
template <class T>
T& checkObjectPlayer(lua_State* L, int index, const char* className, const char* what)
{
    T* object = luaCheckArgument<T*>(L, index);
    if (!object)
        luaL_error(L, "%s: argument %d must be %s", className, index, what);
    return *object;
}

// The task's own arguments begin at stack index 4, since the token and handler stand at 2 and 3.
// The other constructors below count the same way.
void constructAddPlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingPlayerAdd";
    const char* session = luaL_checkstring(L, 4);
    const int32_t author = luaCheckSharingInt(L, 5, "the author");
    int32_t team = -1;
    if (!lua_isnoneornil(L, 6)) {
        team = luaCheckSharingInt(L, 6, "the team id");
        // The C++ constructor would silently drop a team id of -5 and share the player alone, so a
        // script must say nil if it means that.
        if (team < 0)
            luaL_error(L, "%s: the team id %d is negative (nil: no team)", name, int(team));
    }
    const CPlayer& player = checkObjectPlayer<CPlayer>(L, 7, name, "the CPlayer");
    // constructPlayerTask takes its arguments by value. std::cref passes a reference through it,
    // which spares a copy of the whole player.
    constructPlayerTask<CSharingPlayerAdd>(L, storage, name, session, author, team, std::cref(player));
}

void constructUpdatePlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingPlayerUpdate";
    const char* session = luaL_checkstring(L, 4);
    const int32_t author = luaCheckSharingInt(L, 5, "the author");
    const int32_t id = luaCheckSharingInt(L, 6, "the player id");
    const CPlayer& player = checkObjectPlayer<CPlayer>(L, 7, name, "the CPlayer");
    constructPlayerTask<CSharingPlayerUpdate>(L, storage, name, session, author, id, std::cref(player));
}

void constructDeveloperUpdatePlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingPlayerUpdate_DeveloperOnly";
    const int32_t id = luaCheckSharingInt(L, 4, "the player id");
    const CPlayer& player = checkObjectPlayer<CPlayer>(L, 5, name, "the CPlayer");
    constructPlayerTask<CSharingPlayerUpdate_DeveloperOnly>(L, storage, name, id, std::cref(player));
}

void constructDeletePlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    // The id is checked while the call's arguments are evaluated, so a bad one raises its error
    // before the task is built and sent.
    constructPlayerTask<CSharingPlayerDelete>(L, storage, "CSharingPlayerDelete", session,
                                              luaCheckSharingInt(L, 5, "the player id"));
}

void constructGetOnePlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    // The session is optional for the three fetching tasks; the calls that change, rate or report
    // a player through a session insist on a string.
    const char* session = luaOptSharingString(L, 4);
    constructPlayerTask<CSharingPlayerGetOne>(L, storage, "CSharingPlayerGetOne", session,
                                              luaCheckSharingInt(L, 5, "the player id"));
}

void constructGetInfoPlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaOptSharingString(L, 4);
    const char* players = luaL_checkstring(L, 5);
    // Lua's idea of truth applies: nil, false or a missing argument gives false, but the number 0
    // gives true.
    const bool includeData = lua_toboolean(L, 6) != 0;
    constructPlayerTask<CSharingPlayerGetInfo>(L, storage, "CSharingPlayerGetInfo", session, players, includeData);
}

void constructGetListPlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingPlayerGetList";
    const char* session = luaOptSharingString(L, 4);
    const int32_t start = luaCheckSharingInt(L, 5, "the start");
    const int32_t limit = luaCheckSharingInt(L, 6, "the limit");
    const CSharingSearchCriteria& criteria = checkObjectPlayer<CSharingSearchCriteria>(L, 7, name, "the criteria");
    // A sortBy without a key is refused here, with its number in the message, before any request
    // goes out.
    if (!sharingSortKey(criteria.sortBy))
        luaL_error(L, "%s: the criteria's sortBy %d is not a SharingSortBy", name, int(criteria.sortBy));
    constructPlayerTask<CSharingPlayerGetList>(L, storage, name, session, start, limit, std::cref(criteria));
}

void constructRatePlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    const int32_t id = luaCheckSharingInt(L, 5, "the player id");
    constructPlayerTask<CSharingPlayerRate>(L, storage, "CSharingPlayerRate", session, id,
                                            luaCheckSharingInt(L, 6, "the rating"));
}

void constructReportPlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    const int32_t id = luaCheckSharingInt(L, 5, "the player id");
    constructPlayerTask<CSharingPlayerReport>(L, storage, "CSharingPlayerReport", session, id,
                                              luaL_checkstring(L, 6));
}

void constructUpdateCensoringPlayer(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int32_t id = luaCheckSharingInt(L, 4, "the player id");
    // Scripts must pass real booleans: a 0 meant as "did not run" would count as true and be
    // recorded so.
    const bool ran = lua_toboolean(L, 5) != 0;
    const bool passed = lua_toboolean(L, 6) != 0;
    constructPlayerTask<CSharingPlayerUpdateCensoring>(L, storage, "CSharingPlayerUpdateCensoring", id, ran, passed);
}

// fillPlayerInfo (player) -> his sharing id, the check ran, the check passed.
std::tuple<int32_t, bool, bool> fillFetchedPlayer(CSharingPlayerGetOne& task, lua_State* L, CPlayer* player)
{
    // nil can arrive as a null pointer, so it is refused before the task writes through it.
    if (!player)
        luaL_error(L, "fillPlayerInfo: argument 1 must be a CPlayer");
    uint8_t ran = 0, passed = 0;
    // Lua always asks for censoring. When nothing could be read the player is untouched, so the
    // script receives the sharing id he already had, with both flags false.
    task.fillPlayerInfo(player, true, &ran, &passed);
    return {player->sharing.sharingId, ran != 0, passed != 0};
}

// Free functions that the registration below binds as methods. getNumberGotten and
// getTotalNumberMatchingCriteria are virtual, so a derived task answers with its own version.
int32_t playerIdOf(const CSharingPlayerAdd& task) { return task.getPlayerId(); }
int32_t addSequenceOfPlayer(const CSharingPlayerAdd& task) { return task.getSequenceNumber(); }
int32_t updateSequenceOfPlayer(const CSharingPlayerUpdate& task) { return task.getSequenceNumber(); }
int32_t infoGottenOf(const CSharingPlayerGetInfo& task) { return task.getNumberGotten(); }
int32_t listTotalOf(const CSharingPlayerGetList& task) { return task.getTotalNumberMatchingCriteria(); }
int32_t listGottenOf(const CSharingPlayerGetList& task) { return task.getNumberGotten(); }
// Fills a player from one item of the batch, counted from 1 as Lua does: index 1 reads element 0,
// and with 3 items index 4 is an error.
void fillPlayerAt(CSharingPlayerGetInfo& task, lua_State* L, CPlayer& player, paLuaInteger at)
{
    const lua_Integer index = at.value;
    // The range is tested on the full lua_Integer, ahead of the cast to int32_t: with 64 bits,
    // 4294967297 would otherwise be cut down to 1 and pass.
    if (index < 1 || index > task.getNumberGotten())
        luaL_error(L, "fillPlayerInfo: item %s is outside the %d items of the reply", lua_tostring(L, 3),
                   int(task.getNumberGotten()));
    // These need no starting value, as fillPlayerFromSharingItem writes both before it does
    // anything else. Their outcome is not passed on to the script.
    uint8_t ran, passed;
    task.fillPlayerInfo(&player, int32_t(index - 1), true, &ran, &passed);
}

} // namespace

// The class infos that the header's PA_LUA_CLASS lines refer to, defined once here for all ten
// classes.
paLuaClassInfo g_CSharingPlayerAddClassInfo;
paLuaClassInfo g_CSharingPlayerUpdateClassInfo;
paLuaClassInfo g_CSharingPlayerUpdate_DeveloperOnlyClassInfo;
paLuaClassInfo g_CSharingPlayerDeleteClassInfo;
paLuaClassInfo g_CSharingPlayerGetOneClassInfo;
paLuaClassInfo g_CSharingPlayerGetInfoClassInfo;
paLuaClassInfo g_CSharingPlayerGetListClassInfo;
paLuaClassInfo g_CSharingPlayerRateClassInfo;
paLuaClassInfo g_CSharingPlayerReportClassInfo;
paLuaClassInfo g_CSharingPlayerUpdateCensoringClassInfo;
// Only the game's classes are tied to this registration. The developers' class has a function of
// its own that must be called explicitly.
PA_LUA_REGISTRATION(luaRegisterCSharingPlayerRequests, g_CSharingPlayerRequestsRegistration);

void luaRegisterCSharingPlayerRequests(paLuaTableScope& scope)
{
    // The base comes first, because every class below names CSharingTask as its base.
    luaRunClassRegistration(scope, g_CSharingTaskRegistration);
    // The number beside a constructor counts the script's arguments: token, handler, session,
    // author, team and player make 6, read at stack indexes 2 to 7. It must change along with the
    // constructor function.
    luaBeginClass<CSharingPlayerAdd, CSharingTask>(scope, "CSharingPlayerAdd")
        .ownedConstructor(constructAddPlayer, 6)
        .method("getPlayerId", &playerIdOf)
        .method("getSequenceNumber", &addSequenceOfPlayer);
    luaBeginClass<CSharingPlayerUpdate, CSharingTask>(scope, "CSharingPlayerUpdate")
        .ownedConstructor(constructUpdatePlayer, 6)
        .method("getSequenceNumber", &updateSequenceOfPlayer);
    luaBeginClass<CSharingPlayerDelete, CSharingTask>(scope, "CSharingPlayerDelete")
        .ownedConstructor(constructDeletePlayer, 4);
    luaBeginClass<CSharingPlayerGetOne, CSharingTask>(scope, "CSharingPlayerGetOne")
        .ownedConstructor(constructGetOnePlayer, 4)
        .method("fillPlayerInfo", &fillFetchedPlayer);
    // A raw method works on the Lua stack itself and returns its count of values; the others have
    // their arguments and results converted by the binding.
    luaBeginClass<CSharingPlayerGetInfo, CSharingTask>(scope, "CSharingPlayerGetInfo")
        .ownedConstructor(constructGetInfoPlayer, 5)
        .method("getNumberGotten", &infoGottenOf)
        .rawMethod("getPlayerInfo", &CSharingPlayerGetInfo::luaGetPlayerInfo) // the item head the team list shares
        .method("fillPlayerInfo", &fillPlayerAt);
    // Lua is given CSharingTask as the base, although the C++ base is CSharingListTask, so the two
    // counts are bound here on the class itself.
    luaBeginClass<CSharingPlayerGetList, CSharingTask>(scope, "CSharingPlayerGetList")
        .ownedConstructor(constructGetListPlayer, 6)
        .method("getTotalNumberMatchingCriteria", &listTotalOf)
        .method("getNumberGotten", &listGottenOf)
        .rawMethod("getPlayerInfo", &CSharingPlayerGetList::luaGetPlayerInfo); // the item head the team list shares
    luaBeginClass<CSharingPlayerRate, CSharingTask>(scope, "CSharingPlayerRate")
        .ownedConstructor(constructRatePlayer, 5);
    luaBeginClass<CSharingPlayerReport, CSharingTask>(scope, "CSharingPlayerReport")
        .ownedConstructor(constructReportPlayer, 5);
    luaBeginClass<CSharingPlayerUpdateCensoring, CSharingTask>(scope, "CSharingPlayerUpdateCensoring")
        .ownedConstructor(constructUpdateCensoringPlayer, 5);
}

void luaRegisterCSharingPlayerDeveloperRequests(paLuaTableScope& scope)
{
    // Asks for the base's registration as well, so it does not rely on the game's classes having
    // been registered first.
    luaRunClassRegistration(scope, g_CSharingTaskRegistration);
    luaBeginClass<CSharingPlayerUpdate_DeveloperOnly, CSharingTask>(scope, "CSharingPlayerUpdate_DeveloperOnly")
        .ownedConstructor(constructDeveloperUpdatePlayer, 4);
}
