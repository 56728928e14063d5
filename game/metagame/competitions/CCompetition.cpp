/*
 * Runs a competition from entry to winner. Clubs are added one by one until the template's number
 * is reached, and the last one makes the whole fixture; each result is then stored, moves a
 * knockout winner on and, once the current round is complete, advances the round index. The ladder
 * is not stored but worked out from the results whenever it is needed. Members take 0-based
 * indexes and do not check them, while the Lua functions at the end take 1-based ones and check or
 * clamp them first. Scripts may hold pointers into the rounds, so these are withdrawn before the
 * round array is cleared or resized.
 */
#include "game/metagame/competitions/CCompetition.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/competitions/paKnockoutBracket.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Counts the terminator: snprintf cuts a longer name at 259 characters.
constexpr int32_t kCompetitionRoundNameCapacity = 260;

// ORDER: the saved competition.
constexpr paSchemaField kCompetitionFields[] = {
    paCountField("fixtureCount"),
};
constexpr paSchemaField kCompetitionTailFields[] = {
    paCustomField("currentRoundIndex", 1),
    paCountField("clubIdsCount"),
    paCustomField("clubIds", CCompetition::kMaxClubs),
    paCustomField("lastChangeTime", 8),
};

// The template is nested as a keyed blob of its own, so its field has to hold that blob's header
// as well as its data.
int32_t competitionTemplateSaveSize()
{
    paKeyedBlob blob;
    CCompetitionTemplate::addKeyedLayout(&blob);
    return blob.headerSize() + int32_t(blob.getDataSize());
}

// A side's overs for the net run rate: the first innings' closure when it
// lost every wicket, else its whole overs.
float competitionSideOvers(const CMatchType& type, const CMatchResultSummary::Figures& side)
{
    // A side that is all out is charged its full allowance: with a closure of 20 overs, being
    // dismissed in 15 still counts as 20.
    if (side.totalWickets() == type.wicketsPerInnings)
        return float(type.innings[0].compulsoryClosureOversA);
    // Whole overs by integer division: 93 balls at 6 an over give 15, not 15.5. Without balls, or
    // with no over length, the answer is 0 and nothing is divided.
    const int32_t balls = side.totalBalls();
    return balls > 0 && type.ballsPerOver > 0 ? float(balls / type.ballsPerOver) : 0.0f;
}

// Points first, then net run rate, then the lower club id.
bool competitionLadderBefore(const LadderEntry& a, const LadderEntry& b)
{
    if (a.points != b.points)
        return a.points > b.points;
    const float rateA = a.getNetRunRate();
    const float rateB = b.getNetRunRate();
    if (rateA != rateB)
        return rateA > rateB;
    // The id settles what points and rate leave level, so two clubs never tie and the ladder comes
    // out the same each time.
    return a.clubId < b.clubId;
}

paString competitionNumberedName(const char* key, int32_t number)
{
    char text[kCompetitionRoundNameCapacity];
    snprintf(text, sizeof text, "%s %d", Localise(key), number);
    return paString::fromCString(text);
}

paString competitionStageName(int32_t roundCount, int32_t roundIndex)
{
    // The key is looked up only when there is one; a null or empty key is handed back as it is.
    const paString key = getKnockoutStageName(roundCount, roundIndex);
    return key.isNull() || key.length() == 0 ? key : paString::fromCString(Localise(key));
}

} // namespace

CCompetition::CCompetition() : m_lastChangeTime(UTCTime::now()) {}

CCompetition::CCompetition(const CCompetition& other)
{
    *this = other;
}

CCompetition& CCompetition::operator=(const CCompetition& other)
{
    // Without this, assigning a competition to itself would clear the very rounds it is about to
    // copy.
    if (this == &other)
        return *this;
    m_template = other.m_template;
    // Has to come before the clear and the new capacity, while the old array can still be found.
    forgetRoundViews();
    m_rounds.clear();
    // The capacity is copied along with the rounds because appendRound treats it as the size of
    // the fixture.
    m_rounds.setCapacity(other.m_rounds.getCapacity());
    for (const CRound& round : other.m_rounds)
        *m_rounds.pushBack() = round;
    m_currentRoundIndex = other.m_currentRoundIndex;
    m_clubCount = other.m_clubCount;
    memcpy(m_clubIds, other.m_clubIds, sizeof m_clubIds);
    m_lastChangeTime = other.m_lastChangeTime;
    return *this;
}

// Scripts' views of the competition, its template and its rounds, matches
// and results end with them.
CCompetition::~CCompetition()
{
    // Two ranges are forgotten: the round array first, then the object itself, which holds the
    // template.
    forgetRoundViews();
    luaForgetObjectPointersIn(this, sizeof *this);
}

void CCompetition::forgetRoundViews()
{
    // Covers the capacity rather than the count, so the whole array is withdrawn, slots not in use
    // included.
    if (m_rounds.getData())
        luaForgetObjectPointersIn(m_rounds.getData(), size_t(m_rounds.getCapacity()) * sizeof(CRound));
}

// ---- Set-up -----------------------------------------------------------------

CCompetitionTemplate& CCompetition::setTemplate(const CCompetitionTemplate& rules)
{
    // Only the rules change here. Clubs already entered and rounds already made stay as they are,
    // so the template belongs before the first addClub.
    m_template = rules;
    return m_template;
}

bool CCompetition::getIsFullOfClubs() const
{
    // A template for 0 clubs is never full; without that test a new competition would count as
    // full before any club had entered.
    return m_template.numClubs != 0 && m_clubCount == m_template.numClubs;
}

int32_t CCompetition::findClubIndex(uint8_t clubId) const
{
    for (int32_t i = 0; i < m_clubCount; ++i)
        if (m_clubIds[i] == clubId)
            return i;
    // No id is reserved as a failure value; callers test for a negative index.
    return -1;
}

bool CCompetition::holdsBye() const
{
    return findClubIndex(BYE_CLUB_ID) >= 0;
}

bool CCompetition::addClub(uint8_t clubId)
{
    // The list can be at its limit without the template's number being reached, so both are tested
    // before the write.
    if (m_clubCount >= kMaxClubs || getIsFullOfClubs())
        return false;
    m_clubIds[m_clubCount++] = clubId;
    // Until the last place is taken a club is merely listed: no rounds exist and the time of
    // change stays as it was.
    if (!getIsFullOfClubs())
        return true;
    // The last club has just entered. The template's type picks the generator, and a type outside
    // the three leaves the competition without rounds.
    m_currentRoundIndex = 0;
    switch (m_template.compType) {
    case CompLeague: generateLeague(); break;
    case CompKnockout: generateKnockout(); break;
    case CompSeries: generateSeries(); break;
    default: break;
    }
    m_lastChangeTime = UTCTime::now();
    return true;
}

void CCompetition::reserveRounds(int32_t count)
{
    // Clearing and resizing may end or move the rounds, so the scripts' views go first.
    forgetRoundViews();
    m_rounds.clear();
    // A negative count reserves no room, and appendRound then makes no round at all.
    m_rounds.setCapacity(std::max(count, 0));
}

CRound* CCompetition::appendRound(int32_t matchCount)
{
    // The reserved room is the fixture's size: a round past it is not made.
    if (m_rounds.getCount() >= m_rounds.getCapacity())
        return nullptr;
    // Built in place so the round starts from its default values. As the array is not grown past
    // its reserved room, pointers to earlier rounds stay good while the generators run.
    CRound* round = new (m_rounds.pushBack()) CRound{};
    round->matchCount = uint8_t(matchCount);
    return round;
}

void CCompetition::generateLeague()
{
    // An odd league gets the bye as an extra club so that everyone can be paired: 7 clubs become
    // 8, and the club drawn against the bye rests. Both counts rise together, which keeps
    // getIsFullOfClubs true.
    if (m_template.numClubs % 2 != 0 && m_clubCount < kMaxClubs) {
        m_clubIds[m_clubCount++] = BYE_CLUB_ID;
        ++m_template.numClubs;
    }
    const int32_t n = m_template.numClubs;
    const int32_t finals = m_template.hasFinals ? getKnockoutRoundCount(m_template.finalsTeams) : 0;
    // Each cycle takes n - 1 rounds, in which every pair meets once. Two cycles of 8 clubs need 2
    // * 7 = 14 rounds, and the finals come on top.
    reserveRounds(m_template.rounds * (n - 1) + finals);
    for (int32_t c = 0; c < m_template.rounds; ++c)
        for (int32_t r = 0; r <= n - 2; ++r) {
            CRound* round = appendRound(n / 2);
            if (!round)
                return;
            // The circle method: the last club stays put, the others turn.
            for (int32_t j = 0; j < n / 2; ++j) {
                // With 4 clubs the pairs by index are 0-3 and 1-2 in round 0, 3-1 and 2-0 in round
                // 1, then 2-3 and 0-1 in round 2: each pair once. The n added in b keeps the left
                // side of the remainder from going negative.
                int32_t a = (r + j) % (n - 1);
                int32_t b = j == 0 ? n - 1 : (n + r - j - 1) % (n - 1);
                // The last club would otherwise be away in every round of the cycle; swapping its
                // match in odd rounds alternates home and away.
                if (j == 0 && r % 2 != 0)
                    std::swap(a, b);
                // Every second cycle repeats the pairings with the grounds exchanged, so two
                // cycles give each pair a home match either way.
                if (c % 2 != 0)
                    std::swap(a, b);
                CMatch& match = round->matches[j];
                match.homeId = m_clubIds[a];
                match.awayId = m_clubIds[b];
                // The bye is always put in the away place. computeLadder relies on this, as it
                // pays bye points to the home club only.
                if (match.homeId == BYE_CLUB_ID)
                    std::swap(match.homeId, match.awayId);
            }
        }
    if (!m_template.hasFinals)
        return;
    // The finals are made now but left without clubs: 4 teams give a round of 2 matches and then
    // one of 1. seedFinals fills the first of them when the league ends, and setMatchResult fills
    // the later ones.
    for (int32_t k = m_template.finalsTeams; k >= 2; k /= 2) {
        CRound* round = appendRound(k / 2);
        if (!round)
            return;
        for (int32_t j = 0; j < k / 2; ++j)
            round->matches[j].homeId = round->matches[j].awayId = CMatch::kUnknownClubId;
    }
}

void CCompetition::generateKnockout()
{
    reserveRounds(getKnockoutRoundCount(m_template.numClubs));
    // The matches halve from round to round: 8 clubs give rounds of 4, 2 and 1.
    for (int32_t matches = m_template.numClubs / 2; matches >= 1; matches /= 2) {
        CRound* round = appendRound(matches);
        if (!round)
            return;
        // The round has already been appended, so a count of 1 means this is the first. Only its
        // clubs are known, paired in order of entry: 0 with 1, 2 with 3. Later rounds wait for
        // setMatchResult to name the winners.
        const bool first = m_rounds.getCount() == 1;
        for (int32_t j = 0; j < matches; ++j) {
            round->matches[j].homeId = first ? m_clubIds[2 * j] : CMatch::kUnknownClubId;
            round->matches[j].awayId = first ? m_clubIds[2 * j + 1] : CMatch::kUnknownClubId;
        }
    }
}

void CCompetition::generateSeries()
{
    reserveRounds(m_template.rounds);
    for (int32_t r = 0; r < m_template.rounds; ++r) {
        CRound* round = appendRound(1);
        if (!round)
            return;
        // The first club entered is at home in each match, which lets countSeriesWins count home
        // wins as the wins of that club.
        round->matches[0].homeId = m_clubIds[0];
        round->matches[0].awayId = m_clubIds[1];
    }
}

// ---- What the views read ----------------------------------------------------

uint8_t CCompetition::getClubIdByIndex(int32_t index) const
{
    // The index is used unchecked; luaCompetitionClubByIndex tests it against the club count
    // before calling.
    return m_clubIds[index];
}

int32_t CCompetition::getClubSlotCount() const
{
    // Takes off the place generateLeague added for the bye, so a league set up for 7 clubs still
    // answers 7 after its template has risen to 8.
    return m_template.numClubs - (holdsBye() ? 1 : 0);
}

int32_t CCompetition::getRealClubCount() const
{
    return m_clubCount - (holdsBye() ? 1 : 0);
}

bool CCompetition::hasClubLostMatch(uint8_t clubId) const
{
    for (const CRound& round : m_rounds)
        for (int32_t i = 0; i < round.matchCount; ++i) {
            const CMatch& match = round.matches[i];
            // The winner is worked out from the stored result, so matches without one and byes are
            // passed over first.
            if (match.resultSet && !match.isBye() && match.involves(clubId) && winnerOf(match) != clubId)
                return true;
        }
    return false;
}

bool CCompetition::isCurrentRoundComplete() const
{
    // The index test comes first because a competition without rounds has an index of 0 and
    // nothing to look at.
    return m_currentRoundIndex < m_rounds.getCount() && m_rounds[m_currentRoundIndex].isComplete();
}

bool CCompetition::isComplete() const
{
    // setMatchResult holds the index on the last round once it gets there, so the end is
    // recognised by that round being both current and complete.
    return m_rounds.getCount() > 0 && m_currentRoundIndex == m_rounds.getCount() - 1 && isCurrentRoundComplete();
}

paString CCompetition::getRoundName(int32_t index) const
{
    switch (m_template.compType) {
    case CompKnockout: return competitionStageName(getRoundCount(), index);
    case CompSeries: return competitionNumberedName("Match", index + 1);
    case CompLeague: {
        // Finals rounds are named by their place within the finals. With 14 league rounds of 16 in
        // all, index 13 is number 14 of the league, while index 14 asks for stage 0 of 2.
        const int32_t league = m_template.getLeagueRoundCount();
        if (m_template.hasFinals && index >= league)
            return competitionStageName(getRoundCount() - league, index - league);
        return competitionNumberedName("Round", index + 1);
    }
    default: return paString();
    }
}

// ---- Results ----------------------------------------------------------------

void CCompetition::fillSummary(const CMatchResult& result, CMatchResultSummary* summary) const
{
    result.fillResultSummary(CMatchResultRules::fromMatchType(m_template.matchType), summary);
}

uint8_t CCompetition::winnerOf(const CMatch& match) const
{
    CMatchResultSummary summary;
    fillSummary(match.result, &summary);
    // Whatever is not a home win names the away club, so the match needs a result before this is
    // asked.
    return summary.homeWon ? match.homeId : match.awayId;
}

int32_t CCompetition::leagueRoundLimit() const
{
    // Finals matches earn no ladder points, so with finals the ladder stops at the last league
    // round.
    return m_template.hasFinals ? m_template.getLeagueRoundCount() : m_rounds.getCount();
}

// Stores a result and answers whether the current round is complete after it. Both indexes have to
// name an existing match. A result for a later round is stored, and its winner moved on, without
// the current round changing.
bool CCompetition::setMatchResult(int32_t round, int32_t match, const CMatchResult& result)
{
    CMatch& played = m_rounds[round].matches[match];
    played.result = result;
    played.resultSet = true;
    m_lastChangeTime = UTCTime::now();

    // A winner moves into its slot of the next knockout (or finals) round.
    const int32_t league = m_template.getLeagueRoundCount();
    const bool knockout = m_template.compType == CompKnockout;
    // Only matches whose winner plays on pass through here: each knockout round, and league rounds
    // from the first finals round onwards.
    if (knockout || (m_template.hasFinals && round >= league)) {
        CMatchResultSummary summary;
        fillSummary(result, &summary);
        // A knockout match has to send someone on, so a draw is settled by the match statistics.
        // This works on the local summary; the stored result is untouched.
        if (summary.draw)
            result.useMatchStatisticsToDetermineWinnerOfDrawnMatch(&summary);
        // The bracket is counted from its own first round. With 14 league rounds of 16 in all,
        // round 14 is stage round 0 of 2.
        const int32_t roundCount = knockout ? getRoundCount() : getRoundCount() - league;
        const int32_t stageRound = knockout ? round : round - league;
        int32_t next = -1;
        bool home = false;
        // The last match has no next one. The two bounds also cover a fixture with fewer rounds
        // than the template calls for, as when the reserved room ran out.
        if (getNextKnockoutMatch(roundCount, stageRound, match, &next, &home) && round + 1 < m_rounds.getCount() &&
            next < m_rounds[round + 1].matchCount) {
            // Read from the summary rather than from winnerOf, so that a draw settled above
            // counts.
            const uint8_t winner = summary.homeWon ? played.homeId : played.awayId;
            CMatch& into = m_rounds[round + 1].matches[next];
            (home ? into.homeId : into.awayId) = winner;
        }
    }

    if (!isCurrentRoundComplete())
        return false;
    const int32_t before = m_currentRoundIndex;
    // Moves on by one round at most and stays on the last one, where a completed round still
    // answers true.
    m_currentRoundIndex = uint8_t(std::min(before + 1, m_rounds.getCount() - 1));
    // Seeding happens on the step from the last league round into the first finals round: with 14
    // league rounds, when the index goes from 13 to 14. The comparison with the earlier index
    // keeps a competition that did not move from being seeded again.
    if (m_template.compType == CompLeague && m_template.hasFinals && m_currentRoundIndex != before &&
        m_currentRoundIndex == league)
        seedFinals();
    return true;
}

const CMatchResult& CCompetition::getMatchResult(int32_t round, int32_t match) const
{
    return m_rounds[round].matches[match].result;
}

// Builds the ladder afresh from the stored results, one club at a time: each club's points and
// rate figures are summed over the counted rounds, then its entry is put in its place. Nothing is
// kept between calls, so a corrected result shows in the next ladder.
void CCompetition::computeLadder(Ladder* ladder) const
{
    *ladder = Ladder{};
    const CCompetitionTemplate& rules = m_template;
    // The current round counts too, so results entered in it show at once. At index 3 that is 4
    // rounds; at index 15 of a competition with 14 league rounds it is held to 14.
    const int32_t counted = std::min(m_currentRoundIndex + 1, leagueRoundLimit());
    for (int32_t c = 0; c < m_clubCount && ladder->count < Ladder::kMaxEntries; ++c) {
        const uint8_t club = m_clubIds[c];
        // The bye is listed among the clubs but takes no place in the ladder.
        if (club == BYE_CLUB_ID)
            continue;
        LadderEntry entry = {};
        entry.clubId = club;
        for (int32_t r = 0; r < std::min(counted, m_rounds.getCount()); ++r) {
            const CRound& round = m_rounds[r];
            for (int32_t m = 0; m < round.matchCount; ++m) {
                const CMatch& match = round.matches[m];
                // A bye earns its points without a result and does not count as played. The home
                // club is the one that rests, since generateLeague puts the bye away.
                if (match.isBye()) {
                    if (match.homeId == club)
                        entry.points += rules.ladderPointsForBye;
                    continue;
                }
                if (!match.resultSet || !match.involves(club))
                    continue;
                ++entry.played;
                CMatchResultSummary summary;
                fillSummary(match.result, &summary);
                const bool isHome = match.homeId == club;
                const CMatchResultSummary::Figures& own = isHome ? summary.home : summary.away;
                const CMatchResultSummary::Figures& other = isHome ? summary.away : summary.home;
                if (summary.draw)
                    entry.points += rules.ladderPointsForDraw;
                else if ((summary.homeWon ? match.homeId : match.awayId) == club) {
                    entry.points += rules.ladderPointsForWin;
                    ++entry.won;
                }
                // The bonus is judged on the first innings alone, and a side with no innings
                // recorded counts as 0 runs.
                const int32_t ownFirst = own.count > 0 ? own.entries[0].runs : 0;
                const int32_t otherFirst = other.count > 0 ? other.entries[0].runs : 0;
                if (ownFirst > otherFirst && summary.homeWon != isHome)
                    entry.points += rules.ladderPointsForFirstInningsLeadInDrawOrLoss;
                const int32_t ownWickets = own.count > 0 ? own.entries[0].wickets : 0;
                // Each band is tested by itself, so overlapping bands add up. With one paying 1
                // point for 200 to 249 runs and another 2 points from 250 without an upper bound,
                // 260 runs earn 2. A band left at its defaults pays 0.
                for (int32_t b = 0; b < CCompetitionTemplate::MAX_BONUS_POINT_TYPES; ++b) {
                    entry.points += rules.battingBonusPoints[b].pointsFor(ownFirst);
                    entry.points += rules.bowlingBonusPoints[b].pointsFor(ownWickets);
                }
                // The rate uses the runs and overs of the whole match, not just the first innings.
                // What the other side faced is what this club bowled.
                if (rules.netRunRateEnabled) {
                    entry.runsFor += uint32_t(own.totalRuns());
                    entry.oversFaced += competitionSideOvers(rules.matchType, own);
                    entry.runsAgainst += uint32_t(other.totalRuns());
                    entry.oversBowled += competitionSideOvers(rules.matchType, other);
                }
            }
        }
        // Insertion into ladder order.
        int32_t at = ladder->count++;
        // Entries already placed are in order, so those the new one beats move down by one until
        // it meets one it does not beat. A third club with 6 points against entries of 8 and 4
        // moves the 4 down and lands second.
        while (at > 0 && competitionLadderBefore(entry, ladder->entries[at - 1])) {
            ladder->entries[at] = ladder->entries[at - 1];
            --at;
        }
        ladder->entries[at] = entry;
    }
}

// Fills the first finals round from the league ladder. The index must already have moved to that
// round; computeLadder still leaves the finals out, because leagueRoundLimit stops it at the
// league's end.
void CCompetition::seedFinals()
{
    Ladder ladder;
    computeLadder(&ladder);
    CRound& round = m_rounds[m_currentRoundIndex];
    const int32_t teams = m_template.finalsTeams;
    // A ladder shorter than the number of finals teams leaves the place unknown instead of reading
    // past its entries.
    const auto clubAt = [&](int32_t i) { return i >= 0 && i < ladder.count ? ladder.entries[i].clubId : CMatch::kUnknownClubId; };
    for (int32_t i = 0; i < round.matchCount; ++i) {
        // The best meets the last to qualify, with the better placed club at home: 4 teams give
        // first against fourth and second against third.
        round.matches[i].homeId = clubAt(i);
        round.matches[i].awayId = clubAt(teams - 1 - i);
    }
}

uint8_t CCompetition::getWinnerId() const
{
    // Until the last round is complete there is no winner, even when nobody could catch the leader
    // any more.
    if (!isComplete())
        return CMatch::kUnknownClubId;
    // The last match decides a knockout or a finals stage. A plain league and a series go to the
    // head of the ladder, so level points fall to net run rate and then to the lower id.
    if (m_template.compType == CompKnockout || m_template.hasFinals) {
        const CRound& last = m_rounds[m_rounds.getCount() - 1];
        return last.matchCount > 0 && last.matches[0].resultSet ? winnerOf(last.matches[0]) : CMatch::kUnknownClubId;
    }
    Ladder ladder;
    computeLadder(&ladder);
    return ladder.count > 0 ? ladder.entries[0].clubId : CMatch::kUnknownClubId;
}

void CCompetition::countSeriesWins(int32_t* homeWins, int32_t* awayWins) const
{
    *homeWins = 0;
    *awayWins = 0;
    // Held to the rounds that exist, as the template may ask for more than were made.
    const int32_t rounds = std::min<int32_t>(m_template.rounds, m_rounds.getCount());
    for (int32_t r = 0; r < rounds; ++r) {
        const CMatch& match = m_rounds[r].matches[0];
        if (m_rounds[r].matchCount == 0 || !match.resultSet)
            continue;
        CMatchResultSummary summary;
        fillSummary(match.result, &summary);
        // A draw counts for neither side: in a series of 5 with one draw the two counts come to 4
        // at most.
        if (!summary.draw)
            ++*(summary.homeWon ? homeWins : awayWins);
    }
}

bool CCompetition::getIsLoserKnockedOutOfCompetition(int32_t round) const
{
    if (m_template.compType == CompKnockout)
        return true;
    // Rounds count from 0, so the first finals round is the one whose index equals the number of
    // league rounds. In a series, and in the league rounds, the loser stays in.
    return m_template.compType == CompLeague && m_template.hasFinals && round >= m_template.getLeagueRoundCount();
}

bool CCompetition::getDrawnMatchAllowed(int32_t round) const
{
    // A draw is ruled out where a winner has to go on to the next round.
    if (m_template.compType == CompKnockout)
        return false;
    return !(m_template.hasFinals && round >= m_template.getLeagueRoundCount());
}

void CCompetition::getDoesClubHaveUnplayedMatchInCurrentRound(uint8_t clubId, bool* own, bool* other) const
{
    *own = false;
    *other = false;
    if (m_currentRoundIndex >= m_rounds.getCount())
        return;
    const CRound& round = m_rounds[m_currentRoundIndex];
    for (int32_t i = 0; i < round.matchCount; ++i) {
        const CMatch& match = round.matches[i];
        // The club's own matches and those of others are kept apart: own turns true if one of its
        // matches lacks a result, other if a match between two other clubs does. Byes among the
        // others do not count, as nobody plays them.
        if (match.involves(clubId))
            *own = *own || !match.resultSet;
        else if (!match.isBye() && !match.resultSet)
            *other = true;
    }
}

int32_t CCompetition::findUnfinishedMatch(int32_t clubId, bool involving) const
{
    if (m_currentRoundIndex >= m_rounds.getCount())
        return -1;
    const CRound& round = m_rounds[m_currentRoundIndex];
    for (int32_t i = 0; i < round.matchCount; ++i) {
        const CMatch& match = round.matches[i];
        if (match.resultSet || match.isBye())
            continue;
        // A negative id stands for no club and so takes part in no match: with involving false,
        // the first unfinished match is then the answer. The test also keeps -1 from being
        // narrowed to 255.
        const bool plays = clubId >= 0 && match.involves(uint8_t(clubId));
        if (plays == involving)
            return i;
    }
    return -1;
}

void CCompetition::determineTrophyHolders(int32_t round, int32_t codes[3]) const
{
    codes[0] = codes[1] = codes[2] = 0;
    // Only the last round yields codes; for any other, and for one out of range, all three stay 0.
    if (round != getRoundCount() - 1)
        return;
    if (m_template.compType == CompSeries) {
        int32_t h = 0, w = 0;
        countSeriesWins(&h, &w);
        // Leading by one win and by more give different codes: 3 to 1 makes 1, 1, 1, while 2 to 1
        // makes 1, 0, 1, since 2 - 1 is not above 1.
        if (w < h) {
            codes[0] = 1;
            codes[1] = h - 1 > w ? 1 : 0;
            codes[2] = 1;
        } else if (w == h) {
            // A level series gives 1, 2, 0; the third code keeps its starting value.
            codes[0] = 1;
            codes[1] = 2;
        } else {
            // The mirror of the home side's case: 1 to 3 makes 2, 2, 2 and 1 to 2 makes 0, 2, 2.
            codes[0] = w - 1 > h ? 2 : 0;
            codes[1] = 2;
            codes[2] = 2;
        }
        return;
    }
    if (m_template.compType == CompKnockout || (m_template.compType == CompLeague && m_template.hasFinals)) {
        // A deciding match gives 1, 2, 0 whoever won it; the result is not looked at here.
        codes[0] = 1;
        codes[1] = 2;
    }
}

// ---- Saved record -----------------------------------------------------------

void CCompetition::addKeyedLayout(paKeyedBlob* blob)
{
    // Sizes are for the fullest record: the fixture takes room for kSavedRounds rounds however
    // many exist. It lies between two schema tables because its size comes from the nested layout
    // of a round.
    blob->addField("competitionTemplate", uint32_t(competitionTemplateSaveSize()));
    addSchemaFields(*blob, kCompetitionFields);
    blob->addField("fixture", uint32_t(nestedArraySize(CRound::addKeyedLayout, kSavedRounds)));
    addSchemaFields(*blob, kCompetitionTailFields);
}

void CCompetition::writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const
{
    writeArray(blob, buffer, base, "competitionTemplate", 1, CCompetitionTemplate::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t) { m_template.writeKeyed(inner, buffer, at); });
    // Rounds past the record's room are left out, and the stored count is the number written, so
    // the reader does not expect more.
    const int32_t rounds = std::min(m_rounds.getCount(), kSavedRounds);
    writeSchemaFieldBe16(blob, buffer, base, "fixtureCount", uint16_t(rounds));
    writeArray(blob, buffer, base, "fixture", rounds, CRound::addKeyedLayout,
               [&](const paKeyedBlob& inner, int32_t at, int32_t i) { m_rounds[i].writeKeyed(inner, buffer, at); });
    blob.writeField(buffer, base, "currentRoundIndex", &m_currentRoundIndex, 1);
    writeSchemaFieldBe16(blob, buffer, base, "clubIdsCount", uint16_t(m_clubCount));
    // Only the ids in use are written; clubIdsCount, stored just before, tells the reader how
    // many.
    blob.writeField(buffer, base, "clubIds", m_clubIds, m_clubCount);
    // Least significant byte first, unlike the other numbers.
    uint8_t time[8];
    // A value of 258 is stored as 2, 1 and six zeros. The cast to unsigned makes the shifts work
    // on the plain bits, so a negative time survives the round trip.
    for (int32_t i = 0; i < 8; ++i)
        time[i] = uint8_t(uint64_t(m_lastChangeTime.seconds) >> (8 * i));
    blob.writeField(buffer, base, "lastChangeTime", time, 8);
}

// Restores the competition and answers whether each part read well. A fault is noted in sound and
// reading goes on, so the caller can get a partly filled competition together with false. The
// template has to come first, because the number of rounds follows from it.
bool CCompetition::readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base)
{
    bool sound = readArray(blob, buffer, base, "competitionTemplate", 1,
                           [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                               return m_template.readKeyed(inner, buffer, at);
                           }) != paArrayRead::Corrupt;
    // An empty competition's record ends with its template.
    if (m_template.compType == 255)
        return sound;

    // The room follows the template, not the stored count, so the record cannot ask for more
    // rounds than the rules allow.
    reserveRounds(std::min(getRoundCount(), int32_t(kSavedRounds)));
    uint16_t stored = 0;
    sound &= readSchemaCount(blob, buffer, base, "fixtureCount", &stored);
    // Held to the reserved room, so appendRound has a slot for each round read below and does not
    // answer null.
    const int32_t n = std::min<int32_t>(stored, m_rounds.getCapacity());
    sound &= readArray(blob, buffer, base, "fixture", n, [&](const paKeyedBlob& inner, int32_t at, int32_t) {
                 CRound* round = appendRound(0);
                 return round->readKeyed(inner, buffer, at);
             }) != paArrayRead::Corrupt;

    uint8_t current = 0;
    sound &= blob.readFieldInt8(buffer, base, "currentRoundIndex", &current, 0) != paKeyedBlob::kError;
    // Held to the rounds that were really read: an index of 9 with 5 rounds becomes 4, and without
    // rounds it becomes 0.
    m_currentRoundIndex = uint8_t(std::min<int32_t>(current, std::max(m_rounds.getCount() - 1, 0)));

    uint16_t clubs = 0;
    sound &= readSchemaCount(blob, buffer, base, "clubIdsCount", &clubs);
    // A record without this field leaves the club list as it was.
    if (blob.findField("clubIds")) {
        m_clubCount = 0;
        uint8_t ids[kMaxClubs] = {};
        // Read into a cleared array first, so the places after the last stored id end as 0 rather
        // than keeping old ids.
        const int32_t read = blob.readField(buffer, base, "clubIds", ids, std::min<int32_t>(clubs, kMaxClubs));
        sound &= read != paKeyedBlob::kError;
        // A negative answer from the read counts as no clubs.
        m_clubCount = std::max(read, 0);
        memcpy(m_clubIds, ids, sizeof ids);
    }

    uint8_t time[8] = {};
    const int32_t read = blob.readField(buffer, base, "lastChangeTime", time, 8);
    sound &= read != paKeyedBlob::kError;
    // Only a full 8 bytes replace the time; a shorter or failed read keeps the one already set.
    if (read == 8) {
        uint64_t seconds = 0;
        for (int32_t i = 0; i < 8; ++i)
            seconds |= uint64_t(time[i]) << (8 * i);
        m_lastChangeTime.seconds = int64_t(seconds);
    }
    return sound;
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CMatchClassInfo;
paLuaClassInfo g_CRoundClassInfo;
paLuaClassInfo g_CCompetitionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCCompetition, g_CCompetitionRegistration);

namespace {

using MatchAndResult = paLuaOptional<std::tuple<CMatch*, paLuaOptional<CMatchResult*>>>;
using FoundMatch = paLuaOptional<std::tuple<int32_t, int32_t, CMatch*>>;

// A place still waiting for its club reads as absent in Lua. The bye is hidden only where asked:
// the away id leaves it out, while the home id would show it.
paLuaOptional<int32_t> luaMatchClub(uint8_t id, bool byeIsNone)
{
    if (id == CMatch::kUnknownClubId || (byeIsNone && id == CMatch::kByeClubId))
        return {};
    return {id, true};
}
paLuaOptional<int32_t> luaMatchHomeId(const CMatch& match) { return luaMatchClub(match.homeId, false); }
paLuaOptional<int32_t> luaMatchAwayId(const CMatch& match) { return luaMatchClub(match.awayId, true); }
bool luaMatchIsBye(const CMatch& match) { return match.isBye(); }

int32_t luaRoundMatchCount(const CRound& round) { return round.matchCount; }
// Nothing past the matches in use.
MatchAndResult luaRoundGetMatch(CRound& round, paLuaInteger index)
{
    // An index out of range answers nothing instead of raising an error, so a script can step
    // through the matches until none comes.
    if (index.value < 1 || index.value > round.matchCount)
        return {};
    CMatch& match = round.matches[index.value - 1];
    paLuaOptional<CMatchResult*> result;
    // The result is handed over only once it has been set, so a script can tell an unplayed match
    // by its absence.
    if (match.resultSet)
        result = {&match.result, true};
    return {{&match, result}, true};
}

uint8_t luaCompetitionClubId(lua_State* L, const char* what, paLuaInteger id)
{
    // Checked before narrowing, as 256 would otherwise turn into club 0. luaL_error does not
    // return.
    if (id.value < 0 || id.value > 255)
        luaL_error(L, "CCompetition.%s: club id %d is not 0 to 255", what, int(id.value));
    return uint8_t(id.value);
}
int32_t luaCompetitionRound(const CCompetition& competition, lua_State* L, const char* what, paLuaInteger index)
{
    // Turns a script's 1-based round into a 0-based index and raises an error outside the fixture,
    // so with no rounds made each index is refused.
    if (index.value < 1 || index.value > competition.getFixtureRoundCount())
        luaL_error(L, "CCompetition.%s: round %d is not 1 to %d", what, int(index.value),
                   competition.getFixtureRoundCount());
    return int32_t(index.value) - 1;
}
int32_t luaCompetitionMatch(const CCompetition& competition, lua_State* L, const char* what, int32_t round,
                            paLuaInteger index)
{
    // Reads the round directly, so its index must have come through luaCompetitionRound first.
    const int32_t count = competition.getRound(round).matchCount;
    if (index.value < 1 || index.value > count)
        luaL_error(L, "CCompetition.%s: match %d is not 1 to %d", what, int(index.value), count);
    return int32_t(index.value) - 1;
}

// A round a script asks about without it having to exist, 0-based: held
// within a million so the bracket's index arithmetic stays inside 32 bits.
int32_t luaCompetitionAnyRound(paLuaInteger index)
{
    // Round 5 becomes 4 and round 0 becomes -1, while 3000000000 is held to 1048575. The clamp
    // comes before the cast, so the narrowing loses nothing.
    return int32_t(std::clamp<lua_Integer>(index.value, -(1 << 20), 1 << 20)) - 1;
}

paLuaView<CCompetitionTemplate> luaCompetitionTemplate(CCompetition& competition)
{
    return {&competition.getTemplate()};
}
paString luaCompetitionName(const CCompetition& competition) { return paString::fromCString(competition.getTemplate().name); }
paString luaCompetitionIcon(const CCompetition& competition) { return paString::fromCString(competition.getTemplate().icon); }
CompetitionType luaCompetitionType(const CCompetition& competition)
{
    return CompetitionType(competition.getTemplate().compType);
}
int32_t luaCompetitionRoundCount(const CCompetition& competition) { return competition.getRoundCount(); }
int32_t luaCompetitionCurrentRound(const CCompetition& competition) { return competition.getCurrentRoundIndex() + 1; }
UTCTime luaCompetitionLastChange(const CCompetition& competition) { return competition.getLastChangeTime(); }
void luaCompetitionSetLastChange(CCompetition& competition, UTCTime time) { competition.setLastChangeTime(time); }
paLuaView<CCompetitionTemplate> luaCompetitionSetTemplate(CCompetition& competition, lua_State* L,
                                                          const CCompetitionTemplate& rules)
{
    // Refused before anything is copied, so the old template stays. The limit is what a saved
    // record can hold.
    if (rules.getRoundCount() > CCompetition::kSavedRounds)
        luaL_error(L, "CCompetition.setTemplate: %d rounds; a competition holds at most %d", rules.getRoundCount(),
                   int(CCompetition::kSavedRounds));
    return {&competition.setTemplate(rules)};
}
// A club beyond the competition's places is refused, and so is one entered
// after the fixture was made (scripts may hold its rounds).
void luaCompetitionAddClub(CCompetition& competition, lua_State* L, paLuaInteger id)
{
    // The checks that raise errors come before the club is entered, so a refused call leaves the
    // competition unchanged.
    const uint8_t club = luaCompetitionClubId(L, "addClub", id);
    if (competition.getFixtureRoundCount() > 0)
        luaL_error(L, "CCompetition.addClub: the fixture is already made");
    // The last club makes the fixture, which a saved competition must hold.
    if (competition.getTemplate().getRoundCount() > CCompetition::kSavedRounds &&
        competition.getClubCount() + 1 == competition.getTemplate().numClubs)
        luaL_error(L, "CCompetition.addClub: %d rounds; a competition holds at most %d",
                   competition.getTemplate().getRoundCount(), int(CCompetition::kSavedRounds));
    if (!competition.addClub(club))
        luaL_error(L, "CCompetition.addClub: the competition is full (%d clubs)", competition.getClubCount());
}
int32_t luaCompetitionClubByIndex(const CCompetition& competition, lua_State* L, paLuaInteger index)
{
    if (index.value < 1 || index.value > competition.getClubCount())
        luaL_error(L, "CCompetition.getClubIdByIndex: index %d is not 1 to %d", int(index.value),
                   competition.getClubCount());
    return competition.getClubIdByIndex(int32_t(index.value) - 1);
}
bool luaCompetitionIsFull(const CCompetition& competition) { return competition.getIsFullOfClubs(); }
paLuaView<CRound> luaCompetitionGetRound(CCompetition& competition, lua_State* L, paLuaInteger index)
{
    const int32_t round = luaCompetitionRound(competition, L, "getRound", index);
    // The view points into the competition's own round array and ends when forgetRoundViews runs.
    // The competition is not const here, so dropping the const of getRound is allowed.
    return {const_cast<CRound*>(&competition.getRound(round))};
}
paString luaCompetitionRoundName(const CCompetition& competition, paLuaInteger index)
{
    return competition.getRoundName(luaCompetitionAnyRound(index));
}
bool luaCompetitionSetMatchResult(CCompetition& competition, lua_State* L, paLuaInteger round, paLuaInteger match,
                                  const CMatchResult& result)
{
    // The round is checked first because the match count is read from it.
    const int32_t r = luaCompetitionRound(competition, L, "setMatchResult", round);
    const int32_t m = luaCompetitionMatch(competition, L, "setMatchResult", r, match);
    // A bye has no opponent, so no result may be entered for it.
    if (competition.getRound(r).matches[m].isBye())
        luaL_error(L, "CCompetition.setMatchResult: match %d of round %d is a bye", m + 1, r + 1);
    return competition.setMatchResult(r, m, result);
}
CMatchResult* luaCompetitionGetMatchResult(CCompetition& competition, lua_State* L, paLuaInteger round,
                                           paLuaInteger match)
{
    const int32_t r = luaCompetitionRound(competition, L, "getMatchResult", round);
    const int32_t m = luaCompetitionMatch(competition, L, "getMatchResult", r, match);
    // Points at the stored result whether or not one has been set, unlike getMatch, which leaves
    // an unset result out.
    return const_cast<CMatchResult*>(&competition.getMatchResult(r, m));
}
bool luaCompetitionIsComplete(const CCompetition& competition) { return competition.isComplete(); }
paLuaOptional<int32_t> luaCompetitionWinner(const CCompetition& competition)
{
    return luaMatchClub(competition.getWinnerId(), false);
}
std::tuple<bool, int32_t, int32_t> luaCompetitionSeriesStatus(const CCompetition& competition)
{
    int32_t home = 0, away = 0;
    competition.countSeriesWins(&home, &away);
    // The series score is given at any time; the first value tells whether it is final.
    return {competition.isComplete(), home, away};
}
bool luaCompetitionLoserOut(const CCompetition& competition, paLuaInteger round)
{
    return competition.getIsLoserKnockedOutOfCompetition(luaCompetitionAnyRound(round));
}
// Scripts pass a second number, the match perhaps, which has no bearing: the answer depends on the
// round alone.
bool luaCompetitionDrawAllowed(const CCompetition& competition, paLuaInteger round, paLuaInteger)
{
    return competition.getDrawnMatchAllowed(luaCompetitionAnyRound(round));
}
std::tuple<bool, bool> luaCompetitionUnplayed(const CCompetition& competition, lua_State* L,
                                              paLuaOptional<paLuaInteger> club)
{
    bool own = false, other = false;
    // Without a club both answers are false, whatever the round still holds.
    if (club.present)
        competition.getDoesClubHaveUnplayedMatchInCurrentRound(
            luaCompetitionClubId(L, "getDoesClubHaveUnplayedMatchInCurrentRound", club.value), &own, &other);
    return {own, other};
}
FoundMatch luaCompetitionFound(CCompetition& competition, int32_t match)
{
    // Turns the index of findUnfinishedMatch into round, match and a pointer, both numbers
    // 1-based; -1 becomes no value.
    if (match < 0)
        return {};
    const int32_t round = competition.getCurrentRoundIndex();
    return {{round + 1, match + 1, const_cast<CMatch*>(&competition.getRound(round).matches[match])}, true};
}
FoundMatch luaCompetitionNextExcept(CCompetition& competition, lua_State* L, paLuaOptional<paLuaInteger> club)
{
    // Without a club the id is -1, which excludes nobody, so the first unfinished match of the
    // round is found.
    const int32_t id =
        club.present ? luaCompetitionClubId(L, "currentRoundGetNextUnfinishedMatchExceptForInvolvingClubId", club.value)
                     : -1;
    return luaCompetitionFound(competition, competition.findUnfinishedMatch(id, false));
}
FoundMatch luaCompetitionNextInvolving(CCompetition& competition, lua_State* L, paLuaInteger club)
{
    const int32_t id = luaCompetitionClubId(L, "currentRoundGetNextUnfinishedMatchInvolvingClubId", club);
    return luaCompetitionFound(competition, competition.findUnfinishedMatch(id, true));
}
std::tuple<paString, int32_t, int32_t, int32_t> luaCompetitionTrophy(const CCompetition& competition,
                                                                      paLuaInteger round)
{
    // Left unset here because determineTrophyHolders zeroes all three before it does anything
    // else.
    int32_t codes[3];
    competition.determineTrophyHolders(luaCompetitionAnyRound(round), codes);
    return {paString::fromCString(competition.getTemplate().trophy), codes[0], codes[1], codes[2]};
}

} // namespace

void luaRegisterCCompetition(paLuaTableScope& scope)
{
    // The template and result classes are registered ahead of the classes that hand them out. Of
    // the properties below, lastChangeTime alone is given a setter; the others change only through
    // methods such as setTemplate and setMatchResult.
    luaRunClassRegistration(scope, g_CCompetitionTemplateRegistration);
    luaRunClassRegistration(scope, g_CMatchResultRegistration);
    luaBeginClass<CMatch>(scope, "CMatch")
        .property("homeId", luaMatchHomeId)
        .property("awayId", luaMatchAwayId)
        .property("isBye", luaMatchIsBye);
    luaBeginClass<CRound>(scope, "CRound")
        .property("matchCount", luaRoundMatchCount)
        .method("getMatch", luaRoundGetMatch);
    luaBeginClass<CCompetition>(scope, "CCompetition")
        .property("template", luaCompetitionTemplate)
        .property("name", luaCompetitionName)
        .property("icon", luaCompetitionIcon)
        .property("compType", luaCompetitionType)
        .property("roundCount", luaCompetitionRoundCount)
        .property("currentRoundIndex", luaCompetitionCurrentRound)
        .property("lastChangeTime", luaCompetitionLastChange, luaCompetitionSetLastChange)
        .property("isComplete", luaCompetitionIsComplete)
        .method("setTemplate", luaCompetitionSetTemplate)
        .method("addClub", luaCompetitionAddClub)
        .method("getClubIdByIndex", luaCompetitionClubByIndex)
        .method("getIsFullOfClubs", luaCompetitionIsFull)
        .method("getRound", luaCompetitionGetRound)
        .method("getRoundName", luaCompetitionRoundName)
        .method("setMatchResult", luaCompetitionSetMatchResult)
        .method("getMatchResult", luaCompetitionGetMatchResult)
        .method("getWinnerId", luaCompetitionWinner)
        .method("seriesGetStatus", luaCompetitionSeriesStatus)
        .method("getIsLoserKnockedOutOfCompetition", luaCompetitionLoserOut)
        .method("getDrawnMatchAllowed", luaCompetitionDrawAllowed)
        .method("getDoesClubHaveUnplayedMatchInCurrentRound", luaCompetitionUnplayed)
        .method("currentRoundGetNextUnfinishedMatchExceptForInvolvingClubId", luaCompetitionNextExcept)
        .method("currentRoundGetNextUnfinishedMatchInvolvingClubId", luaCompetitionNextInvolving)
        .method("determineEndOfMatchTrophyCutsceneInformation", luaCompetitionTrophy)
        .number("BYE_CLUB_ID", CCompetition::BYE_CLUB_ID);
}
