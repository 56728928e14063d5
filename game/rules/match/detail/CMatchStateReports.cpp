// What the match state answers about the match as a whole: the crowd's
// interest, the filled result, registering the lineups in the innings, the
// players' career figures, levelled skills for online play, the forecast's
// day and the save slot's texts.
#include "game/rules/match/detail/CMatchState.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/text/paFixedText.h"
#include "engine/core/time/UTCTime.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/rules/scorecard/CMatchResult.h"
#include "game/world/SeasonalLocation.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Percent, by row of y, row of x and column (ORDER: the columns below).
constexpr uint8_t kCrowdTable[4][4][7] = {
    {{50, 40, 60, 40, 75, 60, 40}, {60, 50, 70, 50, 80, 50, 50}, {60, 50, 60, 50, 90, 50, 50}, {30, 20, 40, 20, 60, 25, 20}},
    {{60, 10, 70, 50, 80, 70, 50}, {60, 15, 75, 60, 80, 60, 60}, {60, 15, 70, 50, 90, 50, 50}, {50, 10, 60, 40, 60, 50, 40}},
    {{60, 15, 60, 40, 90, 60, 40}, {80, 20, 70, 50, 100, 50, 50}, {70, 20, 60, 50, 100, 50, 50}, {40, 5, 40, 25, 50, 30, 25}},
    {{80, 20, 60, 40, 100, 60, 40}, {80, 30, 70, 50, 100, 50, 50}, {75, 30, 60, 50, 100, 50, 50}, {50, 20, 60, 25, 75, 50, 30}},
};
// Columns: first-class (international, other), List A (both), Twenty20
// (both), any other category.
constexpr int32_t kCrowdCaps[7] = {100, 90, 100, 80, 100, 90, 80};

// The 0-based place of the id in a lineup of 12, or -1.
int32_t placeIn(const int32_t (&lineup)[CInningsResult::kLineup], int32_t id)
{
    for (int32_t i = 0; i < CInningsResult::kLineup; ++i)
        if (lineup[i] == id)
            return i;
    return -1;
}

void fillInningsResult(const CInnings& innings, const CMatchResult& result, CInningsResult* out)
{
    out->isSet = true;
    out->homeBatting = innings.battingSide == 1;
    out->declared = innings.declared != 0;
    out->byes = innings.runsEarnedFromByes;
    out->legByes = innings.runsEarnedFromLegByes;
    out->wides = innings.runsEarnedFromWides;
    out->noBalls = innings.runsEarnedFromNoBalls;
    out->runsAddedByDuckworthLewis = innings.runsAddedByDuckworthLewis;
    out->runsRemovedByDuckworthLewis = innings.runsRemovedByDuckworthLewis;
    const bool homeBatting = innings.battingSide == 1;
    const int32_t(&batting)[CInningsResult::kLineup] = homeBatting ? result.homeIds : result.awayIds;
    const int32_t(&bowling)[CInningsResult::kLineup] = homeBatting ? result.awayIds : result.homeIds;
    const CInningsPlayerTable& table = innings.playerStatistics;
    for (int32_t slot = table.nextOccupied(-1); slot >= 0; slot = table.nextOccupied(slot)) {
        const int32_t id = table.slots[slot].key;
        const CPlayerStats& stats = table.slots[slot].value;
        const int32_t p = placeIn(batting, id);
        if (p >= 0 && p <= 10) {
            CInningsBatsmanPerformance& line = out->batsmen[p];
            line.runs = stats.runsScored;
            line.balls = stats.ballsFaced;
            line.dismissalMethod = stats.timeAtCrease != 0 ? kDismissalNotDismissed : kDismissalDidNotBat;
        }
        const int32_t q = placeIn(bowling, id);
        if (q >= 0 && q <= 10) {
            CInningsBowlerPerformance& line = out->bowlers[q];
            line.balls = stats.ballsBowled;
            line.runs = stats.runsConceded;
            line.wickets = uint8_t(stats.wicketsTaken);
            line.wides = uint8_t(stats.widesBowled);
            line.noBalls = uint8_t(stats.noBallsBowled);
            line.maidens = uint8_t(stats.maidensBowled);
        }
    }
    for (int32_t i = 0; i < innings.dismissals.size(); ++i) {
        const CDismissal& dismissal = innings.dismissals.items[i];
        const int32_t p = placeIn(batting, dismissal.batterAssetId);
        // A loaded save can name a batter outside the lineup: no line to
        // write, so the dismissal is left out.
        if (p < 0)
            continue;
        const int32_t bowler = placeIn(bowling, dismissal.primaryDismissalAssetId);
        const int32_t fielder = placeIn(bowling, dismissal.secondaryDismissalAssetId);
        CInningsBatsmanPerformance& line = out->batsmen[p];
        line.dismissalMethod = dismissal.dismissalMethod;
        line.dismissalBowler = bowler < 0 ? CInningsBatsmanPerformance::kNoPlayer : uint8_t(bowler);
        line.dismissalFielder = fielder < 0 ? CInningsBatsmanPerformance::kNoPlayer : uint8_t(fielder);
    }
}

// Minutes past midnight of the day's clock, 0 to 1439.
int32_t clockMinutes(const CMatchType& type, const CMatchProgressionEntity& progression)
{
    const int32_t minutes = (int32_t(type.firstSessionStartMinutesFromMidnight) + progression.secondsSinceStartOfDay / 60) % 1440;
    return minutes < 0 ? minutes + 1440 : minutes;
}

} // namespace

int32_t CMatchState::getCrowdInterestInMatch(float x, float y)
{
    const bool international = determineMatchGrading() == ClubGrading_InternationalGrade;
    int32_t c = 6;
    switch (matchType.categoriseMatchType()) {
    case MT_FirstClass: c = international ? 0 : 1; break;
    case MT_ListA: c = international ? 2 : 3; break;
    case MT_T20: c = international ? 4 : 5; break;
    default: break;
    }
    const int32_t r = y < 12.0f ? 0 : (y < 22.0f ? 1 : (y < 30.0f ? 2 : 3));
    const int32_t s = x < 6.0f ? 3 : (x < 12.0f ? 0 : (x < 16.0f ? 1 : (x < 20.0f ? 2 : 3)));
    int32_t g = kCrowdTable[r][s][c];
    if (loserIsKnockedOutOfCompetition)
        g += 20;
    const int32_t cap = kCrowdCaps[c];
    const int32_t base = g < cap ? g : cap;
    const int32_t modifier = crowdModifier;
    const int32_t upper = cap - base < modifier ? cap - base : modifier;
    const int32_t m = 10 - base > upper ? 10 - base : upper;
    crowdModifier = int8_t(m);
    return base + m;
}

void CMatchState::fillMatchResult(CMatchResult* result) const
{
    memcpy(result->homeIds, home().lineup.players, sizeof result->homeIds);
    memcpy(result->awayIds, away().lineup.players, sizeof result->awayIds);
    result->sideForfeited = quittingSide;
    result->followOnEnforced = matchProgression.followOnHasBeenEnforced != 0;
    result->superOverActivated = matchProgression.superOverActive != 0;
    result->timeOfDayInMinutes = uint16_t(clockMinutes(matchType, matchProgression));
    int32_t overs = 0;
    for (int32_t i = 0; i < kInnings; ++i) {
        const CInnings& record = innings[i];
        if (record.battingSide == 0)
            continue;
        fillInningsResult(record, *result, &result->innings[i]);
        overs += record.oversBowled + record.oversLostToStoppage + record.oversLostToDelay;
    }
    result->oversExpired = !matchType.haveCompulsoryClosureInEveryInnings() &&
                           overs == int32_t(matchType.oversPerDay) * int32_t(matchType.daysPerMatch);
}

bool CMatchState::registerAllPlayers()
{
    const int32_t regular = int32_t(matchType.inningsPerSide) * 2;
    const int32_t last = regular + (matchType.isDrawDecidedBySuperOver() ? 2 : 0);
    for (int32_t i = 0; i < last && i < kInnings; ++i)
        for (const CMatchClub* club : {&home(), &away()})
            for (int32_t id : club->lineup.players) {
                if (id == CInningsPlayerTable::kEmptyKey)
                    continue;
                if (!innings[i].tryRegisterPlayer(id))
                    return false;
            }
    return true;
}

void CMatchState::addPlayerStatisticsToCareer(int32_t playerId, CPlayerCareerStats* const* blocks,
                                              int32_t blockCount) const
{
    CCareerInningsFigures figures[kInnings];
    for (int32_t k = 0; k < kInnings; ++k) {
        const CInnings& record = innings[k];
        CCareerInningsFigures& f = figures[k];
        const int32_t slot = record.playerStatistics.find(playerId);
        if (slot >= 0) {
            const CPlayerStats& s = record.playerStatistics.slots[slot].value;
            f.hasStatistics = true;
            f.timeAtCrease = s.timeAtCrease;
#define TV_COPY_INNINGS_FIGURE(name, type) f.name = s.name;
            TV_INNINGS_FIGURES(TV_COPY_INNINGS_FIGURE, )
#undef TV_COPY_INNINGS_FIGURE
        }
        for (int32_t i = 0; i < record.dismissals.size(); ++i)
            if (record.dismissals.items[i].batterAssetId == playerId) {
                f.hasDismissal = true;
                f.dismissalMethod = record.dismissals.items[i].dismissalMethod;
                break;
            }
    }
    for (int32_t b = 0; b < blockCount; ++b)
        if (blocks[b])
            blocks[b]->addMatch(figures);
}

void CMatchState::transferStatisticsFromMatchToPlayerManager(CPlayerManager* manager, int32_t side) const
{
    const CMatchClub& club = getClub(side);
    const int32_t category = matchType.categoriseMatchType();
    const bool international = determineMatchGrading() == ClubGrading_InternationalGrade;
    for (int32_t place = 0; place < 11; ++place) {
        const int32_t id = club.lineup.players[place];
        const CPlayer* matchPlayer = club.getPlayer(id);
        if (!matchPlayer || category < 0 || category > 3)
            continue;
        for (int32_t index = 0; CPlayer* player = manager->findNextMatchingPlayer(*matchPlayer, &index); ++index) {
            CPlayerCareerStats* blocks[2] = {&player->earnedCareerStats[category], nullptr};
            if (international && category != MT_Other)
                blocks[1] = &player->earnedInternationalCareerStats[category];
            addPlayerStatisticsToCareer(id, blocks, 2);
        }
    }
}

void CMatchState::normailisePlayerSkillsForOnlinePlay()
{
    const uint32_t homeStrength = home().getLineupSkillTotal();
    const uint32_t awayStrength = away().getLineupSkillTotal();
    // A side without skills would scale the other by infinity.
    if (homeStrength == 0 || awayStrength == 0)
        return;
    if (awayStrength < homeStrength)
        away().scaleLineupSkills(float(homeStrength) / float(awayStrength));
    else if (homeStrength < awayStrength)
        home().scaleLineupSkills(float(awayStrength) / float(homeStrength));
}

void CMatchState::initWeatherForecast()
{
    Random random(matchSeed);
    const int32_t firstDay = 1 + random.nextIntBelow(98);
    int32_t region = 5; // an unknown season: the weather loads nothing for it
    switch (groundInfo.seasonalLocation) {
    case SeasonalLocation_AustralianSummer: region = 1; break;
    case SeasonalLocation_EnglishSummer: region = 3; break;
    case SeasonalLocation_IndianSummer: region = 0; break;
    case SeasonalLocation_SouthAfricanSummer: region = 2; break;
    case SeasonalLocation_WestIndianSummer: region = 4; break;
    default: break;
    }
    weatherForecast = CWeatherForecast{region, firstDay, 6};
}

void CMatchState::getSaveTitleInfo(char (&title)[260], char (&description)[260]) const
{
    char text[1024];
    snprintf(text, sizeof text, "%s: %s VS %s", readFixedText(matchType.name).c_str(), readFixedText(home().hudName).c_str(),
             readFixedText(away().hudName).c_str());
    writeFixedText(title, text);

    int32_t used = 0;
    auto append = [&](const char* format, auto... values) {
        if (used < int32_t(sizeof text)) {
            const int written = snprintf(text + used, sizeof text - size_t(used), format, values...);
            used = written < 0 ? used : used + written;
        }
    };
    if (matchCompleted) {
        append("%s", Localise("MatchComplete"));
    } else {
        if (matchType.daysPerMatch > 1) {
            if (matchType.getSessionCount() < 2)
                append("%s %d - ", Localise("Day"), matchProgression.day);
            else
                append("D %d, S %d - ", matchProgression.day, matchProgression.currentSession);
        }
        const int32_t minutes = clockMinutes(matchType, matchProgression);
        const int32_t hour = minutes / 60;
        // A clock of 12 hours whose first hour after midnight reads 0.
        append("%d:%02d%s", hour <= 12 ? hour : hour - 12, minutes % 60, hour > 11 ? "PM" : "AM");
    }
    append("\n\n%s:\n%s", Localise("MetagameModeStartedAt"), formatDateTimeShort(UTCTime{timeOfCreation}).c_str());
    writeFixedText(description, text);
}
