#include "game/rules/scorecard/CInnings.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cstddef>
#include <cstring>
#include <iterator>

static_assert(offsetof(CInnings, wicketsTaken) == 14);
static_assert(offsetof(CInnings, runsEarnedByRunning) == 16);
static_assert(offsetof(CInnings, runsRemovedByDuckworthLewis) == 32);
static_assert(offsetof(CInnings, time) == 36);
static_assert(offsetof(CInnings, declared) == 40);
static_assert(offsetof(CInnings, inProgress) == 41);
static_assert(offsetof(CInnings, playerStatistics) == 44);
static_assert(offsetof(CInnings, overs) == 1348);
static_assert(offsetof(CInnings, dismissals) == 2864);
static_assert(offsetof(CInnings, unsuccessfulChallenges) == 3080);
static_assert(sizeof(CInningsPlayerTable::Slot) == 40);

// ---------------------------------------------------------------- innings

uint16_t CInnings::getTotalRuns() const
{
    const uint16_t sum = uint16_t(runsEarnedByRunning + runsEarnedFromFours + runsEarnedFromSixes + runsEarnedFromByes +
                                  runsEarnedFromLegByes + runsEarnedFromNoBalls + runsEarnedFromWides +
                                  runsAddedByDuckworthLewis);
    return sum >= runsRemovedByDuckworthLewis ? uint16_t(sum - runsRemovedByDuckworthLewis) : sum;
}

int32_t CInnings::getExtras() const
{
    return int32_t(runsEarnedFromByes) + runsEarnedFromLegByes + runsEarnedFromNoBalls + runsEarnedFromWides;
}

void CInnings::setNewTargetDuckworthLewis(uint16_t target)
{
    const int32_t difference = int32_t(target) - getTotalRuns();
    if (difference > 0)
        runsAddedByDuckworthLewis = uint16_t(runsAddedByDuckworthLewis + difference);
    else
        runsRemovedByDuckworthLewis = uint16_t(runsRemovedByDuckworthLewis - difference);
}

CPlayerStats* CInnings::registerPlayer(int32_t playerId)
{
    CPlayerStats* stats = tryRegisterPlayer(playerId);
    if (!stats) {
        if (playerId == CInningsPlayerTable::kEmptyKey)
            paFatal("CInnings::registerPlayer: the player id -1 cannot be stored");
        paFatal("CInnings::registerPlayer: player %d would be the 25th; an innings holds %d players", playerId,
                CInningsPlayerTable::kMaxPlayers);
    }
    return stats;
}

CPlayerStats* CInnings::getPlayerStatistics(int32_t playerId)
{
    const int32_t slot = playerStatistics.find(playerId);
    return slot < 0 ? nullptr : &playerStatistics.slots[slot].value;
}

int32_t CInnings::nextPlayerId(int32_t previousId) const
{
    int32_t slot = -1;
    if (previousId != CInningsPlayerTable::kEmptyKey) {
        slot = playerStatistics.find(previousId);
        if (slot < 0)
            return CInningsPlayerTable::kEmptyKey;
    }
    const int32_t next = playerStatistics.nextOccupied(slot);
    return next < 0 ? CInningsPlayerTable::kEmptyKey : playerStatistics.slots[next].key;
}

CInningsOver* CInnings::registerOver()
{
    const int32_t n = overs.size();
    if (n >= kMaxOvers) {
        paLogLine("CInnings: over %d refused; an innings holds %d overs", n + 1, kMaxOvers);
        return nullptr;
    }
    overs.items[n] = CInningsOver();
    overs.count = n + 1;
    return &overs.items[n];
}

CInningsOver* CInnings::getOver(int32_t index)
{
    return (index >= 0 && index < kMaxOvers) ? &overs.items[index] : nullptr;
}

CDismissal* CInnings::registerDismissal(int32_t batterAssetId)
{
    const int32_t n = dismissals.size();
    if (batterAssetId != CDismissal::kNoAsset) {
        for (int32_t i = 0; i < n; ++i) {
            CDismissal& earlier = dismissals.items[i];
            if (earlier.batterAssetId == batterAssetId && earlier.dismissalMethod == kDismissalRetired) {
                earlier = CDismissal();
                earlier.batterAssetId = batterAssetId;
                return &earlier;
            }
        }
    }
    if (n >= kMaxDismissals) {
        paLogLine("CInnings: dismissal %d refused; an innings holds %d dismissals", n + 1, kMaxDismissals);
        return nullptr;
    }
    CDismissal& added = dismissals.items[n];
    added = CDismissal();
    added.batterAssetId = batterAssetId;
    dismissals.count = n + 1;
    return &added;
}

CDismissal* CInnings::getDismissal(int32_t index)
{
    return (index >= 0 && index < kMaxDismissals) ? &dismissals.items[index] : nullptr;
}

CDismissal* CInnings::getLastDismissal()
{
    const int32_t n = dismissals.size();
    return n > 0 ? &dismissals.items[n - 1] : nullptr;
}

CDismissal* CInnings::getDismissalForPlayer(int32_t batterAssetId)
{
    const int32_t n = dismissals.size();
    for (int32_t i = 0; i < n; ++i)
        if (dismissals.items[i].batterAssetId == batterAssetId)
            return &dismissals.items[i];
    return nullptr;
}

bool CInnings::registerUnsuccessfulChallenge(int32_t index)
{
    if (index < 0 || index >= kChallengeCounters)
        return false;
    ++unsuccessfulChallenges.counters[index];
    return true;
}

int32_t CInnings::getUnsuccessfulChallenges(int32_t index) const
{
    return (index >= 0 && index < kChallengeCounters) ? unsuccessfulChallenges.counters[index] : 0;
}

void CInnings::resetUnsuccessfulChallenges()
{
    unsuccessfulChallenges.counters[0] = unsuccessfulChallenges.counters[1] = 0;
}

// ---------------------------------------------------------------- saved record

namespace {

// ORDER: the scalar fields as saved, first in the schema, each raw (an absent
// field leaves the innings' value). Per field: how scripts see it (Field read
// and written, Read read-only, ReadFlag a read-only boolean).
#define TV_INNINGS_FIELDS(X) \
    X(battingSide,                 Field) \
    X(legalBallsBowled,            Field) \
    X(totalBallsBowled,            Field) \
    X(totalBallsSimulated,         Field) \
    X(oversBowled,                 Field) \
    X(oversLostToStoppage,         Read) \
    X(oversLostToDelay,            Read) \
    X(wicketsTaken,                Read) \
    X(runsEarnedByRunning,         Field) \
    X(runsEarnedFromFours,         Field) \
    X(runsEarnedFromSixes,         Field) \
    X(runsEarnedFromByes,          Field) \
    X(runsEarnedFromLegByes,       Field) \
    X(runsEarnedFromNoBalls,       Field) \
    X(runsEarnedFromWides,         Field) \
    X(runsAddedByDuckworthLewis,   Read) \
    X(runsRemovedByDuckworthLewis, Read) \
    X(time,                        Field) \
    X(declared,                    ReadFlag) \
    X(inProgress,                  ReadFlag)
// An over, saved raw in the same way.
#define TV_INNINGS_OVER_FIELDS(X) \
    X(totalRuns,    Field) \
    X(wicketsTaken, Read) \
    X(ballsBowled,  Field)

#define TV_SAVED_FIELD(member, lua) PA_SAVED_FIELD(CInningsOver, member, Raw),
constexpr paSchemaField kOverFields[] = {TV_INNINGS_OVER_FIELDS(TV_SAVED_FIELD)};
#undef TV_SAVED_FIELD
constexpr paSchemaField kKeyFields[] = {{"key", 4}};

// The elements of the saved player values are given 35 bytes of room each,
// one more than the record's 34 data bytes, which keeps the innings' data
// area at its 3,040 bytes; readers step by the stored element size.
constexpr int32_t kPlayerValueRoom = 35;
constexpr int32_t kMaxPlayers = CInningsPlayerTable::kMaxPlayers;

#define TV_SAVED_FIELD(member, lua) PA_SAVED_FIELD(CInnings, member, Raw),
constexpr paSchemaField kInningsFields[] = {
    TV_INNINGS_FIELDS(TV_SAVED_FIELD)
    // Each list: its count (big-endian) and a nested array of its elements.
    paCustomField("playerStatisticsDictCount", 2),
    paCustomField("playerStatisticsDictKeys", paNestedArraySize(int32_t(std::size(kKeyFields)), 4, kMaxPlayers)),
    paCustomField("playerStatisticsDictValues",
                  paNestedArraySize(CPlayerStats::kFieldCount, kPlayerValueRoom, kMaxPlayers)),
    paCustomField("oversCount", 2),
    paCustomField("overs", paNestedArraySize(int32_t(std::size(kOverFields)), 3, CInnings::kMaxOvers)),
    paCustomField("dismissalsCount", 2),
    paCustomField("dismissals", paNestedArraySize(CDismissal::kKeyedFieldCount, CDismissal::kKeyedDataSize,
                                                  CInnings::kMaxDismissals)),
    // The challenge list's 20 bytes as they are.
    paCustomField("unsuccessfulChallenges", int32_t(sizeof(CInningsChallenges))),
};
#undef TV_SAVED_FIELD

// A stored nested array: its element header read, and where its elements
// start. Only elements that lie wholly inside the field are read.
struct StoredArray {
    paKeyedBlob elements;
    int32_t first = 0;       // buffer offset of element 0
    uint32_t stride = 0;     // the stored element data size
    int32_t fitting = 0;     // elements that lie inside the field
    bool present = false;
    bool sound = true;

    StoredArray(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name)
    {
        const paKeyedBlobField* field = blob.findField(name);
        if (!field)
            return;
        present = true;
        const int64_t start = int64_t(base) + field->offset;
        const int32_t header = start <= INT32_MAX ? elements.readHeader(buffer, int32_t(start)) : paKeyedBlob::kError;
        if (header == paKeyedBlob::kError || uint32_t(header) > field->size) {
            sound = false;
            return;
        }
        first = int32_t(start) + header;
        stride = elements.getDataSize();
        const uint32_t room = field->size - uint32_t(header);
        const uint32_t n = stride == 0 ? uint32_t(INT32_MAX) : room / stride;
        fitting = n > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(n);
    }
    int32_t elementBase(int32_t i) const { return first + int32_t(uint32_t(i) * stride); }
    // How many of count elements can be read: at most capacity and what fits
    // the field; anything less than count makes the save unsound.
    int32_t readable(int32_t count, int32_t capacity)
    {
        int32_t n = count < capacity ? count : capacity;
        if (n > fitting)
            n = fitting;
        if (n < count)
            sound = false;
        return n;
    }
};

// A counted list as stored: the count field (absent 0) and the list's arrays
// (the players have two, keys and values). The elements to read, or -1 when
// an array is absent or damaged and the list is left as it is; *sound turns
// false for a count or an array that is not sound.
template <size_t N>
int32_t readableElements(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* countName,
                         StoredArray* (&&arrays)[N], int32_t capacity, bool* sound)
{
    uint16_t count = 0;
    *sound &= readKeyedFieldInt16(&blob, buffer, base, countName, &count, 0) != paKeyedBlob::kError;
    bool usable = true;
    for (StoredArray* array : arrays)
        usable = usable && array->present && array->sound;
    int32_t n = usable ? count : -1;
    if (usable)
        for (StoredArray* array : arrays)
            n = array->readable(n, capacity);
    for (StoredArray* array : arrays)
        *sound &= array->sound;
    return n;
}

} // namespace

void CInnings::addKeyedFields(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kInningsFields);
}

void CInnings::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kInningsFields);

    paKeyedBlob keys;
    addSchemaFields(keys, kKeyFields);
    paKeyedBlob values;
    CPlayerStats::addKeyedFields(&values);
    writeSavedMap(blob, buffer, base, {"playerStatisticsDictCount", "playerStatisticsDictKeys", "playerStatisticsDictValues"},
                  keys, values, playerStatistics, kMaxPlayers,
                  [&](const CInningsPlayerTable::Slot& entry, int32_t keyAt, int32_t valueAt) {
                      writeSchemaFields(keys, buffer, keyAt, &entry.key, kKeyFields);
                      entry.value.writeKeyed(values, buffer, valueAt);
                  });

    paKeyedBlob over;
    addSchemaFields(over, kOverFields);
    const int32_t oversFirst = writeNestedArrayHeader(blob, buffer, base, "overs", over);
    const int32_t overCount = overs.size();
    for (int32_t i = 0; i < overCount; ++i)
        writeSchemaFields(over, buffer, oversFirst + i * int32_t(over.getDataSize()), &overs.items[i], kOverFields);
    writeSchemaFieldBe16(blob, buffer, base, "oversCount", uint16_t(overCount));

    paKeyedBlob dismissal;
    CDismissal::addKeyedFields(&dismissal);
    const int32_t dismissalsFirst = writeNestedArrayHeader(blob, buffer, base, "dismissals", dismissal);
    const int32_t dismissalCount = dismissals.size();
    for (int32_t i = 0; i < dismissalCount; ++i)
        dismissals.items[i].writeKeyed(dismissal, buffer, dismissalsFirst + i * int32_t(dismissal.getDataSize()));
    writeSchemaFieldBe16(blob, buffer, base, "dismissalsCount", uint16_t(dismissalCount));

    blob.writeField(buffer, base, "unsuccessfulChallenges", &unsuccessfulChallenges,
                    int32_t(sizeof unsuccessfulChallenges));
}

bool CInnings::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kInningsFields);

    StoredArray keys(blob, buffer, base, "playerStatisticsDictKeys");
    StoredArray values(blob, buffer, base, "playerStatisticsDictValues");
    const int32_t players =
        readableElements(blob, buffer, base, "playerStatisticsDictCount", {&keys, &values}, kMaxPlayers, &sound);
    for (int32_t i = 0; i < players; ++i) {
        int32_t key = CInningsPlayerTable::kEmptyKey;
        CPlayerStats stats;
        sound &= readSchemaFields(keys.elements, buffer, keys.elementBase(i), &key, kKeyFields);
        sound &= stats.readKeyed(values.elements, buffer, values.elementBase(i));
        CPlayerStats* held = tryRegisterPlayer(key);
        if (held)
            *held = stats;
        else
            sound = false; // the empty id, or more players than the table holds
    }

    StoredArray storedOvers(blob, buffer, base, "overs");
    const int32_t overCount = readableElements(blob, buffer, base, "oversCount", {&storedOvers}, kMaxOvers, &sound);
    if (overCount >= 0)
        overs.count = 0;
    for (int32_t i = 0; i < overCount; ++i) {
        CInningsOver o;
        sound &= readSchemaFields(storedOvers.elements, buffer, storedOvers.elementBase(i), &o, kOverFields);
        *registerOver() = o;
    }

    StoredArray storedDismissals(blob, buffer, base, "dismissals");
    const int32_t dismissalCount =
        readableElements(blob, buffer, base, "dismissalsCount", {&storedDismissals}, kMaxDismissals, &sound);
    if (dismissalCount >= 0)
        dismissals.count = 0;
    for (int32_t i = 0; i < dismissalCount; ++i) {
        CDismissal d;
        sound &= d.readKeyed(storedDismissals.elements, buffer, storedDismissals.elementBase(i));
        dismissals.items[i] = d;
        dismissals.count = i + 1;
    }

    CInningsChallenges challenges = unsuccessfulChallenges;
    sound &= blob.readField(buffer, base, "unsuccessfulChallenges", &challenges, int32_t(sizeof challenges)) !=
             paKeyedBlob::kError;
    // Only the counters carry a value; the list's fixed words stay as they are.
    const CInningsChallenges fixed;
    if (challenges.count != fixed.count || challenges.capacity != fixed.capacity || challenges.zero[0] != 0 ||
        challenges.zero[1] != 0)
        sound = false;
    unsuccessfulChallenges.counters[0] = challenges.counters[0];
    unsuccessfulChallenges.counters[1] = challenges.counters[1];
    return sound;
}

// ---------------------------------------------------------------- Lua classes "CInningsOver" and "CInnings"

paLuaClassInfo g_CInningsOverClassInfo;
paLuaClassInfo g_CInningsClassInfo;
PA_LUA_REGISTRATION(luaRegisterCInningsOver, g_CInningsOverRegistration);
PA_LUA_REGISTRATION(luaRegisterCInnings, g_CInningsRegistration);

namespace {

// How scripts see a field of the lists above.
#define TV_LUA_Field(Record, member) .field(#member, &Record::member)
#define TV_LUA_Read(Record, member) .readOnlyField(#member, &Record::member)
#define TV_LUA_ReadFlag(Record, member) .readOnlyByteFlag<&Record::member>(#member)
#define TV_INNINGS_PROPERTY(member, lua) TV_LUA_##lua(CInnings, member)
#define TV_INNINGS_OVER_PROPERTY(member, lua) TV_LUA_##lua(CInningsOver, member)

} // namespace

void luaRegisterCInningsOver(paLuaTableScope& scope)
{
    luaBeginClass<CInningsOver>(scope, "CInningsOver") TV_INNINGS_OVER_FIELDS(TV_INNINGS_OVER_PROPERTY)
        .method("incrementWicketsTaken", &CInningsOver::incrementWicketsTaken);
}

namespace {

// Statistics reach scripts as views that keep the innings (and through it
// the match) alive, so a script that holds them, or a performance set that
// refers to them, never reads a record that has gone.
paLuaView<CPlayerStats> luaRegisterPlayer(CInnings& innings, lua_State* L, int32_t playerId)
{
    CPlayerStats* stats = innings.tryRegisterPlayer(playerId);
    if (!stats) {
        if (playerId == CInningsPlayerTable::kEmptyKey)
            luaL_error(L, "registerPlayer: the player id -1 cannot be stored");
        luaL_error(L, "registerPlayer: player %d would be the 25th; an innings holds %d players", playerId,
                   CInningsPlayerTable::kMaxPlayers);
    }
    return paLuaView<CPlayerStats>{stats};
}

// Overs and dismissals, like the statistics, reach scripts as views that
// keep the innings alive; nil where the innings has none.
template <class T>
paLuaOptional<paLuaView<T>> viewOrNil(T* record)
{
    paLuaOptional<paLuaView<T>> view;
    view.value.record = record;
    view.present = record != nullptr;
    return view;
}

paLuaOptional<paLuaView<CPlayerStats>> playerStatisticsOf(CInnings& innings, int32_t playerId)
{
    return viewOrNil(innings.getPlayerStatistics(playerId));
}

paLuaView<CInningsOver> luaGetOver(CInnings& innings, lua_State* L, paLuaIndex index)
{
    CInningsOver* over = innings.getOver(index.value);
    if (!over)
        luaL_error(L, "getOver: over %d is outside 1-%d", index.value + 1, CInnings::kMaxOvers);
    return paLuaView<CInningsOver>{over};
}

paLuaView<CInningsOver> luaGetCurrentOver(CInnings& innings, lua_State* L)
{
    CInningsOver* over = innings.getCurrentOver();
    if (!over)
        luaL_error(L, "getCurrentOver: %d overs are complete; an innings holds %d", int(innings.oversBowled),
                   CInnings::kMaxOvers);
    return paLuaView<CInningsOver>{over};
}

paLuaOptional<paLuaView<CInningsOver>> luaRegisterOver(CInnings& innings) { return viewOrNil(innings.registerOver()); }

paLuaView<CDismissal> luaGetDismissal(CInnings& innings, lua_State* L, paLuaIndex index)
{
    CDismissal* dismissal = innings.getDismissal(index.value);
    if (!dismissal)
        luaL_error(L, "getDismissal: dismissal %d is outside 1-%d", index.value + 1, CInnings::kMaxDismissals);
    return paLuaView<CDismissal>{dismissal};
}

paLuaOptional<paLuaView<CDismissal>> luaRegisterDismissal(CInnings& innings, paLuaOptional<int32_t> batterAssetId)
{
    return viewOrNil(innings.registerDismissal(batterAssetId.present ? batterAssetId.value : CDismissal::kNoAsset));
}

paLuaOptional<paLuaView<CDismissal>> luaGetLastDismissal(CInnings& innings)
{
    return viewOrNil(innings.getLastDismissal());
}

paLuaOptional<paLuaView<CDismissal>> luaGetDismissalForPlayer(CInnings& innings, int32_t batterAssetId)
{
    return viewOrNil(innings.getDismissalForPlayer(batterAssetId));
}

void checkChallenge(lua_State* L, const char* method, paLuaIndex index)
{
    if (index.value < 0 || index.value >= CInnings::kChallengeCounters)
        luaL_error(L, "%s: challenge counter %d is outside 1-%d", method, index.value + 1,
                   CInnings::kChallengeCounters);
}

void luaRegisterUnsuccessfulChallenge(CInnings& innings, lua_State* L, paLuaIndex index)
{
    checkChallenge(L, "registerUnsuccessfulChallenge", index);
    innings.registerUnsuccessfulChallenge(index.value);
}

int32_t luaGetUnsuccessfulChallenges(CInnings& innings, lua_State* L, paLuaIndex index)
{
    checkChallenge(L, "getUnsuccessfulChallenges", index);
    return innings.getUnsuccessfulChallenges(index.value);
}

// getOvers(first, last): the overs first to last, in order.
paLuaTable oversBetween(CInnings& innings, lua_State* L, paLuaInteger first, paLuaInteger last)
{
    if (first.value <= last.value && (first.value < 1 || last.value > CInnings::kMaxOvers))
        luaL_error(L, "getOvers: overs %d to %d are outside 1-%d", int(first.value), int(last.value),
                   CInnings::kMaxOvers);
    paLuaTable table;
    paLuaTable::create(table, L, first.value <= last.value ? int(last.value - first.value + 1) : 0, 0);
    for (lua_Integer i = first.value; i <= last.value; ++i) {
        luaPushValue(L, paLuaView<CInningsOver>{innings.getOver(int32_t(i - 1))});
        lua_rawseti(L, table.index(), int(i - first.value + 1));
    }
    return table;
}

// The last `wanted` of the registered records (0 to all of them) as views,
// newest first.
template <class T>
paLuaTable newestFirst(CInnings& innings, lua_State* L, lua_Integer wanted, int32_t registered,
                       T* (CInnings::*at)(int32_t))
{
    const int32_t n = wanted < 0 ? 0 : (wanted > registered ? registered : int32_t(wanted));
    paLuaTable table;
    paLuaTable::create(table, L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        luaPushValue(L, paLuaView<T>{(innings.*at)(registered - 1 - i)});
        lua_rawseti(L, table.index(), i + 1);
    }
    return table;
}

// getPreviousOvers(n): the last n registered overs, newest first.
paLuaTable previousOvers(CInnings& innings, lua_State* L, paLuaInteger wanted)
{
    return newestFirst(innings, L, wanted.value, innings.getExistingOverCount(), &CInnings::getOver);
}

// addOvers(first, last): the sums over the registered overs first to last.
paLuaTable sumOfOvers(CInnings& innings, lua_State* L, paLuaInteger first, paLuaInteger last)
{
    const lua_Integer from = first.value < 1 ? 1 : first.value;
    const lua_Integer to = last.value > innings.getExistingOverCount() ? innings.getExistingOverCount() : last.value;
    lua_Integer wickets = 0, balls = 0, runs = 0;
    for (lua_Integer i = from; i <= to; ++i) {
        const CInningsOver* over = innings.getOver(int32_t(i - 1));
        wickets += over->wicketsTaken;
        balls += over->ballsBowled;
        runs += over->totalRuns;
    }
    paLuaTable table;
    paLuaTable::create(table, L, 0, 3);
    lua_pushinteger(L, wickets);
    lua_setfield(L, table.index(), "wicketsTaken");
    lua_pushinteger(L, balls);
    lua_setfield(L, table.index(), "ballsBowled");
    lua_pushinteger(L, runs);
    lua_setfield(L, table.index(), "totalRuns");
    return table;
}

// getPreviousDismissals([n]): the last n dismissals (all when n is absent or
// nil), newest first.
paLuaTable previousDismissals(CInnings& innings, lua_State* L, paLuaOptional<paLuaInteger> wanted)
{
    const int32_t registered = innings.getDismissalCount();
    return newestFirst(innings, L, wanted.present ? wanted.value.value : registered, registered, &CInnings::getDismissal);
}

} // namespace

void luaRegisterCInnings(paLuaTableScope& scope)
{
    luaBeginClass<CInnings>(scope, "CInnings") TV_INNINGS_FIELDS(TV_INNINGS_PROPERTY)
        .property("totalRuns", &CInnings::getTotalRuns)
        .property("totalRunAdjustments", &CInnings::getTotalRunAdjustments)
        .property("existingOverCount", &CInnings::getExistingOverCount)
        .property("fieldingSide", &CInnings::getFieldingSide)
        .property("extras", &CInnings::getExtras)
        .method("startInnings", &CInnings::startInnings)
        .method("endInnings", &CInnings::endInnings)
        .method("declare", &CInnings::declare)
        .method("incrementWicketsTaken", &CInnings::incrementWicketsTaken)
        .method("addOversLostToStoppage", &CInnings::addOversLostToStoppage)
        .method("addOversLostToDelay", &CInnings::addOversLostToDelay)
        .method("getOversLostToStoppage", &CInnings::getOversLostToStoppage)
        .method("getOversLostToDelay", &CInnings::getOversLostToDelay)
        .method("setNewTargetDuckworthLewis", &CInnings::setNewTargetDuckworthLewis)
        .method("hasAdjustedTarget", &CInnings::hasAdjustedTarget)
        .method("registerPlayer", luaRegisterPlayer)
        .method("getPlayerStatistics", playerStatisticsOf)
        .iterator("iterPlayerStatistics", &CInnings::nextPlayerId, playerStatisticsOf)
        .method("registerOver", luaRegisterOver)
        .method("getOver", luaGetOver)
        .method("getCurrentOver", luaGetCurrentOver)
        .method("getOvers", oversBetween)
        .method("getPreviousOvers", previousOvers)
        .method("addOvers", sumOfOvers)
        .method("registerDismissal", luaRegisterDismissal)
        .method("getDismissal", luaGetDismissal)
        .method("getLastDismissal", luaGetLastDismissal)
        .method("getDismissalForPlayer", luaGetDismissalForPlayer)
        .method("getPreviousDismissals", previousDismissals)
        .method("registerUnsuccessfulChallenge", luaRegisterUnsuccessfulChallenge)
        .method("getUnsuccessfulChallenges", luaGetUnsuccessfulChallenges)
        .method("resetUnsuccessfulChallenges", &CInnings::resetUnsuccessfulChallenges);
}

// Unity builds compile this file with others: its macros end here.
#undef TV_INNINGS_FIELDS
#undef TV_INNINGS_OVER_FIELDS
#undef TV_INNINGS_OVER_PROPERTY
#undef TV_INNINGS_PROPERTY
#undef TV_LUA_Field
#undef TV_LUA_Read
#undef TV_LUA_ReadFlag
