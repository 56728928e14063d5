/*
 * Turns shared-team operations into HTTP requests and turns the replies into clubs, menu entries
 * and Lua values. A request constructor fills an argument list and passes it to send with the name
 * of the service call, and the reply is read later through the same object. Bare-number replies
 * are taken straight from the reply text, while fetched teams go through the JSON tree of the
 * task. The single fetch builds that tree on demand, but the list readers are const and need
 * parseResultBuffer to have run first. Both kinds of fetch fill a club through
 * fillClubFromSharingItem. The Lua part checks script arguments before it builds a task in the
 * storage Lua provides.
 */
#include "game/online/requests/CSharingTeamRequests.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/text/paFixedText.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/records/paJsonReaders.h"
#include "game/online/CSharingSearchCriteria.h"
#include "game/online/http/paSharingEncoding.h"
#include "game/online/requests/paSharingItems.h"

#include <cJSON.h>

namespace {

struct TeamArguments : CHTTPArgumentList {
    // Runs before a request constructor can add anything, so the leading arguments stay first in
    // the list.
    TeamArguments() { addSharingLeadingArguments(this); }
};

// Create and update share this, so a team is described to the service in the same way whichever
// call uploads it.
void addTeamPayload(CHTTPArgumentList* list, const CClub& club, const CClubPlayerLookup& players)
{
    list->addString("name", club.getName().c_str());
    list->addInt("team_era", club.era);
    // A club that was not shipped on disc sends no "disc_id" at all, rather than the marker value.
    if (club.onDiscId != CClub::NOT_SHIPPED_ON_DISC)
        list->addInt("disc_id", sharingDiscIdArgument(club.onDiscId));
    // An upload declares its content unchecked, on update as well as on create. The outcome of a
    // check goes separately through CSharingTeamUpdateCensoring, which uses the same two keys.
    list->addBool("cen_ran", false);
    list->addBool("cen_suc", false);
    // The blob is freed when this function returns, which is before the caller reaches send, so
    // addBinary must be done with the bytes by then.
    const std::unique_ptr<CDataBuffer> blob = CClub::createSharingBlob(club, players);
    list->addBinary("data", blob->data, uint32_t(blob->size));
}

// A null session leaves the key out instead of sending an empty one. The team id is sent in either
// case.
void addSessionAndTeam(CHTTPArgumentList* list, const char* session, int32_t teamId)
{
    if (session)
        list->addString("session", session);
    list->addInt("team", teamId);
}

} // namespace

// Both flags are cleared before anything can fail, so an early return reports false, false. The
// club is assigned only after the record has been read and the service's data laid over it.
bool fillClubFromSharingItem(const cJSON* item, CClub* club, bool censor, uint8_t* censorRan,
                             uint8_t* censorPassed)
{
    *censorRan = 0;
    *censorPassed = 0;
    const std::unique_ptr<CDataBuffer> blob = decodeSharingData(item);
    if (!blob)
        return false;
    // Read over a copy: a record that does not read whole leaves the club as
    // it was.
    CClub read = *club;
    if (!read.readFromSharingBlob(blob.get(), 0))
        return false;
    paSharingItemInfo info;
    // Only the ids, the sequence number and the check flags are taken from info. The name and era
    // of the club stay as they are after the record is read, so the era fallback given here does
    // not reach it.
    readSharingItem(item, "name", ClubEra_CurrentGeneration, &info);
    // These come after the record is read so that the ids the service reports replace whatever the
    // copy held before.
    read.sharing.sharingId = info.id;
    read.sharing.currentAuthor = info.user;
    read.sharing.originalAuthor = info.author;
    read.sharing.sequenceNumber = info.sequenceNumber;
    // The stored flags decide here, not the reported ones, because the reported pair is also set
    // when the service ran no check. With storedRan 1 and storedPassed 0 the club is censored if
    // the caller asked for it; with storedRan 0 it is left alone.
    if (censor && info.storedRan && !info.storedPassed)
        read.censor();
    // This happens for either value of censor, so the mark follows the reported flag even when the
    // caller chose to keep the text uncensored.
    read.setStringsValidForOnline(info.censorPassed);
    *club = read;
    *censorRan = info.censorRan;
    *censorPassed = info.censorPassed;
    return true;
}

// The author id stands where the other calls have a team id, since a new team gets its id only
// from the reply. The session is added without the null test of addSessionAndTeam, so callers must
// supply one.
CSharingTeamAdd::CSharingTeamAdd(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                 int32_t author, const CClub& club, const CClubPlayerLookup& players)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    list.addString("session", session);
    list.addInt("author", author);
    addTeamPayload(&list, club, players);
    send("createTeam", list);
}

// Reads the reply text directly, so no parse has to come first.
int32_t CSharingTeamAdd::getTeamId() const { return sharingBareInteger(replyText(), -1); }

// Differs from the upload of a new team in naming an existing one; the author is not sent again.
CSharingTeamUpdate::CSharingTeamUpdate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                       int32_t teamId, const CClub& club, const CClubPlayerLookup& players)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    addSessionAndTeam(&list, session, teamId);
    addTeamPayload(&list, club, players);
    send("updateTeam", list);
}

// The cast keeps the low 16 bits: a reply of 65535 stays 65535, while 65537 becomes 1.
int32_t CSharingTeamUpdate::getSequenceNumber() const { return uint16_t(sharingBareInteger(replyText(), 0)); }

CSharingTeamDelete::CSharingTeamDelete(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                       int32_t teamId)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    addSessionAndTeam(&list, session, teamId);
    send("deleteTeam", list);
}

CSharingTeamGetOne::CSharingTeamGetOne(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                       int32_t teamId)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    addSessionAndTeam(&list, session, teamId);
    send("getTeam", list);
}

// A tree that is already there is reused, so filling several clubs from one reply parses it once.
// If parsing yields no tree, the null goes on to fillClubFromSharingItem, which then has no record
// to decode.
bool CSharingTeamGetOne::fillClub(CClub* club, bool censor, uint8_t* censorRan, uint8_t* censorPassed)
{
    if (!parsed())
        parseResultBuffer();
    return fillClubFromSharingItem(parsed(), club, censor, censorRan, censorPassed);
}

// Criteria left at their neutral values add no argument, so an untouched field does not narrow the
// search. Paging, the data switch and the sort are added without such a test.
CSharingTeamGetList::CSharingTeamGetList(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                         int32_t start, int32_t limit, const CSharingSearchCriteria& criteria,
                                         bool includeData)
    : CSharingListTask(token, handler)
{
    TeamArguments list;
    if (session)
        list.addString("session", session);
    if (criteria.userId != -1)
        list.addInt("user", criteria.userId);
    // The name is a fixed-size array, so it is read with its size as the bound. Empty text means
    // no filter on the name.
    const paString userName = readFixedText(criteria.userNameContains, int32_t(sizeof criteria.userNameContains));
    if (userName.length() > 0)
        list.addString("user_name", userName.c_str());
    const paString teamName = readFixedText(criteria.teamNameContains, int32_t(sizeof criteria.teamNameContains));
    if (teamName.length() > 0)
        list.addString("search", teamName.c_str());
    if (criteria.teamEra != CSharingSearchCriteria::NO_ERA)
        list.addInt("team_era", criteria.teamEra);
    // The on-disc id is passed beside the criteria, so the shared helper is told which one applies
    // to a list of teams.
    addSharingCriteriaTail(&list, criteria, criteria.teamOnDiscId);
    list.addInt("start", start);
    list.addInt("limit", limit);
    // fillClub needs the record inside the item, so a list meant for it has to be requested with
    // includeData set.
    list.addBool("includedata", includeData);
    // The Lua constructor rejects a sortBy without a sort key before it gets here; C++ callers
    // must pass a valid one themselves.
    addSharingSort(&list, criteria);
    send("listTeams", list);
}

// Counts the matches of the whole search, so it can exceed getNumberGotten, which counts the items
// of this reply.
int32_t CSharingTeamGetList::getTotalNumberMatchingCriteria() const { return jsonGetInt(parsed(), "total", 0); }

int32_t CSharingTeamGetList::getNumberGotten() const
{
    return sharingArraySize(cJSON_GetObjectItem(parsed(), "items"));
}

// When n is outside the items, out is not written, so the caller must test the result before using
// it.
bool CSharingTeamGetList::getInfo(int32_t n, paSharingItemInfo* out) const
{
    const cJSON* item = sharingArrayItem(cJSON_GetObjectItem(parsed(), "items"), n);
    if (!item)
        return false;
    readSharingItem(item, "name", ClubEra_CurrentGeneration, out);
    return true;
}

// Gives no sign of a bad n, unlike getInfo, so callers keep n from 0 to getNumberGotten() - 1. The
// era fallback is -1 here, which lets the menu tell an item without an era from one of the current
// generation.
void CSharingTeamGetList::fillItem(int32_t n, CSharingTeamListing* out) const
{
    paSharingItemInfo info;
    readSharingItem(sharingArrayItem(cJSON_GetObjectItem(parsed(), "items"), n), "name", -1, &info);
    out->teamId = info.id;
    out->submittedByUserId = info.user;
    out->submittedByUserName = info.userName;
    // No network id is taken from the item. Writing a default one clears what a reused entry may
    // still hold from an earlier team.
    out->submittedByUserNetworkId = UserId();
    out->originalAuthorId = info.author;
    out->originalAuthorName = info.authorName;
    out->originalAuthorNetworkId = UserId();
    out->teamOnDiscId = info.onDiscId;
    out->teamName = info.name;
    out->teamEra = info.era;
    out->ratingAverage = info.ratingAverage;
    out->ratingByUser = info.ratingByUser;
    out->clubCensorRan = info.censorRan;
    out->clubCensorPassed = info.censorPassed;
    // One check covers the whole team, so the name gets the same two flags as the club.
    out->nameChecked = info.censorRan;
    out->nameAccepted = info.censorPassed;
}

// Does not parse on demand, unlike the single fetch. Without a tree there is no item to find and
// the club stays as it was.
bool CSharingTeamGetList::fillClub(CClub* club, int32_t n, bool censor, uint8_t* censorRan,
                                   uint8_t* censorPassed) const
{
    return fillClubFromSharingItem(sharingArrayItem(cJSON_GetObjectItem(parsed(), "items"), n), club, censor,
                                   censorRan, censorPassed);
}

// The request goes out even when addSharingRating leaves the rating out: a rating of 0 sends just
// the leading arguments, the session and the team.
CSharingTeamRate::CSharingTeamRate(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                   int32_t teamId, int32_t rating)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    addSessionAndTeam(&list, session, teamId);
    addSharingRating(&list, rating);
    send("rateTeam", list);
}

CSharingTeamReport::CSharingTeamReport(const CAuthToken* token, CHTTPRequestHandler* handler, const char* session,
                                       int32_t teamId, const char* reason)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    addSessionAndTeam(&list, session, teamId);
    list.addString("reason", reason);
    send("reportTeam", list);
}

// Sends the flags as given, under the keys an upload sets to false, so this is how a team's state
// moves on from unchecked.
CSharingTeamUpdateCensoring::CSharingTeamUpdateCensoring(const CAuthToken* token, CHTTPRequestHandler* handler,
                                                         int32_t teamId, bool censorRan, bool censorPassed)
    : CSharingTask(token, handler)
{
    TeamArguments list;
    list.addInt("team", teamId);
    list.addBool("cen_ran", censorRan);
    list.addBool("cen_suc", censorPassed);
    send("updateTeamCensoring", list);
}

// The object itself is at stack index 1, so the script's first argument is at index 2. The result
// of fillClub is not returned separately: a reply that cannot be read shows up as false, false,
// since a successful read reports ran as set.
int CSharingTeamGetOne::luaFillClubInfo(lua_State* L)
{
    CClub* club = luaCheckArgument<CClub*>(L, 2);
    if (!club)
        luaL_error(L, "fillClubInfo: argument 1 must be a CClub");
    uint8_t ran = 0, passed = 0;
    fillClub(club, true, &ran, &passed);
    lua_pushboolean(L, ran);
    lua_pushboolean(L, passed);
    return 2;
}

int CSharingTeamGetList::luaGetInfo(lua_State* L)
{
    paSharingItemInfo info;
    // The helper checks the script's index against the item count, and its result is used as the
    // 0-based n. An empty list therefore has no index that passes.
    getInfo(luaCheckSharingItemIndex(L, 2, getNumberGotten()), &info);
    // The helper returns how many values it pushed. Nine of them and the four below make the
    // thirteen that scripts receive, so a value added here must also change the returned count.
    const int head = luaPushSharingItemHead(L, info, false);
    luaPushString(L, info.name);
    lua_pushinteger(L, info.era);
    lua_pushboolean(L, info.censorRan);
    lua_pushboolean(L, info.censorPassed);
    return head + 4;
}

// ---- Lua ----------------------------------------------------------------------

namespace {

// Builds T in Lua's storage and only then marks the instance as owned. Callers check their own
// arguments while preparing this call, so a script error is raised before any T exists. The
// arguments are taken by value, which is why objects arrive wrapped in std::cref.
template <class T, class... A>
void constructTeamTask(lua_State* L, void* storage, const char* name, A... arguments)
{
    // Taken before anything else can push onto the stack, because this index is the one marked as
    // owned below. Callers must leave nothing extra on top.
    const int instance = lua_gettop(L);
    const paSharingTaskArgs args = luaReadSharingTaskArgs(L, name);
    ::new (storage) T(args.token, args.handler, arguments...);
    luaMarkInstanceOwned(L, instance);
}

// luaL_error does not return, so the reference handed back is never made from a null pointer. The
// index in the message is the stack index, for instance 6 for the club of an upload.
template <class T>
T& checkObjectTeam(lua_State* L, int index, const char* className, const char* what)
{
    T* object = luaCheckArgument<T*>(L, index);
    if (!object)
        luaL_error(L, "%s: argument %d must be %s", className, index, what);
    return *object;
}

// Indexes 2 and 3 hold the token and the handler, which constructTeamTask reads, so the arguments
// of this class begin at 4.
void constructAddTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingTeamAdd";
    const char* session = luaL_checkstring(L, 4);
    const int32_t author = luaCheckSharingInt(L, 5, "the author");
    const CClub& club = checkObjectTeam<CClub>(L, 6, name, "the CClub");
    const CPlayerManager& players = checkObjectTeam<CPlayerManager>(L, 7, name, "the CPlayerManager");
    // Naming CClubPlayerLookup explicitly wraps the manager as the interface the task's
    // constructor takes. Without the wrappers, the by-value parameters would copy the club and the
    // manager.
    constructTeamTask<CSharingTeamAdd>(L, storage, name, session, author, std::cref(club),
                                       std::cref<CClubPlayerLookup>(players));
}

void constructUpdateTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingTeamUpdate";
    const char* session = luaL_checkstring(L, 4);
    const int32_t team = luaCheckSharingInt(L, 5, "the team id");
    const CClub& club = checkObjectTeam<CClub>(L, 6, name, "the CClub");
    const CPlayerManager& players = checkObjectTeam<CPlayerManager>(L, 7, name, "the CPlayerManager");
    constructTeamTask<CSharingTeamUpdate>(L, storage, name, session, team, std::cref(club),
                                          std::cref<CClubPlayerLookup>(players));
}

void constructDeleteTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    constructTeamTask<CSharingTeamDelete>(L, storage, "CSharingTeamDelete", session,
                                          luaCheckSharingInt(L, 5, "the team id"));
}

// The session may be missing here and in the list constructor; a null one is simply not sent.
void constructGetOneTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaOptSharingString(L, 4);
    constructTeamTask<CSharingTeamGetOne>(L, storage, "CSharingTeamGetOne", session,
                                          luaCheckSharingInt(L, 5, "the team id"));
}

void constructGetListTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* name = "CSharingTeamGetList";
    const char* session = luaOptSharingString(L, 4);
    const int32_t start = luaCheckSharingInt(L, 5, "the start");
    const int32_t limit = luaCheckSharingInt(L, 6, "the limit");
    const CSharingSearchCriteria& criteria = checkObjectTeam<CSharingSearchCriteria>(L, 7, name, "the criteria");
    // Checked while an error can still be raised, before the task is built and its request sent.
    if (!sharingSortKey(criteria.sortBy))
        luaL_error(L, "%s: the criteria's sortBy %d is not a SharingSortBy", name, int(criteria.sortBy));
    // Lua truth applies: a missing argument or nil gives false, but the number 0 gives true.
    const bool includeData = lua_toboolean(L, 8) != 0;
    constructTeamTask<CSharingTeamGetList>(L, storage, name, session, start, limit, std::cref(criteria),
                                           includeData);
}

void constructRateTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    const int32_t team = luaCheckSharingInt(L, 5, "the team id");
    // The rating is only checked to be an integer here; what a low value means is left to
    // addSharingRating.
    constructTeamTask<CSharingTeamRate>(L, storage, "CSharingTeamRate", session, team,
                                        luaCheckSharingInt(L, 6, "the rating"));
}

void constructReportTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const char* session = luaL_checkstring(L, 4);
    const int32_t team = luaCheckSharingInt(L, 5, "the team id");
    constructTeamTask<CSharingTeamReport>(L, storage, "CSharingTeamReport", session, team, luaL_checkstring(L, 6));
}

// With no session to pass, the team id moves up to index 4 and the two flags follow. A flag left
// out by the script counts as false.
void constructUpdateCensoringTeam(lua_State* L, const paLuaClassInfo*, void* storage, int)
{
    const int32_t team = luaCheckSharingInt(L, 4, "the team id");
    const bool ran = lua_toboolean(L, 5) != 0;
    const bool passed = lua_toboolean(L, 6) != 0;
    constructTeamTask<CSharingTeamUpdateCensoring>(L, storage, "CSharingTeamUpdateCensoring", team, ran, passed);
}

int32_t teamIdOf(const CSharingTeamAdd& task) { return task.getTeamId(); }
// Fixed at 1 for a new team, whereas the update's number below is read from the reply.
int32_t addSequenceOfTeam(const CSharingTeamAdd& task) { return task.getSequenceNumber(); }
int32_t updateSequenceOfTeam(const CSharingTeamUpdate& task) { return task.getSequenceNumber(); }
int32_t totalOfTeam(const CSharingTeamGetList& task) { return task.getTotalNumberMatchingCriteria(); }
int32_t gottenOfTeam(const CSharingTeamGetList& task) { return task.getNumberGotten(); }
void fillClubAt(CSharingTeamGetList& task, lua_State* L, CClub& club, paLuaInteger at)
{
    const lua_Integer index = at.value;
    // The range is tested at full lua_Integer width, before the narrowing below, so a huge index
    // cannot wrap into range. With 20 items, 1 to 20 pass and become 0 to 19. The index is the
    // third stack value, after the task and the club.
    if (index < 1 || index > task.getNumberGotten())
        luaL_error(L, "fillClub: item %s is outside the %d items of the reply", lua_tostring(L, 3),
                   int(task.getNumberGotten()));
    // Left unset because fillClub writes both before it can return. Neither the flags nor the
    // result reach the script from here.
    uint8_t ran, passed;
    task.fillClub(&club, int32_t(index - 1), true, &ran, &passed);
}

} // namespace

paLuaClassInfo g_CSharingTeamAddClassInfo;
paLuaClassInfo g_CSharingTeamUpdateClassInfo;
paLuaClassInfo g_CSharingTeamDeleteClassInfo;
paLuaClassInfo g_CSharingTeamGetOneClassInfo;
paLuaClassInfo g_CSharingTeamGetListClassInfo;
paLuaClassInfo g_CSharingTeamRateClassInfo;
paLuaClassInfo g_CSharingTeamReportClassInfo;
paLuaClassInfo g_CSharingTeamUpdateCensoringClassInfo;
PA_LUA_REGISTRATION(luaRegisterCSharingTeamRequests, g_CSharingTeamRequestsRegistration);

void luaRegisterCSharingTeamRequests(paLuaTableScope& scope)
{
    // The base class is registered first because the classes below name CSharingTask as their
    // parent.
    luaRunClassRegistration(scope, g_CSharingTaskRegistration);
    // The number given to ownedConstructor counts the token and handler too: the 6 here are stack
    // indexes 2 to 7. It must change together with the indexes read in the construct function.
    luaBeginClass<CSharingTeamAdd, CSharingTask>(scope, "CSharingTeamAdd")
        .ownedConstructor(constructAddTeam, 6)
        .method("getTeamId", &teamIdOf)
        .method("getSequenceNumber", &addSequenceOfTeam);
    luaBeginClass<CSharingTeamUpdate, CSharingTask>(scope, "CSharingTeamUpdate")
        .ownedConstructor(constructUpdateTeam, 6)
        .method("getSequenceNumber", &updateSequenceOfTeam);
    luaBeginClass<CSharingTeamDelete, CSharingTask>(scope, "CSharingTeamDelete")
        .ownedConstructor(constructDeleteTeam, 4);
    // rawMethod suits functions that push several results themselves and return their count; the
    // others return at most one value.
    luaBeginClass<CSharingTeamGetOne, CSharingTask>(scope, "CSharingTeamGetOne")
        .ownedConstructor(constructGetOneTeam, 4)
        .rawMethod("fillClubInfo", &CSharingTeamGetOne::luaFillClubInfo); // returns two values
    luaBeginClass<CSharingTeamGetList, CSharingTask>(scope, "CSharingTeamGetList")
        .ownedConstructor(constructGetListTeam, 7)
        .method("getTotalNumberMatchingCriteria", &totalOfTeam)
        .method("getNumberGotten", &gottenOfTeam)
        .rawMethod("getInfo", &CSharingTeamGetList::luaGetInfo) // returns thirteen values
        .method("fillClub", &fillClubAt);
    luaBeginClass<CSharingTeamRate, CSharingTask>(scope, "CSharingTeamRate").ownedConstructor(constructRateTeam, 5);
    luaBeginClass<CSharingTeamReport, CSharingTask>(scope, "CSharingTeamReport")
        .ownedConstructor(constructReportTeam, 5);
    luaBeginClass<CSharingTeamUpdateCensoring, CSharingTask>(scope, "CSharingTeamUpdateCensoring")
        .ownedConstructor(constructUpdateCensoringTeam, 5);
}
