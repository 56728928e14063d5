// What the match state reports: the crowd's interest, the filled result,
// registering the lineups, career figures, levelled skills, the forecast and
// the save slot's texts.
#include "engine/asset/content/paStringTable.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "tests/support/metagame/player_tables.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "tests/game/rules/match_state_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using matchstatetest::fillClub;
using matchstatetest::newMatchState;

void makeListA(CMatchState* m)
{
    m->matchType.inningsPerSide = 1;
    m->matchType.innings[0].compulsoryClosureOversA = 50;
    m->matchType.innings[0].compulsoryClosureOversB = 50;
}

struct CrowdRow {
    const char* why;
    float x, y;
    int8_t modifier;
    bool knockout;
    int32_t interest;
    int8_t modifierAfter;
};

TEST(MatchStateReports, CrowdInterest)
{
    const CrowdRow rows[] = {
        {"table[2][1][2]", 14, 25, 0, false, 70, 0},
        {"raised to the cap", 14, 25, 50, false, 100, 30},
        {"lowered to 10", 14, 25, -80, false, 10, -60},
        {"a knockout adds 20", 14, 25, 0, true, 90, 0},
        {"a knockout from 75", 14, 12, 0, true, 95, 0},
        {"x 5 selects the last column of x", 5, 25, 0, false, 40, 0},
        {"x 6 selects the first", 6, 25, 0, false, 60, 0},
        {"y 12 selects row 1", 14, 12, 0, false, 75, 0},
        {"NaN falls in the last rows", __builtin_nanf(""), __builtin_nanf(""), 0, false, 60, 0},
    };
    for (const CrowdRow& row : rows) {
        SCOPED_TRACE(row.why);
        auto m = newMatchState();
        makeListA(m.get());
        m->homeTeamConfig.matchClub.grading = ClubGrading_InternationalGrade;
        m->awayTeamConfig.matchClub.grading = ClubGrading_InternationalGrade;
        m->crowdModifier = row.modifier;
        m->loserIsKnockedOutOfCompetition = row.knockout;
        EXPECT_EQ(m->getCrowdInterestInMatch(row.x, row.y), row.interest);
        EXPECT_EQ(m->crowdModifier, row.modifierAfter);
    }
    auto m = newMatchState();
    makeListA(m.get());
    EXPECT_EQ(m->getCrowdInterestInMatch(14, 25), 50) << "not between internationals: column 3";
}

// A one-day match of two lineups, ids 100.. at home and 200.. away.
std::unique_ptr<CMatchState> oneDayMatch()
{
    auto m = newMatchState();
    fillClub(&m->homeTeamConfig.matchClub, 100);
    fillClub(&m->awayTeamConfig.matchClub, 200);
    return m;
}

TEST(MatchStateReports, FillMatchResultLinesAndDismissals)
{
    auto m = oneDayMatch();
    CInnings& first = m->innings[0];
    first.battingSide = 1;
    first.runsEarnedFromByes = 4;
    first.declared = 1;
    first.registerPlayer(100)->timeAtCrease = 0; // did not bat
    CPlayerStats* opener = first.registerPlayer(101);
    opener->timeAtCrease = 1; // not out
    opener->runsScored = 55;
    CPlayerStats* out = first.registerPlayer(102);
    out->timeAtCrease = 3;
    out->runsScored = 12;
    CPlayerStats* bowler = first.registerPlayer(203);
    bowler->ballsBowled = 36;
    bowler->wicketsTaken = 0x101; // the low byte
    CDismissal* caught = first.registerDismissal(102);
    caught->dismissalMethod = kDismissalCaught;
    caught->primaryDismissalAssetId = 203;
    caught->secondaryDismissalAssetId = 999; // not in the bowling lineup
    // A save can name a batter outside the lineup: that dismissal is left out.
    first.registerDismissal(555)->dismissalMethod = kDismissalBowled;
    m->innings[1].battingSide = 0; // never batted

    CMatchResult result;
    const CInningsResult untouched = result.innings[1];
    m->fillMatchResult(&result);
    EXPECT_EQ(result.homeIds[0], 100);
    EXPECT_EQ(result.awayIds[11], 211);
    const CInningsResult& r = result.innings[0];
    EXPECT_TRUE(r.isSet && r.homeBatting && r.declared);
    EXPECT_EQ(r.byes, 4);
    EXPECT_EQ(r.batsmen[0].dismissalMethod, kDismissalDidNotBat);
    EXPECT_EQ(r.batsmen[1].dismissalMethod, kDismissalNotDismissed);
    EXPECT_EQ(r.batsmen[1].runs, 55);
    EXPECT_EQ(r.batsmen[2].dismissalMethod, kDismissalCaught);
    EXPECT_EQ(r.batsmen[2].dismissalBowler, 3);
    EXPECT_EQ(r.batsmen[2].dismissalFielder, 255);
    EXPECT_EQ(r.bowlers[3].balls, 36);
    EXPECT_EQ(r.bowlers[3].wickets, 1);
    EXPECT_EQ(memcmp(&result.innings[1], &untouched, sizeof untouched), 0);
}

struct OversExpiredRow {
    const char* why;
    uint16_t closure;
    uint8_t days, oversPerDay;
    uint16_t bowled, stoppage, delay;
    bool expired;
};

TEST(MatchStateReports, OversExpiredWhenEveryOverOfTheDaysWasUsed)
{
    const OversExpiredRow rows[] = {
        {"two days of 90, 180 used", 0, 2, 90, 170, 6, 4, true},
        {"179 used", 0, 2, 90, 170, 5, 4, false},
        {"compulsory closures", 50, 1, 100, 50, 0, 50, false},
    };
    for (const OversExpiredRow& row : rows) {
        SCOPED_TRACE(row.why);
        auto m = oneDayMatch();
        m->matchType.inningsPerSide = row.closure ? 1 : 2;
        m->matchType.innings[0].compulsoryClosureOversA = row.closure;
        m->matchType.innings[0].compulsoryClosureOversB = row.closure;
        m->matchType.daysPerMatch = row.days;
        m->matchType.oversPerDay = row.oversPerDay;
        m->innings[0].battingSide = 1;
        m->innings[0].oversBowled = row.bowled;
        m->innings[1].battingSide = 2;
        m->innings[1].oversLostToStoppage = row.stoppage;
        m->innings[1].oversLostToDelay = row.delay;
        m->innings[2].oversBowled = 500; // battingSide 0: not counted
        CMatchResult result;
        m->fillMatchResult(&result);
        EXPECT_EQ(result.oversExpired, row.expired);
    }
}

TEST(MatchStateReports, RegisterAllPlayersWithAndWithoutASuperOver)
{
    for (bool superOver : {false, true}) {
        SCOPED_TRACE(superOver);
        auto m = oneDayMatch();
        m->matchType.inningsPerSide = 1;
        m->matchType.decideWinnerOfDrawnMatch = superOver ? PlaySuperOverToDecide : NoWinnerIsFine;
        ASSERT_TRUE(m->registerAllPlayers());
        ASSERT_TRUE(m->registerAllPlayers()) << "registering again keeps the statistics";
        EXPECT_EQ(m->innings[0].playerStatistics.getCount(), 24);
        EXPECT_EQ(m->innings[1].playerStatistics.getCount(), 24);
        EXPECT_EQ(m->innings[2].playerStatistics.getCount(), superOver ? 24 : 0);
        EXPECT_EQ(m->innings[3].playerStatistics.getCount(), superOver ? 24 : 0);
    }
    auto m = oneDayMatch();
    m->innings[0].registerPlayer(999);
    EXPECT_FALSE(m->registerAllPlayers()) << "a 25th player is refused, not a stop";
}

TEST(MatchStateReports, CareerFiguresReachEveryMatchingRecord)
{
    auto m = oneDayMatch();
    makeListA(m.get());
    m->homeTeamConfig.matchClub.grading = ClubGrading_InternationalGrade;
    m->awayTeamConfig.matchClub.grading = ClubGrading_InternationalGrade;
    CPlayerStats* s = m->innings[0].registerPlayer(101);
    s->runsScored = 57;
    s->timeAtCrease = 10;
    CPlayerStats* t = m->innings[2].registerPlayer(101);
    t->runsScored = 3;
    m->innings[2].registerDismissal(101)->dismissalMethod = kDismissalBowled;
    // The game data finds a match player's records by age and names, whatever
    // their ids and the case of the names.
    CPlayer* matchPlayer = m->homeTeamConfig.matchClub.getPlayer(101);
    ASSERT_NE(matchPlayer, nullptr);
    snprintf(matchPlayer->identity.firstname, sizeof matchPlayer->identity.firstname, "%s", "Ana");
    snprintf(matchPlayer->identity.surname, sizeof matchPlayer->identity.surname, "%s", "Kerr");
    CPlayerManager manager(8);
    manager.increaseMemoryFootprint(false);
    const struct {
        int32_t id;
        const char* firstname;
        const char* surname;
        uint8_t age;
    } records[] = {{0, "Ana", "Kerr", 24}, {1, "Ana", "Kerr", 25}, {2, "ANA", "kerr", 24}, {3, "Ana", "Kerrs", 24}};
    for (const auto& r : records) {
        CPlayer* p = tvtest::addPlayerAt(manager, r.id);
        snprintf(p->identity.firstname, sizeof p->identity.firstname, "%s", r.firstname);
        snprintf(p->identity.surname, sizeof p->identity.surname, "%s", r.surname);
        p->identity.age = r.age;
    }
    m->transferStatisticsFromMatchToPlayerManager(&manager, 1);
    for (int32_t i : {0, 2}) {
        const CPlayer& p = *manager.getPlayer(i);
        const CPlayerCareerStats& listA = p.earnedCareerStats[MT_ListA];
        EXPECT_EQ(listA.matchesPlayed, 1);
        EXPECT_EQ(listA.inningsBattedIn, 2);
        EXPECT_EQ(listA.runsScored, 60);
        EXPECT_EQ(listA.fifties, 1);
        EXPECT_EQ(listA.notOuts, 1);
        EXPECT_EQ(listA.topScore, -57);
        EXPECT_EQ(p.earnedInternationalCareerStats[MT_ListA].matchesPlayed, 1);
    }
    for (int32_t i : {1, 3})
        EXPECT_EQ(manager.getPlayer(i)->earnedCareerStats[MT_ListA].matchesPlayed, 0) << i;
}

TEST(MatchStateReports, SkillsLevelledForOnlinePlay)
{
    struct Row {
        uint16_t home, away;
        uint16_t homeAfter, awayAfter;
    };
    const Row rows[] = {{900, 600, 900, 900}, {600, 900, 900, 900}, {700, 700, 700, 700}, {900, 0, 900, 0}};
    for (const Row& row : rows) {
        auto m = newMatchState();
        fillClub(&m->homeTeamConfig.matchClub, 100, 0);
        fillClub(&m->awayTeamConfig.matchClub, 200, 0);
        m->home().getPlayer(100)->skills.skills[0] = row.home;
        m->away().getPlayer(200)->skills.skills[0] = row.away;
        m->normailisePlayerSkillsForOnlinePlay();
        EXPECT_EQ(m->home().getPlayer(100)->skills.skills[0], row.homeAfter);
        EXPECT_EQ(m->away().getPlayer(200)->skills.skills[0], row.awayAfter);
    }
}

TEST(MatchStateReports, ForecastFromTheSeedAndTheSeason)
{
    struct Row {
        int32_t location, region;
    };
    const Row rows[] = {{0, 1}, {1, 3}, {2, 0}, {3, 2}, {4, 4}, {7, 5}, {-1, 5}};
    for (const Row& row : rows) {
        auto a = newMatchState();
        auto b = newMatchState();
        a->matchSeed = b->matchSeed = 12345;
        a->groundInfo.seasonalLocation = b->groundInfo.seasonalLocation = row.location;
        a->initWeatherForecast();
        b->initWeatherForecast();
        EXPECT_EQ(a->weatherForecast.region, row.region);
        EXPECT_EQ(memcmp(&a->weatherForecast, &b->weatherForecast, sizeof(CWeatherForecast)), 0);
        EXPECT_GE(a->weatherForecast.firstDay, 1);
        EXPECT_LE(a->weatherForecast.firstDay, 98);
        EXPECT_EQ(a->weatherForecast.days, 6);
    }
}

struct TitleRow {
    const char* why;
    bool completed;
    uint8_t days;
    bool twoSessions;
    uint16_t start;
    int32_t seconds;
    std::string description; // before the start time
};

TEST(MatchStateReports, SaveTitleAndDescription)
{
    const std::string started = std::string("\n\n") + Localise("MetagameModeStartedAt") + ":\n";
    const std::string day = Localise("Day");
    const TitleRow rows[] = {
        {"day 2, one session", false, 3, false, 630, 5400, day + " 2 - 12:00PM"},
        {"1 pm", false, 1, false, 780, 0, "1:00PM"},
        {"after midnight", false, 1, false, 0, 1800, "0:30AM"},
        {"two sessions", false, 3, true, 600, 0, "D 2, S 1 - 10:00AM"},
        {"completed", true, 3, false, 630, 5400, Localise("MatchComplete")},
    };
    for (const TitleRow& row : rows) {
        SCOPED_TRACE(row.why);
        auto m = newMatchState();
        m->matchType.setName("Test");
        strcpy(m->home().hudName, "ENG");
        memcpy(m->away().hudName, "AUSX", 4); // fills its field
        m->matchCompleted = row.completed;
        m->matchType.daysPerMatch = row.days;
        m->matchType.firstSessionStartMinutesFromMidnight = row.start;
        m->matchType.sessions[0].sessionLengthIn4MinuteIntervals = 10;
        m->matchType.sessions[1].sessionLengthIn4MinuteIntervals = row.twoSessions ? 10 : 0;
        m->matchProgression.day = 2;
        m->matchProgression.currentSession = 1;
        m->matchProgression.secondsSinceStartOfDay = row.seconds;
        char title[260], description[260];
        m->getSaveTitleInfo(title, description);
        EXPECT_STREQ(title, "Test: ENG VS AUSX");
        const std::string text = description;
        EXPECT_EQ(text.substr(0, row.description.size() + started.size()), row.description + started) << text;
    }
}

} // namespace
