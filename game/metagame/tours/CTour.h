#pragma once
// A tour being played: a copy of a tour template, how far the tour has got
// (its days before completedUpToDay are done), the results of its warm-ups
// and its competitions, and when a result last came in. Result slots follow
// the template's event lists by index.
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/tours/CTourTemplate.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <cstdint>

class CDataBuffer;
class paKeyedBlob;

class CTour {
public:
    CTour();

    CTourTemplate& getTemplate() { return m_template; }
    const CTourTemplate& getTemplate() const { return m_template; }
    // Copies a whole template in (fields and both event lists).
    void setTemplate(const CTourTemplate& tmpl) { m_template = tmpl; }
    uint8_t getCompletedUpToDay() const { return m_completedUpToDay; }
    void setCompletedUpToDay(int32_t day) { m_completedUpToDay = uint8_t(day); }
    UTCTime getLastChangeTime() const { return m_lastChangeTime; }
    void setLastChangeTime(UTCTime time) { m_lastChangeTime = time; }

    // Competition i takes event i's rules, then the host, the touring club
    // and, in a three-club competition, the third club.
    void beginCompetitions();
    // The first event start at or after completedUpToDay; 255 when none.
    uint8_t getDaysIntoTourOfNextIncompleteEvent() const;
    // The slots of the template's events (by identity); null when the
    // template holds no such event.
    CCompetition* getCompetition(const CCompetitionEvent& event);
    CMatchResult* getWarmUpResult(const CWarmUpEvent& event);
    const CCompetition& getCompetitionSlot(int32_t i) const { return m_competitions[i]; }
    const CMatchResult& getWarmUpResultSlot(int32_t i) const { return m_warmUpResults[i]; }
    // Files the result under the warm-up or competition round starting on
    // the day and moves the tour past it. False, and nothing changes, when
    // no event starts on the day.
    bool addMatchResult(int32_t day, const CMatchResult& result);
    // The template's calendar with the tour's outcomes.
    void addEventsToCalendar(CFontRenderer* fonts, paTextureManager* textures, CClubManager& clubs,
                             CEventCalendarWidget& calendar, int32_t firstDay, int32_t endDay,
                             int32_t firstCell) const;
    // Some five-match series of the tour is complete with five away wins.
    bool getHasTouringTeamWonAllMatchesInA5MatchSeries() const;

    static void addKeyedLayout(paKeyedBlob* blob);
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // Missing fields keep their defaults; stored counts above the slots are
    // cut to them. False when a stored field lies outside the blob.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

private:
    class CalendarOutcomes;

    CTourTemplate m_template;
    uint8_t m_completedUpToDay = 0;
    CMatchResult m_warmUpResults[CTourTemplate::MAX_WARM_UP_EVENTS] = {};
    CCompetition m_competitions[CTourTemplate::MAX_COMPETITION_EVENTS];
    UTCTime m_lastChangeTime;
};

PA_LUA_CLASS(CTour, g_CTourClassInfo);
extern int32_t g_CTourRegistration;
// "CTour" (constructible): template (a view), name, completedUpToDay,
// lastChangeTime, setTemplate, beginCompetitions,
// getDaysIntoTourOfNextIncompleteEvent, getCompetition and getWarmUpResult
// (views; an event the tour's template does not hold is a Lua error),
// addMatchResult (false on a day no event starts), addEventsToCalendar,
// getHasTouringTeamWonAllMatchesInA5MatchSeries.
void luaRegisterCTour(paLuaTableScope& scope);
