#pragma once
// The events of a tour: warm-up matches against one opponent each, and
// competitions whose rounds each take a block of days. Days are 8-bit counts
// from the start of the tour; an event holds the days from its start up to,
// not including, its start plus its match type's days per match. Plain
// records: they live by value in their template and copy as blocks.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"
#include "game/metagame/tours/detail/CTourList.h"
#include "game/rules/format/CMatchType.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

constexpr uint8_t INVALID_GROUND_INDEX = 255;

class CWarmUpEvent {
public:
    uint8_t getDaysFromStartOfTour() const { return daysFromStartOfTour; }
    void setDaysFromStartOfTour(int32_t day) { daysFromStartOfTour = uint8_t(day); }
    uint8_t getGroundIndex() const { return groundIndex; }
    void setGroundIndex(int32_t index) { groundIndex = uint8_t(index); }
    uint8_t getMatchDuration() const { return matchType.daysPerMatch; }
    // Events are the same event when they start on the same day.
    bool operator==(const CWarmUpEvent& other) const { return daysFromStartOfTour == other.daysFromStartOfTour; }

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing fields take their defaults; false when a stored field lies
    // outside the blob.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    uint8_t daysFromStartOfTour = 0;
    uint8_t groundIndex = INVALID_GROUND_INDEX;
    uint8_t opponentId = 255;
    CMatchType matchType;
};

class CCompetitionEvent {
public:
    static constexpr int32_t MAX_ROUNDS = 12;
    using DayList = CTourList<uint8_t, MAX_ROUNDS>;

    // Rounds are 0-based here.
    int32_t getRoundCount() const { return competitionTemplate.getRoundCount(); }
    uint8_t getMatchDuration() const { return competitionTemplate.matchType.daysPerMatch; }
    uint8_t getDaysFromStartOfTour(int32_t round) const;
    void setDaysFromStartOfTour(int32_t day, int32_t round);
    uint8_t getGroundIndex(int32_t round) const;
    void setGroundIndex(int32_t index, int32_t round);
    // start(round) <= day < start(round) + days per match, in 8-bit days.
    bool getEventIsOnDay(int32_t round, int32_t day) const;
    // Sorts the round start days ascending; the grounds keep their places.
    void sortStartDays();
    // The first round's start day, the event's identity.
    uint8_t firstRoundDay() const { return getDaysFromStartOfTour(0); }
    bool operator==(const CCompetitionEvent& other) const { return firstRoundDay() == other.firstRoundDay(); }

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    DayList daysFromStartOfTour;
    DayList groundIndex;
    uint8_t additionalOpponentId = 255;
    CCompetitionTemplate competitionTemplate;
};

PA_LUA_CLASS(CWarmUpEvent, g_CWarmUpEventClassInfo);
PA_LUA_CLASS(CCompetitionEvent, g_CCompetitionEventClassInfo);
extern int32_t g_CTourEventsRegistration;
// "CWarmUpEvent" and "CCompetitionEvent" (constructible; rounds 1-based,
// a round outside the event's days a Lua error; isWarmUpMatch).
void luaRegisterCTourEvents(paLuaTableScope& scope);
