#include "game/metagame/tours/CTour.h"

#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/text/CFontRenderer.h"
#include "engine/render/textures/paTextureManager.h"
#include "game/metagame/competitions/CRound.h"
#include "engine/core/serial/paNestedRecord.h"
#include "game/ui/competitions/CEventCalendarWidget.h"

#include <algorithm>
#include <cstring>

CTour::CTour() : m_lastChangeTime(UTCTime::now()) {}

void CTour::beginCompetitions()
{
    for (int32_t i = 0; i < m_template.competitionEvents.count; ++i) {
        const CCompetitionEvent& event = m_template.competitionEvents.items[i];
        CCompetition& competition = m_competitions[i];
        competition.setTemplate(event.competitionTemplate);
        competition.addClub(m_template.hostId);
        competition.addClub(m_template.touringId);
        if (event.competitionTemplate.numClubs == 3)
            competition.addClub(event.additionalOpponentId);
    }
}

uint8_t CTour::getDaysIntoTourOfNextIncompleteEvent() const
{
    return m_template.getNextEventStartDay(m_completedUpToDay);
}

CCompetition* CTour::getCompetition(const CCompetitionEvent& event)
{
    const int32_t i = m_template.findCompetitionEvent(event);
    return i >= 0 ? &m_competitions[i] : nullptr;
}

CMatchResult* CTour::getWarmUpResult(const CWarmUpEvent& event)
{
    const int32_t i = m_template.findWarmUpEvent(event);
    return i >= 0 ? &m_warmUpResults[i] : nullptr;
}

namespace {

// The first match of the round that is not a bye, with its position; null
// when the fixture has no such round or match.
const CMatch* firstRealMatch(const CCompetition& competition, int32_t round, int32_t* position)
{
    *position = 0;
    if (round < 0 || round >= competition.getFixtureRoundCount())
        return nullptr;
    return competition.getRound(round).nextNonByeMatch(position);
}

} // namespace

bool CTour::addMatchResult(int32_t day, const CMatchResult& result)
{
    int32_t warmUp = -1, competition = -1, round = -1;
    const uint8_t n = m_template.getEventStartingOnDay(day, &warmUp, &competition, &round);
    // A day on which nothing starts would move the tour back; it is refused.
    if (warmUp < 0 && competition < 0)
        return false;
    if (warmUp >= 0) {
        m_warmUpResults[warmUp] = result;
    } else {
        int32_t position = 0;
        if (firstRealMatch(m_competitions[competition], round, &position))
            m_competitions[competition].setMatchResult(round, position, result);
    }
    m_completedUpToDay = uint8_t(day + n);
    m_lastChangeTime = UTCTime::now();
    return true;
}

bool CTour::getHasTouringTeamWonAllMatchesInA5MatchSeries() const
{
    for (int32_t i = 0; i < m_template.competitionEvents.count; ++i) {
        const CCompetition& competition = m_competitions[i];
        if (competition.getTemplate().compType != CompSeries || competition.getRoundCount() != 5 ||
            !competition.isComplete())
            continue;
        int32_t home = 0, away = 0;
        competition.countSeriesWins(&home, &away);
        if (away == 5)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- calendar

class CTour::CalendarOutcomes final : public ITourCalendarOutcomes {
public:
    explicit CalendarOutcomes(const CTour& tour) : m_tour(tour) {}

    CTourCalendarOutcome warmUp(int32_t index) const override
    {
        const CWarmUpEvent& event = m_tour.m_template.warmUpEvents.items[index];
        CTourCalendarOutcome outcome;
        outcome.completed = event.daysFromStartOfTour < m_tour.m_completedUpToDay;
        if (outcome.completed) {
            CMatchResultSummary summary;
            m_tour.m_warmUpResults[index].fillResultSummary(CMatchResultRules::fromMatchType(event.matchType),
                                                            &summary);
            outcome.won = !summary.homeWon;
        }
        return outcome;
    }

    CTourCalendarOutcome round(int32_t event, int32_t round) const override
    {
        const CCompetition& competition = m_tour.m_competitions[event];
        const uint8_t touring = m_tour.m_template.touringId;
        CTourCalendarOutcome outcome;
        int32_t position = 0;
        const CMatch* match = firstRealMatch(competition, round, &position);
        const bool touringHome = match && match->homeId == touring;
        const bool touringAway = match && match->awayId == touring;
        if (!touringHome && !touringAway) {
            outcome.bye = true;
            outcome.opponentId = CMatch::kByeClubId;
            return outcome;
        }
        outcome.opponentId = touringHome ? match->awayId : match->homeId;
        const CCompetitionEvent& held = m_tour.m_template.competitionEvents.items[event];
        outcome.completed = held.getDaysFromStartOfTour(round) < m_tour.m_completedUpToDay;
        if (outcome.completed) {
            CMatchResultSummary summary;
            competition.getMatchResult(round, position)
                .fillResultSummary(CMatchResultRules::fromMatchType(held.competitionTemplate.matchType), &summary);
            outcome.won = touringHome ? summary.homeWon : !summary.homeWon;
        }
        return outcome;
    }

private:
    const CTour& m_tour;
};

void CTour::addEventsToCalendar(CFontRenderer* fonts, paTextureManager* textures, CClubManager& clubs,
                                CEventCalendarWidget& calendar, int32_t firstDay, int32_t endDay,
                                int32_t firstCell) const
{
    const CalendarOutcomes outcomes(*this);
    m_template.addEventsToCalendar(fonts, textures, clubs, calendar, firstDay, endDay, firstCell, &outcomes);
}

// ---------------------------------------------------------------- keyed record

namespace {

void addTemplateLayout(paKeyedBlob* blob) { CTourTemplate::addKeyedLayout(blob); }

} // namespace

void CTour::addKeyedLayout(paKeyedBlob* blob)
{
    blob->addField("tourTemplate", nestedRecordSize(addTemplateLayout));
    blob->addField("completedUpToDay", 1);
    blob->addField("warmUpResultsCount", 2);
    blob->addField("warmUpResults",
                   uint32_t(nestedArraySize(&CMatchResult::addKeyedLayout, CTourTemplate::MAX_WARM_UP_EVENTS)));
    blob->addField("competitionsCount", 2);
    blob->addField("competitions",
                   uint32_t(nestedArraySize(&CCompetition::addKeyedLayout, CTourTemplate::MAX_COMPETITION_EVENTS)));
    blob->addField("lastChangeTime", 8);
}

void CTour::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeNestedRecord(blob, buffer, base, "tourTemplate", addTemplateLayout,
                      [&](const paKeyedBlob& inner, int32_t at) { m_template.writeKeyed(inner, buffer, at); });
    blob.writeField(buffer, base, "completedUpToDay", &m_completedUpToDay, 1);
    writeSchemaFieldBe16(blob, buffer, base, "warmUpResultsCount", CTourTemplate::MAX_WARM_UP_EVENTS);
    writeArray(blob, buffer, base, "warmUpResults", CTourTemplate::MAX_WARM_UP_EVENTS, &CMatchResult::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_warmUpResults[i].writeKeyed(inner, buffer, at);
               });
    writeSchemaFieldBe16(blob, buffer, base, "competitionsCount", CTourTemplate::MAX_COMPETITION_EVENTS);
    writeArray(blob, buffer, base, "competitions", CTourTemplate::MAX_COMPETITION_EVENTS,
               &CCompetition::addKeyedLayout, [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                   m_competitions[i].writeKeyed(inner, buffer, at);
               });
    // The time's bytes least significant first, as the older saves hold it.
    uint8_t bytes[8];
    for (int32_t i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(m_lastChangeTime.seconds) >> (8 * i));
    blob.writeField(buffer, base, "lastChangeTime", bytes, 8);
}

bool CTour::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readNestedRecord(blob, buffer, base, "tourTemplate", [&](const paKeyedBlob& stored, int32_t at) {
        return m_template.readKeyed(stored, buffer, at);
    });
    sound &= blob.readFieldInt8(buffer, base, "completedUpToDay", &m_completedUpToDay, 0) != paKeyedBlob::kError;
    uint16_t results = 0;
    sound &= readKeyedFieldInt16(&blob, buffer, base, "warmUpResultsCount", &results, 0) != paKeyedBlob::kError;
    sound &= readArray(blob, buffer, base, "warmUpResults",
                       std::min<int32_t>(results, CTourTemplate::MAX_WARM_UP_EVENTS),
                       [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                           CMatchResult read;
                           const bool inside = read.readKeyed(inner, buffer, at);
                           m_warmUpResults[i] = read;
                           return inside;
                       }) != paArrayRead::Corrupt;
    uint16_t competitions = 0;
    sound &= readKeyedFieldInt16(&blob, buffer, base, "competitionsCount", &competitions, 0) != paKeyedBlob::kError;
    sound &= readArray(blob, buffer, base, "competitions",
                       std::min<int32_t>(competitions, CTourTemplate::MAX_COMPETITION_EVENTS),
                       [&](const paKeyedBlob& inner, int32_t at, int32_t i) {
                           CCompetition read;
                           const bool inside = read.readKeyed(inner, buffer, at);
                           m_competitions[i] = read;
                           return inside;
                       }) != paArrayRead::Corrupt;
    if (blob.findField("lastChangeTime")) {
        uint8_t bytes[8] = {};
        if (blob.readField(buffer, base, "lastChangeTime", bytes, 8) == paKeyedBlob::kError)
            return false;
        uint64_t seconds = 0;
        for (int32_t i = 7; i >= 0; --i)
            seconds = seconds << 8 | bytes[i];
        m_lastChangeTime.seconds = int64_t(seconds);
    }
    return sound;
}

// ---------------------------------------------------------------- Lua

paLuaClassInfo g_CTourClassInfo;
PA_LUA_REGISTRATION(luaRegisterCTour, g_CTourRegistration);

namespace {

paLuaView<CTourTemplate> luaTemplate(CTour& tour) { return {&tour.getTemplate()}; }
const char* luaName(const CTour& tour)
{
    // The name field always ends inside its bytes.
    return tour.getTemplate().name;
}
int32_t luaCompleted(const CTour& tour) { return tour.getCompletedUpToDay(); }
void luaSetCompleted(CTour& tour, paLuaInteger day) { tour.setCompletedUpToDay(int32_t(day.value)); }
paLuaView<CCompetition> luaCompetitionOf(CTour& tour, lua_State* L, const CCompetitionEvent& event)
{
    CCompetition* competition = tour.getCompetition(event);
    if (!competition)
        luaL_error(L, "CTour.getCompetition: the tour's template holds no such competition");
    return {competition};
}
paLuaView<CMatchResult> luaWarmUpResultOf(CTour& tour, lua_State* L, const CWarmUpEvent& event)
{
    CMatchResult* result = tour.getWarmUpResult(event);
    if (!result)
        luaL_error(L, "CTour.getWarmUpResult: the tour's template holds no such warm-up");
    return {result};
}
bool luaAddResult(CTour& tour, paLuaInteger day, const CMatchResult& result)
{
    return day.value >= 0 && day.value <= 255 && tour.addMatchResult(int32_t(day.value), result);
}
void luaTourCalendar(const CTour& tour, lua_State* L, CFontRenderer* fonts, paTextureManager* textures,
                    CClubManager& clubs, CEventCalendarWidget& calendar, paLuaInteger firstDay, paLuaInteger endDay,
                    paLuaInteger firstCell)
{
    if (firstCell.value < 0 || firstCell.value >= CEventCalendarWidget::kCells)
        luaL_error(L, "CTour.addEventsToCalendar: the first cell %d is not 0 to %d", int(firstCell.value),
                   int(CEventCalendarWidget::kCells - 1));
    tour.addEventsToCalendar(fonts, textures, clubs, calendar,
                             int32_t(std::clamp<lua_Integer>(firstDay.value, -1, 512)),
                             int32_t(std::clamp<lua_Integer>(endDay.value, -1, 512)), int32_t(firstCell.value));
}

} // namespace

void luaRegisterCTour(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CTourTemplateRegistration);
    luaRunClassRegistration(scope, g_CCompetitionRegistration);
    luaBeginClass<CTour>(scope, "CTour")
        .ownedConstructor<>()
        .property("template", &luaTemplate)
        .property("name", &luaName)
        .property("completedUpToDay", &luaCompleted, &luaSetCompleted)
        .property("lastChangeTime", &CTour::getLastChangeTime, &CTour::setLastChangeTime)
        .method("setTemplate", &CTour::setTemplate)
        .method("beginCompetitions", &CTour::beginCompetitions)
        .method("getDaysIntoTourOfNextIncompleteEvent", &CTour::getDaysIntoTourOfNextIncompleteEvent)
        .method("getCompetition", &luaCompetitionOf)
        .method("getWarmUpResult", &luaWarmUpResultOf)
        .method("addMatchResult", &luaAddResult)
        .method("addEventsToCalendar", &luaTourCalendar)
        .method("getHasTouringTeamWonAllMatchesInA5MatchSeries",
                &CTour::getHasTouringTeamWonAllMatchesInA5MatchSeries);
}
