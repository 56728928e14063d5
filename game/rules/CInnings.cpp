#include "game/rules/CInnings.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/core/text/paHash.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/paSaveSchema.h"

#include <cstddef>
#include <cstring>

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

// ---------------------------------------------------------------- player table

CInningsPlayerTable::CInningsPlayerTable()
{
    for (Slot& slot : slots) {
        slot.key = kEmptyKey;
        slot.stats = CPlayerStats();
    }
}

int32_t CInningsPlayerTable::find(int32_t id) const
{
    if (id == kEmptyKey)
        return -1;
    const int32_t start = int32_t(hashInt32(id) % uint32_t(kSlots));
    for (int32_t i = 0; i < kSlots; ++i) {
        const int32_t slot = (start + i) % kSlots;
        if (slots[slot].key == id)
            return slot;
        if (slots[slot].key == kEmptyKey)
            return -1;
    }
    return -1;
}

CPlayerStats* CInningsPlayerTable::tryInsert(int32_t id)
{
    if (id == kEmptyKey)
        return nullptr;
    const int32_t start = int32_t(hashInt32(id) % uint32_t(kSlots));
    for (int32_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots[(start + i) % kSlots];
        if (slot.key == id)
            return &slot.stats;
        if (slot.key == kEmptyKey) {
            if (getCount() >= kMaxPlayers)
                return nullptr;
            slot.key = id;
            slot.stats = CPlayerStats();
            count = getCount() + 1;
            return &slot.stats;
        }
    }
    return nullptr;
}

int32_t CInningsPlayerTable::nextOccupied(int32_t slot) const
{
    for (int32_t i = (slot < 0 ? 0 : slot + 1); i < kSlots; ++i)
        if (slots[i].key != kEmptyKey)
            return i;
    return -1;
}

int32_t CInningsPlayerTable::getCount() const
{
    // The stored count may come from a peer's image: count the slots when it
    // is out of range.
    if (count >= 0 && count <= kMaxPlayers)
        return count;
    int32_t held = 0;
    for (const Slot& slot : slots)
        held += slot.key != kEmptyKey;
    return held;
}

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
    return slot < 0 ? nullptr : &playerStatistics.slots[slot].stats;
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

// ORDER: the scalar fields as saved, with their bytes in the record.
struct ScalarField {
    const char* name;
    size_t offset;
    int32_t size;
};
#define TV_SCALAR(name) {#name, offsetof(CInnings, name), int32_t(sizeof(CInnings::name))}
const ScalarField kScalars[] = {
    TV_SCALAR(battingSide),         TV_SCALAR(legalBallsBowled),          TV_SCALAR(totalBallsBowled),
    TV_SCALAR(totalBallsSimulated), TV_SCALAR(oversBowled),               TV_SCALAR(oversLostToStoppage),
    TV_SCALAR(oversLostToDelay),    TV_SCALAR(wicketsTaken),              TV_SCALAR(runsEarnedByRunning),
    TV_SCALAR(runsEarnedFromFours), TV_SCALAR(runsEarnedFromSixes),       TV_SCALAR(runsEarnedFromByes),
    TV_SCALAR(runsEarnedFromLegByes), TV_SCALAR(runsEarnedFromNoBalls),   TV_SCALAR(runsEarnedFromWides),
    TV_SCALAR(runsAddedByDuckworthLewis), TV_SCALAR(runsRemovedByDuckworthLewis), TV_SCALAR(time),
    TV_SCALAR(declared),            TV_SCALAR(inProgress),
};
#undef TV_SCALAR

// The elements of the saved player values are given 35 bytes of room each,
// one more than the record's 34 data bytes, which keeps the innings' data
// area at its 3,040 bytes; readers step by the stored element size.
constexpr int32_t kPlayerValueRoom = 35;

void addOverFields(paKeyedBlob* blob)
{
    blob->addField("totalRuns", 1);
    blob->addField("wicketsTaken", 1);
    blob->addField("ballsBowled", 1);
}

void addKeyFields(paKeyedBlob* blob) { blob->addField("key", 4); }

int32_t schemaHeaderSize(void (*add)(paKeyedBlob*))
{
    paKeyedBlob schema;
    add(&schema);
    return schema.headerSize();
}

// Copies a stored field (absent: nothing); false when it lies outside.
bool readRaw(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* name, void* to, int32_t n)
{
    return blob.readField(buffer, base, name, to, n) != paKeyedBlob::kError;
}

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

} // namespace

void CInnings::addKeyedFields(paKeyedBlob* blob)
{
    for (const ScalarField& scalar : kScalars)
        blob->addField(scalar.name, uint32_t(scalar.size));
    paKeyedBlob stats;
    CPlayerStats::addKeyedFields(&stats);
    paKeyedBlob dismissal;
    CDismissal::addKeyedFields(&dismissal);
    blob->addField("playerStatisticsDictCount", 2);
    blob->addField("playerStatisticsDictKeys",
                   uint32_t(schemaHeaderSize(addKeyFields) + CInningsPlayerTable::kMaxPlayers * 4));
    blob->addField("playerStatisticsDictValues",
                   uint32_t(stats.headerSize() + CInningsPlayerTable::kMaxPlayers * kPlayerValueRoom));
    blob->addField("oversCount", 2);
    blob->addField("overs", uint32_t(schemaHeaderSize(addOverFields) + kMaxOvers * 3));
    blob->addField("dismissalsCount", 2);
    blob->addField("dismissals", uint32_t(dismissal.headerSize()) + uint32_t(kMaxDismissals) * dismissal.getDataSize());
    blob->addField("unsuccessfulChallenges", uint32_t(sizeof(CInningsChallenges)));
}

void CInnings::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(this);
    for (const ScalarField& scalar : kScalars)
        blob.writeField(buffer, base, scalar.name, bytes + scalar.offset, scalar.size);

    paKeyedBlob keys;
    addKeyFields(&keys);
    paKeyedBlob values;
    CPlayerStats::addKeyedFields(&values);
    const int32_t keysStart = base + int32_t(blob.findField("playerStatisticsDictKeys")->offset);
    const int32_t valuesStart = base + int32_t(blob.findField("playerStatisticsDictValues")->offset);
    const int32_t keysFirst = keysStart + keys.writeHeader(buffer, keysStart);
    const int32_t valuesFirst = valuesStart + values.writeHeader(buffer, valuesStart);
    int32_t entries = 0;
    for (int32_t slot = playerStatistics.nextOccupied(-1); slot >= 0 && entries < CInningsPlayerTable::kMaxPlayers;
         slot = playerStatistics.nextOccupied(slot), ++entries) {
        const CInningsPlayerTable::Slot& entry = playerStatistics.slots[slot];
        keys.writeField(buffer, keysFirst + entries * 4, "key", &entry.key, 4);
        entry.stats.writeKeyed(values, buffer, valuesFirst + entries * int32_t(values.getDataSize()));
    }
    writeSchemaFieldBe16(blob, buffer, base, "playerStatisticsDictCount", uint16_t(entries));

    paKeyedBlob over;
    addOverFields(&over);
    const int32_t oversStart = base + int32_t(blob.findField("overs")->offset);
    const int32_t oversFirst = oversStart + over.writeHeader(buffer, oversStart);
    const int32_t overCount = overs.size();
    for (int32_t i = 0; i < overCount; ++i) {
        const CInningsOver& o = overs.items[i];
        over.writeField(buffer, oversFirst + i * 3, "totalRuns", &o.totalRuns, 1);
        over.writeField(buffer, oversFirst + i * 3, "wicketsTaken", &o.wicketsTaken, 1);
        over.writeField(buffer, oversFirst + i * 3, "ballsBowled", &o.ballsBowled, 1);
    }
    writeSchemaFieldBe16(blob, buffer, base, "oversCount", uint16_t(overCount));

    paKeyedBlob dismissal;
    CDismissal::addKeyedFields(&dismissal);
    const int32_t dismissalsStart = base + int32_t(blob.findField("dismissals")->offset);
    const int32_t dismissalsFirst = dismissalsStart + dismissal.writeHeader(buffer, dismissalsStart);
    const int32_t dismissalCount = dismissals.size();
    for (int32_t i = 0; i < dismissalCount; ++i)
        dismissals.items[i].writeKeyed(dismissal, buffer, dismissalsFirst + i * int32_t(dismissal.getDataSize()));
    writeSchemaFieldBe16(blob, buffer, base, "dismissalsCount", uint16_t(dismissalCount));

    blob.writeField(buffer, base, "unsuccessfulChallenges", &unsuccessfulChallenges,
                    int32_t(sizeof unsuccessfulChallenges));
}

bool CInnings::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = true;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(this);
    for (const ScalarField& scalar : kScalars)
        sound &= readRaw(blob, buffer, base, scalar.name, bytes + scalar.offset, scalar.size);

    uint16_t playerCount = 0;
    sound &=
        readKeyedFieldInt16(&blob, buffer, base, "playerStatisticsDictCount", &playerCount, 0) != paKeyedBlob::kError;
    StoredArray keys(blob, buffer, base, "playerStatisticsDictKeys");
    StoredArray values(blob, buffer, base, "playerStatisticsDictValues");
    if (keys.present && values.present && keys.sound && values.sound) {
        const int32_t n = values.readable(keys.readable(playerCount, CInningsPlayerTable::kMaxPlayers),
                                               CInningsPlayerTable::kMaxPlayers);
        for (int32_t i = 0; i < n; ++i) {
            int32_t key = CInningsPlayerTable::kEmptyKey;
            CPlayerStats stats;
            sound &= readRaw(keys.elements, buffer, keys.elementBase(i), "key", &key, 4);
            sound &= stats.readKeyed(values.elements, buffer, values.elementBase(i));
            CPlayerStats* held = tryRegisterPlayer(key);
            if (held)
                *held = stats;
            else
                sound = false; // the empty id, or more players than the table holds
        }
    }
    sound &= keys.sound && values.sound;

    uint16_t overCount = 0;
    sound &= readKeyedFieldInt16(&blob, buffer, base, "oversCount", &overCount, 0) != paKeyedBlob::kError;
    StoredArray storedOvers(blob, buffer, base, "overs");
    if (storedOvers.present && storedOvers.sound) {
        overs.count = 0;
        const int32_t n = storedOvers.readable(overCount, kMaxOvers);
        for (int32_t i = 0; i < n; ++i) {
            CInningsOver o;
            const int32_t at = storedOvers.elementBase(i);
            sound &= readRaw(storedOvers.elements, buffer, at, "totalRuns", &o.totalRuns, 1);
            sound &= readRaw(storedOvers.elements, buffer, at, "wicketsTaken", &o.wicketsTaken, 1);
            sound &= readRaw(storedOvers.elements, buffer, at, "ballsBowled", &o.ballsBowled, 1);
            *registerOver() = o;
        }
    }
    sound &= storedOvers.sound;

    uint16_t dismissalCount = 0;
    sound &= readKeyedFieldInt16(&blob, buffer, base, "dismissalsCount", &dismissalCount, 0) != paKeyedBlob::kError;
    StoredArray storedDismissals(blob, buffer, base, "dismissals");
    if (storedDismissals.present && storedDismissals.sound) {
        dismissals.count = 0;
        const int32_t n = storedDismissals.readable(dismissalCount, kMaxDismissals);
        for (int32_t i = 0; i < n; ++i) {
            CDismissal d;
            sound &= d.readKeyed(storedDismissals.elements, buffer, storedDismissals.elementBase(i));
            dismissals.items[i] = d;
            dismissals.count = i + 1;
        }
    }
    sound &= storedDismissals.sound;

    CInningsChallenges challenges = unsuccessfulChallenges;
    sound &= readRaw(blob, buffer, base, "unsuccessfulChallenges", &challenges, int32_t(sizeof challenges));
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

void luaRegisterCInningsOver(paLuaTableScope& scope)
{
    luaBeginClass<CInningsOver>(scope, "CInningsOver")
        .field("totalRuns", &CInningsOver::totalRuns)
        .readOnlyField("wicketsTaken", &CInningsOver::wicketsTaken)
        .field("ballsBowled", &CInningsOver::ballsBowled)
        .method("incrementWicketsTaken", &CInningsOver::incrementWicketsTaken);
}

namespace {

CPlayerStats* luaRegisterPlayer(CInnings& innings, lua_State* L, int32_t playerId)
{
    CPlayerStats* stats = innings.tryRegisterPlayer(playerId);
    if (!stats) {
        if (playerId == CInningsPlayerTable::kEmptyKey)
            luaL_error(L, "registerPlayer: the player id -1 cannot be stored");
        luaL_error(L, "registerPlayer: player %d would be the 25th; an innings holds %d players", playerId,
                   CInningsPlayerTable::kMaxPlayers);
    }
    return stats;
}

CPlayerStats* playerStatisticsOf(CInnings& innings, int32_t playerId)
{
    return innings.getPlayerStatistics(playerId);
}

CInningsOver* luaGetOver(CInnings& innings, lua_State* L, paLuaIndex index)
{
    CInningsOver* over = innings.getOver(index.value);
    if (!over)
        luaL_error(L, "getOver: over %d is outside 1-%d", index.value + 1, CInnings::kMaxOvers);
    return over;
}

CInningsOver* luaGetCurrentOver(CInnings& innings, lua_State* L)
{
    CInningsOver* over = innings.getCurrentOver();
    if (!over)
        luaL_error(L, "getCurrentOver: %d overs are complete; an innings holds %d", int(innings.oversBowled),
                   CInnings::kMaxOvers);
    return over;
}

CDismissal* luaGetDismissal(CInnings& innings, lua_State* L, paLuaIndex index)
{
    CDismissal* dismissal = innings.getDismissal(index.value);
    if (!dismissal)
        luaL_error(L, "getDismissal: dismissal %d is outside 1-%d", index.value + 1, CInnings::kMaxDismissals);
    return dismissal;
}

CDismissal* luaRegisterDismissal(CInnings& innings, paLuaOptional<int32_t> batterAssetId)
{
    return innings.registerDismissal(batterAssetId.present ? batterAssetId.value : CDismissal::kNoAsset);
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

CInnings* checkInnings(lua_State* L)
{
    return static_cast<CInnings*>(luaCheckClassArgument(L, &g_CInningsClassInfo, 1));
}

// getOvers(first, last): the overs first to last, in order.
int getOvers(lua_State* L)
{
    CInnings* innings = checkInnings(L);
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    if (first <= last && (first < 1 || last > CInnings::kMaxOvers))
        luaL_error(L, "getOvers: overs %d to %d are outside 1-%d", int(first), int(last), CInnings::kMaxOvers);
    lua_createtable(L, first <= last ? int(last - first + 1) : 0, 0);
    for (lua_Integer i = first; i <= last; ++i) {
        luaPushValue<CInningsOver*>(L, innings->getOver(int32_t(i - 1)));
        lua_rawseti(L, -2, int(i - first + 1));
    }
    return 1;
}

// getPreviousOvers(n): the last n registered overs, newest first.
int getPreviousOvers(lua_State* L)
{
    CInnings* innings = checkInnings(L);
    const lua_Integer wanted = luaL_checkinteger(L, 2);
    const int32_t registered = innings->getExistingOverCount();
    const int32_t n = wanted < 0 ? 0 : (wanted > registered ? registered : int32_t(wanted));
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        luaPushValue<CInningsOver*>(L, innings->getOver(registered - 1 - i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// addOvers(first, last): the sums over the registered overs first to last.
int addOvers(lua_State* L)
{
    CInnings* innings = checkInnings(L);
    const lua_Integer first = luaL_checkinteger(L, 2);
    const lua_Integer last = luaL_checkinteger(L, 3);
    const lua_Integer from = first < 1 ? 1 : first;
    const lua_Integer to = last > innings->getExistingOverCount() ? innings->getExistingOverCount() : last;
    lua_Integer wickets = 0, balls = 0, runs = 0;
    for (lua_Integer i = from; i <= to; ++i) {
        const CInningsOver* over = innings->getOver(int32_t(i - 1));
        wickets += over->wicketsTaken;
        balls += over->ballsBowled;
        runs += over->totalRuns;
    }
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, wickets);
    lua_setfield(L, -2, "wicketsTaken");
    lua_pushinteger(L, balls);
    lua_setfield(L, -2, "ballsBowled");
    lua_pushinteger(L, runs);
    lua_setfield(L, -2, "totalRuns");
    return 1;
}

// getPreviousDismissals([n]): the last n dismissals (all when n is absent or
// nil), newest first.
int getPreviousDismissals(lua_State* L)
{
    CInnings* innings = checkInnings(L);
    const int32_t registered = innings->getDismissalCount();
    int32_t n = registered;
    if (!lua_isnoneornil(L, 2)) {
        const lua_Integer wanted = luaL_checkinteger(L, 2);
        n = wanted < 0 ? 0 : (wanted > registered ? registered : int32_t(wanted));
    }
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        luaPushValue<CDismissal*>(L, innings->getDismissal(registered - 1 - i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

bool isDeclared(const CInnings& innings) { return innings.isDeclared(); }
bool isInProgress(const CInnings& innings) { return innings.isInProgress(); }

} // namespace

void luaRegisterCInnings(paLuaTableScope& scope)
{
    luaBeginClass<CInnings>(scope, "CInnings")
        .field("battingSide", &CInnings::battingSide)
        .field("legalBallsBowled", &CInnings::legalBallsBowled)
        .field("totalBallsBowled", &CInnings::totalBallsBowled)
        .field("totalBallsSimulated", &CInnings::totalBallsSimulated)
        .field("oversBowled", &CInnings::oversBowled)
        .readOnlyField("oversLostToStoppage", &CInnings::oversLostToStoppage)
        .readOnlyField("oversLostToDelay", &CInnings::oversLostToDelay)
        .readOnlyField("wicketsTaken", &CInnings::wicketsTaken)
        .field("runsEarnedByRunning", &CInnings::runsEarnedByRunning)
        .field("runsEarnedFromFours", &CInnings::runsEarnedFromFours)
        .field("runsEarnedFromSixes", &CInnings::runsEarnedFromSixes)
        .field("runsEarnedFromByes", &CInnings::runsEarnedFromByes)
        .field("runsEarnedFromLegByes", &CInnings::runsEarnedFromLegByes)
        .field("runsEarnedFromNoBalls", &CInnings::runsEarnedFromNoBalls)
        .field("runsEarnedFromWides", &CInnings::runsEarnedFromWides)
        .readOnlyField("runsAddedByDuckworthLewis", &CInnings::runsAddedByDuckworthLewis)
        .readOnlyField("runsRemovedByDuckworthLewis", &CInnings::runsRemovedByDuckworthLewis)
        .field("time", &CInnings::time)
        .property("declared", isDeclared)
        .property("inProgress", isInProgress)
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
        .method("registerOver", &CInnings::registerOver)
        .method("getOver", luaGetOver)
        .method("getCurrentOver", luaGetCurrentOver)
        .rawFunction("getOvers", getOvers)
        .rawFunction("getPreviousOvers", getPreviousOvers)
        .rawFunction("addOvers", addOvers)
        .method("registerDismissal", luaRegisterDismissal)
        .method("getDismissal", luaGetDismissal)
        .method("getLastDismissal", &CInnings::getLastDismissal)
        .method("getDismissalForPlayer", &CInnings::getDismissalForPlayer)
        .rawFunction("getPreviousDismissals", getPreviousDismissals)
        .method("registerUnsuccessfulChallenge", luaRegisterUnsuccessfulChallenge)
        .method("getUnsuccessfulChallenges", luaGetUnsuccessfulChallenges)
        .method("resetUnsuccessfulChallenges", &CInnings::resetUnsuccessfulChallenges);
}
