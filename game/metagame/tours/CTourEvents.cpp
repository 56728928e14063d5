/*
 * Stores a tour's warm-ups and competitions in keyed blobs, answers per-round questions about days
 * and grounds, and gives both event classes to scripts. A field table per class drives its layout,
 * write and read, with the match type or competition template kept as a nested record. A
 * competition's start days and grounds are parallel lists indexed by round, and its first start
 * day is also what equality compares. The C++ methods count rounds from 0; the script functions
 * count from 1 and convert through checkedRound.
 */
#include "game/metagame/tours/CTourEvents.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paNestedRecord.h"
#include "game/metagame/tours/detail/paTourScriptNumbers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// ORDER: the saved warm-up; its match type follows as a nested record.
constexpr paSchemaField kWarmUpFields[] = {
    PA_SAVED_FIELD(CWarmUpEvent, daysFromStartOfTour, Byte, 0),
    PA_SAVED_FIELD(CWarmUpEvent, groundIndex, Byte, INVALID_GROUND_INDEX),
    PA_SAVED_FIELD(CWarmUpEvent, opponentId, Byte, 255),
};
// The match type's names inside the warm-up's nested record, a quoted "mt".
constexpr const char* kWarmUpMatchTypePrefix = "\"mt\"";

// The layout function passed to nestedRecordSize takes the blob alone, so this wrapper fixes the
// prefix. The write and the read must pass the same prefix, or the field names will not match.
void addWarmUpMatchType(paKeyedBlob* blob) { CMatchType::declareSaveFields(blob, kWarmUpMatchTypePrefix); }

// A day list saved as its count and the list's bytes, the rest zero.
void writeDayList(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base, const char* countName,
                  const char* name, const CCompetitionEvent::DayList& list)
{
    // The byte field has 12 places whatever the count. Days 2, 9 and 16 are saved as count 3 and
    // the bytes 2, 9, 16 and nine zeros, so only the count separates real entries from filling.
    writeSchemaFieldBe16(blob, buffer, base, countName, uint16_t(list.count));
    uint8_t bytes[CCompetitionEvent::MAX_ROUNDS] = {};
    memcpy(bytes, list.items, size_t(list.count));
    blob.writeField(buffer, base, name, bytes, CCompetitionEvent::MAX_ROUNDS);
}

bool readDayList(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base, const char* countName,
                 const char* name, CCompetitionEvent::DayList* list)
{
    uint16_t count = 0;
    bool sound = readKeyedFieldInt16(&blob, buffer, base, countName, &count, 0) != paKeyedBlob::kError;
    // Without the byte field the list keeps what it held, and the count's own read decides the
    // result.
    if (!blob.findField(name))
        return sound;
    uint8_t bytes[CCompetitionEvent::MAX_ROUNDS] = {};
    if (blob.readField(buffer, base, name, bytes, CCompetitionEvent::MAX_ROUNDS) == paKeyedBlob::kError)
        return false;
    // The list is cleared only after its bytes have been read, so a failed read leaves it alone.
    // The count is cut to the storage: a stored 40 gives 12 entries, a missing count gives none.
    list->clear();
    for (int32_t i = 0; i < std::min<int32_t>(count, CCompetitionEvent::MAX_ROUNDS); ++i)
        list->append(bytes[i]);
    return sound;
}

} // namespace

// ---------------------------------------------------------------- warm-up

void CWarmUpEvent::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kWarmUpFields);
    blob->addField("matchType", nestedRecordSize(addWarmUpMatchType));
}

void CWarmUpEvent::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kWarmUpFields);
    writeNestedRecord(blob, buffer, base, "matchType", addWarmUpMatchType,
                      [&](const paKeyedBlob& inner, int32_t at) {
                          matchType.writeSaveData(inner, buffer, at, kWarmUpMatchTypePrefix);
                      });
}

bool CWarmUpEvent::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kWarmUpFields);
    sound &= readNestedRecord(blob, buffer, base, "matchType", [&](const paKeyedBlob& stored, int32_t at) {
        return matchType.readSaveData(stored, buffer, at, kWarmUpMatchTypePrefix);
    });
    return sound;
}

// ---------------------------------------------------------------- competition

uint8_t CCompetitionEvent::getDaysFromStartOfTour(int32_t round) const
{
    // The bound is the 12 slots of storage, not the list's count. A round outside it answers 0,
    // which is also a valid day, so the caller has to know that the round exists.
    return round >= 0 && round < MAX_ROUNDS ? daysFromStartOfTour.items[round] : 0;
}

void CCompetitionEvent::setDaysFromStartOfTour(int32_t day, int32_t round)
{
    // Only the slot changes, not the count, so the list must already cover the round for the day
    // to be sorted and saved. The day is narrowed to 8 bits: 260 is stored as 4.
    if (round >= 0 && round < MAX_ROUNDS)
        daysFromStartOfTour.items[round] = uint8_t(day);
}

uint8_t CCompetitionEvent::getGroundIndex(int32_t round) const
{
    return round >= 0 && round < MAX_ROUNDS ? groundIndex.items[round] : INVALID_GROUND_INDEX;
}

void CCompetitionEvent::setGroundIndex(int32_t index, int32_t round)
{
    if (round >= 0 && round < MAX_ROUNDS)
        groundIndex.items[round] = uint8_t(index);
}

bool CCompetitionEvent::getEventIsOnDay(int32_t round, int32_t day) const
{
    // With start 10 and five days per match, end is 15: days 10 to 14 are inside and day 15 is
    // not. A duration of 0 covers no day. Start plus duration has to stay within 255, because end
    // is an 8-bit value too.
    const uint8_t start = getDaysFromStartOfTour(round);
    const uint8_t end = uint8_t(start + getMatchDuration());
    return start <= uint8_t(day) && uint8_t(day) < end;
}

void CCompetitionEvent::sortStartDays()
{
    // Sorting stops at the count, so values in unused slots cannot move in among the real days. It
    // can change the event's identity: 9, 2, 16 becomes 2, 9, 16, and the event then equals one
    // that starts on day 2 instead of day 9.
    std::sort(daysFromStartOfTour.items, daysFromStartOfTour.items + daysFromStartOfTour.count);
}

namespace {

// ORDER: the saved competition event; counts and lists are its own.
constexpr paSchemaField kCompetitionEventFields[] = {
    paCountField("daysFromStartOfTourCount"),
    paCustomField("daysFromStartOfTour", CCompetitionEvent::MAX_ROUNDS),
    paCountField("groundIndexCount"),
    paCustomField("groundIndex", CCompetitionEvent::MAX_ROUNDS),
    PA_SAVED_FIELD(CCompetitionEvent, additionalOpponentId, Byte, 255),
};

void addEventTemplate(paKeyedBlob* blob) { CCompetitionTemplate::addKeyedLayout(blob); }

} // namespace

void CCompetitionEvent::addKeyedLayout(paKeyedBlob* blob)
{
    addSchemaFields(*blob, kCompetitionEventFields);
    blob->addField("competitionTemplate", nestedRecordSize(addEventTemplate));
}

void CCompetitionEvent::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeSchemaFields(blob, buffer, base, this, kCompetitionEventFields);
    writeDayList(blob, buffer, base, "daysFromStartOfTourCount", "daysFromStartOfTour", daysFromStartOfTour);
    writeDayList(blob, buffer, base, "groundIndexCount", "groundIndex", groundIndex);
    writeNestedRecord(blob, buffer, base, "competitionTemplate", addEventTemplate,
                      [&](const paKeyedBlob& inner, int32_t at) { competitionTemplate.writeKeyed(inner, buffer, at); });
}

bool CCompetitionEvent::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readSchemaFields(blob, buffer, base, this, kCompetitionEventFields);
    sound &= readDayList(blob, buffer, base, "daysFromStartOfTourCount", "daysFromStartOfTour", &daysFromStartOfTour);
    sound &= readDayList(blob, buffer, base, "groundIndexCount", "groundIndex", &groundIndex);
    // Gives each stored start day a ground entry: three days with one stored ground get two
    // INVALID_GROUND_INDEX entries. Both lists must have been read by now. A longer ground list is
    // kept as it is.
    while (groundIndex.count < daysFromStartOfTour.count)
        groundIndex.append(INVALID_GROUND_INDEX);
    sound &= readNestedRecord(blob, buffer, base, "competitionTemplate", [&](const paKeyedBlob& stored, int32_t at) {
        return competitionTemplate.readKeyed(stored, buffer, at);
    });
    return sound;
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CWarmUpEventClassInfo;
paLuaClassInfo g_CCompetitionEventClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTourEvents, g_CTourEventsRegistration);

namespace {

int32_t luaOpponent(const CWarmUpEvent& e) { return e.opponentId; }
void luaSetOpponent(CWarmUpEvent& e, paLuaInteger id) { e.opponentId = uint8_t(id.value); }
int32_t luaAdditionalOpponent(const CCompetitionEvent& e) { return e.additionalOpponentId; }
void luaSetAdditionalOpponent(CCompetitionEvent& e, paLuaInteger id) { e.additionalOpponentId = uint8_t(id.value); }
void luaSetWarmUpDay(CWarmUpEvent& e, paLuaInteger day) { e.setDaysFromStartOfTour(int32_t(day.value)); }
void luaSetWarmUpGround(CWarmUpEvent& e, paLuaInteger index) { e.setGroundIndex(int32_t(index.value)); }

// A round a script names lies inside the event's storage.
int32_t checkedRound(lua_State* L, paLuaInteger round)
{
    // The script's value is tested before it is narrowed, so a huge number cannot wrap into the
    // range. Round 1 becomes 0 and round 12 becomes 11; the limit is the storage, not the
    // competition's round count.
    if (round.value < 1 || round.value > CCompetitionEvent::MAX_ROUNDS)
        luaL_error(L, "CCompetitionEvent: round %d is not 1 to %d", tourShownNumber(round),
                   int(CCompetitionEvent::MAX_ROUNDS));
    return int32_t(round.value - 1);
}
bool luaIsOnDay(const CCompetitionEvent& e, lua_State* L, paLuaInteger round, paLuaInteger day)
{
    return e.getEventIsOnDay(checkedRound(L, round), int32_t(day.value));
}
int32_t luaRoundDay(const CCompetitionEvent& e, lua_State* L, paLuaInteger round)
{
    return e.getDaysFromStartOfTour(checkedRound(L, round));
}
void luaSetRoundDay(CCompetitionEvent& e, lua_State* L, paLuaInteger day, paLuaInteger round)
{
    // checkedRound runs before the setter is entered, so a bad round raises the error with nothing
    // changed. Scripts pass the day first and the round second, as in C++.
    e.setDaysFromStartOfTour(int32_t(day.value), checkedRound(L, round));
}
int32_t luaRoundGround(const CCompetitionEvent& e, lua_State* L, paLuaInteger round)
{
    return e.getGroundIndex(checkedRound(L, round));
}
void luaSetRoundGround(CCompetitionEvent& e, lua_State* L, paLuaInteger index, paLuaInteger round)
{
    e.setGroundIndex(int32_t(index.value), checkedRound(L, round));
}

} // namespace

void luaRegisterCTourEvents(paLuaTableScope& scope)
{
    // The template class is registered first because CCompetitionEvent shows its template to
    // scripts as a view.
    luaRunClassRegistration(scope, g_CCompetitionTemplateRegistration);
    luaBeginClass<CWarmUpEvent>(scope, "CWarmUpEvent")
        .ownedConstructor<>()
        .property("opponentId", &luaOpponent, &luaSetOpponent)
        .view<&CWarmUpEvent::matchType>("matchType")
        .method("getDaysFromStartOfTour", &CWarmUpEvent::getDaysFromStartOfTour)
        .method("setDaysFromStartOfTour", &luaSetWarmUpDay)
        .method("getMatchDuration", &CWarmUpEvent::getMatchDuration)
        .method("getGroundIndex", &CWarmUpEvent::getGroundIndex)
        .method("setGroundIndex", &luaSetWarmUpGround)
        .equality()
        .boolean("isWarmUpMatch", true);
    // The day and ground methods share their names with the warm-up's but take a round here. The
    // constant isWarmUpMatch lets a script holding either kind of event tell which form to call.
    luaBeginClass<CCompetitionEvent>(scope, "CCompetitionEvent")
        .ownedConstructor<>()
        .property("additionalOpponentId", &luaAdditionalOpponent, &luaSetAdditionalOpponent)
        .view<&CCompetitionEvent::competitionTemplate>("competitionTemplate")
        .method("getEventIsOnDay", &luaIsOnDay)
        .method("getDaysFromStartOfTour", &luaRoundDay)
        .method("setDaysFromStartOfTour", &luaSetRoundDay)
        .method("sortStartDays", &CCompetitionEvent::sortStartDays)
        .method("getGroundIndex", &luaRoundGround)
        .method("setGroundIndex", &luaSetRoundGround)
        .method("getRoundCount", &CCompetitionEvent::getRoundCount)
        .method("getMatchDuration", &CCompetitionEvent::getMatchDuration)
        .equality()
        .boolean("isWarmUpMatch", false);
}
