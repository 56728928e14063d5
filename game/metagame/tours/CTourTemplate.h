#pragma once
// A tour laid out on a calendar of days from its start: a touring club's
// visit to a host, with up to five warm-up matches and up to three
// competitions. The add and move operations keep one rule: no day is held
// by two events (warm-ups and competition rounds together). A plain record
// without pointers, so the manager's table compresses and restores whole.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/tours/CTourEvents.h"

#include <cstdint>

class CClubManager;
class CDataBuffer;
class CEventCalendarWidget;
class CFontRenderer;
class paKeyedBlob;
class paTextureManager;

// What a tour adds to a calendar entry beyond the template's own: whether
// the event is played and won, and for a competition round the opponent
// (or a bye). The template alone shows every event unplayed.
struct CTourCalendarOutcome {
    bool completed = false;
    bool won = false;
    bool bye = false;
    int32_t opponentId = -1; // -1: the template's own choice
};
class ITourCalendarOutcomes {
public:
    virtual CTourCalendarOutcome warmUp(int32_t index) const = 0;
    virtual CTourCalendarOutcome round(int32_t event, int32_t round) const = 0;

protected:
    ~ITourCalendarOutcomes() = default;
};

class CTourTemplate {
public:
    static constexpr int32_t MAX_WARM_UP_EVENTS = 5;
    static constexpr int32_t MAX_COMPETITION_EVENTS = 3;
    static constexpr int32_t MAX_COMPETITION_ROUNDS = CCompetitionEvent::MAX_ROUNDS;
    static constexpr uint8_t NO_MORE_EVENTS = 255;
    static constexpr int32_t kNameBytes = 22;

    // Copies the text, cut to keep the terminator, the rest zero.
    void setName(const char* text);

    int32_t getWarmUpEventCount() const { return warmUpEvents.count; }
    int32_t getCompetitionEventCount() const { return competitionEvents.count; }
    // 0-based; null outside the list.
    CWarmUpEvent* getWarmUpEventByIndex(int32_t i);
    CCompetitionEvent* getCompetitionEventByIndex(int32_t i);
    const CWarmUpEvent* getWarmUpEventByIndex(int32_t i) const;
    const CCompetitionEvent* getCompetitionEventByIndex(int32_t i) const;
    // The index of the event of the same identity, -1 when none.
    int32_t findWarmUpEvent(const CWarmUpEvent& event) const;
    int32_t findCompetitionEvent(const CCompetitionEvent& event) const;

    // The day is held by an event, the excepted warm-up (same start day) or
    // the excepted round of the excepted competition aside. A round of -1
    // excepts nothing.
    bool isDayTaken(int32_t day, const CWarmUpEvent* exceptWarmUp, const CCompetitionEvent* exceptCompetition,
                    int32_t exceptRound) const;
    // Appends a copy when the event's days are free; false (nothing changes)
    // when one is taken or the list is full.
    bool tryToAddWarmUpEvent(const CWarmUpEvent& event);
    // Places the rounds into free blocks from startDay on (each start below
    // tourLength) and appends a copy once every round has a day. The event
    // keeps the days placed either way. False when a round found no day,
    // the list is full or the template has more rounds than an event holds.
    bool tryToAddCompetitionOnStartDay(CCompetitionEvent& event, int32_t startDay, int32_t tourLength);
    // Moves a held event (one of this template's own) towards start + delta,
    // clamped into the tour, searching on in the move's direction when
    // keepSearching. True when it moved; a failed move changes nothing.
    bool tryToMoveWarmUpEventBy(CWarmUpEvent& event, int32_t delta, int32_t tourLength, bool keepSearching);
    bool tryToMoveCompetitionEventBy(CCompetitionEvent& event, int32_t round, int32_t delta, int32_t tourLength,
                                     bool keepSearching);
    // Removes the first event of the same identity; false when none is held.
    bool deleteWarmUpEvent(const CWarmUpEvent& event);
    bool deleteCompetitionEvent(const CCompetitionEvent& event);
    // Empties both event lists.
    void clearEvents();

    // The smallest start day at or after fromDay, NO_MORE_EVENTS when none.
    uint8_t getNextEventStartDay(int32_t fromDay) const;
    // The event starting exactly on the day: its days per match, with the
    // warm-up's index or the competition's index and 0-based round set (the
    // others untouched); 255 when none starts that day.
    uint8_t getEventStartingOnDay(int32_t day, int32_t* warmUp, int32_t* competition, int32_t* round) const;
    // The event holding the day: a warm-up index, or a competition index and
    // its 0-based round. False when the day is free.
    bool getEventOnDay(int32_t day, int32_t* warmUp, int32_t* competition, int32_t* round) const;

    bool getIsClubPartOfTour(int32_t clubId) const;
    // Marks every club of the tour: warm-up opponents (255 included), the
    // third club of three-club competitions, host and touring club.
    void addClubIdsToSet(bool (&set)[256]) const;

    // Fills the calendar with the events between firstDay and endDay, the
    // day firstDay in firstCell (0 or more); outcomes, when given, decide
    // the played and won flags and the competitions' opponents.
    void addEventsToCalendar(CFontRenderer* fonts, paTextureManager* textures, CClubManager& clubs,
                             CEventCalendarWidget& calendar, int32_t firstDay, int32_t endDay, int32_t firstCell,
                             const ITourCalendarOutcomes* outcomes = nullptr) const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing fields take their defaults, stored events past the lists'
    // room are left out; older records' start date sets the year and month.
    // False when a stored field lies outside the blob.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

    char name[kNameBytes] = {};
    uint16_t startYear = 0;
    uint8_t startMonth = 0;
    CTourList<CWarmUpEvent, MAX_WARM_UP_EVENTS> warmUpEvents;
    CTourList<CCompetitionEvent, MAX_COMPETITION_EVENTS> competitionEvents;
    uint8_t where = 1;
    uint8_t hostId = 255;
    uint8_t touringId = 255;

private:
    // The n days from day on are all free of events (the exceptions aside).
    bool daysFree(int32_t day, int32_t n, const CWarmUpEvent* exceptWarmUp, const CCompetitionEvent* exceptCompetition,
                  int32_t exceptRound) const;
    // The rounds of a held competition event that have days.
    static int32_t placedRounds(const CCompetitionEvent& event);
};

PA_LUA_CLASS(CTourTemplate, g_CTourTemplateClassInfo);
extern int32_t g_CTourTemplateRegistration;
// "CTourTemplate" (constructible; indexes and rounds 1-based, events by
// reference; moving an event this template does not hold and an index or
// round outside the lists are Lua errors), with the class constants.
void luaRegisterCTourTemplate(paLuaTableScope& scope);
