// The competition's batting and bowling tables: rows for the players of its
// clubs, filled from the results of its matches.
#include "engine/core/base/paLog.h"
#include "engine/core/text/paFixedText.h"
#include "game/metagame/clubs/CClub.h"
#include "game/metagame/clubs/CClubManager.h"
#include "game/metagame/competitions/CCompetition.h"
#include "game/metagame/playermanager/CPlayerManager.h"
#include "game/metagame/statistics/CBattingStatisticRow.h"
#include "game/metagame/statistics/CBowlingStatisticRow.h"
#include "game/rules/scorecard/CDismissal.h"
#include "game/rules/scorecard/CMatchResult.h"

#include <algorithm>
#include <map>

namespace {

// Bounds the walks over a result's homeIds and awayIds and over an innings' bowler lines, which
// share one index for the same player.
constexpr int32_t kStatisticsLineupPlayers = 11;

// Rows keyed by player id, in the order the players were first met.
template <class Row>
class CompetitionStatisticRows {
public:
    // The row of a new player, or the player's row with the later club's
    // text; none past the table's room.
    void enter(int32_t playerId, const paString& club)
    {
        // The index is looked up before the room check, so a player already in a full table still
        // takes the later club's text.
        const auto found = m_index.find(playerId);
        if (found != m_index.end()) {
            m_rows[size_t(found->second)].clubName = club;
            return;
        }
        if (int32_t(m_rows.size()) >= CCompetition::kStatisticsPlayers) {
            if (!m_fullLogged)
                paLogLine("competition statistics: more than %d players; the rest have no row",
                          int(CCompetition::kStatisticsPlayers));
            m_fullLogged = true;
            return;
        }
        // The size is read before the push, so it is the position the new row gets: with 3 rows
        // held the id maps to 3 and the push fills m_rows[3].
        m_index.emplace(playerId, int32_t(m_rows.size()));
        Row row;
        row.playerId = playerId;
        row.clubName = club;
        m_rows.push_back(row);
    }
    // A player without a row (not on a club of the competition) is passed over.
    Row* find(int32_t playerId)
    {
        const auto found = m_index.find(playerId);
        return found == m_index.end() ? nullptr : &m_rows[size_t(found->second)];
    }
    // Replaces the contents of out with copies of the rows that pass, in the order of entry.
    // Derived figures are brought up to date before the filters see a row, so the tallying code
    // need not do it. A row whose id the player manager does not hold is kept, with a null player.
    template <class Filters>
    void keep(CPlayerManager& players, const Filters& filters, std::vector<Row>* out)
    {
        out->clear();
        for (Row& row : m_rows) {
            row.updateDerivedFigures();
            if (!row.passesFilters(filters))
                continue;
            row.player = players.isValid(row.playerId) ? players.getPlayer(row.playerId) : nullptr;
            out->push_back(row);
        }
    }

private:
    // Rows are only appended, so the positions held in m_index stay right. A pointer from find()
    // does not survive a later enter(), since growth may move the rows; enter all players before
    // tallying.
    std::vector<Row> m_rows;
    std::map<int32_t, int32_t> m_index;
    bool m_fullLogged = false;
};

// Has to run before any result is tallied, because find() never makes a row. A player on the
// rosters of two clubs gets one row, showing the club that comes later in the competition's order.
template <class Row>
void enterCompetitionPlayers(const CCompetition& competition, const CClubManager& clubs,
                             CompetitionStatisticRows<Row>* rows)
{
    for (int32_t c = 0; c < competition.getClubCount(); ++c) {
        const uint8_t id = competition.getClubIdByIndex(c);
        // The bye id is tested first, so it is never looked up as a club.
        const CClub* club = id == CCompetition::BYE_CLUB_ID ? nullptr : clubs.getClub(id);
        if (!club)
            continue;
        const paString text = readFixedText(club->hudName);
        // The count is held to the array's bounds before it drives the loop; a negative one gives
        // no players.
        const int32_t count = std::clamp(club->rosterCount, 0, int32_t(CClub::MAX_ROSTER_SIZE));
        for (int32_t p = 0; p < count; ++p)
            rows->enter(club->roster[p], text);
    }
}

// Every match of the fixture with a result.
template <class Visit>
void forEachCompetitionResult(const CCompetition& competition, Visit visit)
{
    // Rounds still to be played are walked too, but contribute nothing until their matches have a
    // result.
    for (int32_t r = 0; r < competition.getFixtureRoundCount(); ++r) {
        const CRound& round = competition.getRound(r);
        for (int32_t m = 0; m < std::min<int32_t>(round.matchCount, CRound::kMaxMatches); ++m)
            if (round.matches[m].resultSet && !round.matches[m].isBye())
                visit(round.matches[m].result);
    }
}

} // namespace

// Enters the rows, adds up every result, then filters. The tally is rebuilt from the stored
// results on each call, so nothing has to be kept in step when a result changes.
void CCompetition::collectBattingRows(const CClubManager& clubs, CPlayerManager& players,
                                      const CBattingStatisticFilters& filters,
                                      std::vector<CBattingStatisticRow>* rows) const
{
    CompetitionStatisticRows<CBattingStatisticRow> table;
    enterCompetitionPlayers(*this, clubs, &table);
    // Both sides' innings together: one a side gives 2, two a side give 4. The loop below also
    // stops at the result's own array size.
    const int32_t innings = 2 * CMatchResultRules::fromMatchType(m_template.matchType).inningsPerSide;
    forEachCompetitionResult(*this, [&](const CMatchResult& result) {
        // Being in the lineup counts as a match, whether or not the player batted. Ids without a
        // row are skipped.
        for (int32_t p = 0; p < kStatisticsLineupPlayers; ++p) {
            if (CBattingStatisticRow* row = table.find(result.homeIds[p]))
                ++row->matches;
            if (CBattingStatisticRow* row = table.find(result.awayIds[p]))
                ++row->matches;
        }
        for (int32_t i = 0; i < innings && i < CMatchResult::kInnings; ++i) {
            const CInningsResult& played = result.innings[i];
            const int32_t* batting = played.homeBatting ? result.homeIds : result.awayIds;
            const int32_t* fielding = played.homeBatting ? result.awayIds : result.homeIds;
            for (int32_t s = 0; s < CInningsResult::kLineup; ++s) {
                const CInningsBatsmanPerformance& line = played.batsmen[s];
                if (line.dismissalMethod == kDismissalDidNotBat)
                    continue;
                if (CBattingStatisticRow* row = table.find(batting[s]))
                    row->addInnings(line.runs, line.balls, line.dismissalMethod == kDismissalNotDismissed, 0, 0);
                // Tested only after the innings is added, so the batsman's runs count even when no
                // fielder is named. An index past the lineup must not reach the fielding array.
                if (line.dismissalFielder >= CInningsResult::kLineup)
                    continue;
                // Only catches and stumpings are credited; a fielder named for another kind of
                // dismissal gains nothing.
                CBattingStatisticRow* fielder = table.find(fielding[line.dismissalFielder]);
                if (fielder && line.dismissalMethod == kDismissalCaught)
                    ++fielder->catches;
                else if (fielder && line.dismissalMethod == kDismissalStumped)
                    ++fielder->stumpings;
            }
        }
    });
    table.keep(players, filters, rows);
}

// Works by lineup position instead of by innings, because a row takes a whole match's figures in
// one addMatch call.
void CCompetition::collectBowlingRows(const CClubManager& clubs, CPlayerManager& players,
                                      const CBowlingStatisticFilters& filters,
                                      std::vector<CBowlingStatisticRow>* rows) const
{
    CompetitionStatisticRows<CBowlingStatisticRow> table;
    enterCompetitionPlayers(*this, clubs, &table);
    forEachCompetitionResult(*this, [&](const CMatchResult& result) {
        for (int32_t j = 0; j < kStatisticsLineupPlayers; ++j) {
            // Up to two innings of figures a side: balls, runs, wickets.
            int32_t figures[2][2][3] = {};
            int32_t counts[2] = {};
            for (const CInningsResult& played : result.innings) {
                if (!played.isSet)
                    continue;
                // The side fielding in an innings the home club batted is the away club.
                const int32_t side = played.homeBatting ? 1 : 0;
                // A side has two slots, so a third innings in the field would write past them and
                // is passed over.
                if (counts[side] >= 2)
                    continue;
                const CInningsBowlerPerformance& line = played.bowlers[j];
                // The slot is chosen by how often this side has fielded so far. If the home club
                // bats in innings 0 and 2, the away bowler's figures go to slots 0 and 1.
                int32_t(&slot)[3] = figures[side][counts[side]++];
                slot[0] = line.balls;
                slot[1] = line.runs;
                slot[2] = line.wickets;
            }
            // Index 0 is home and 1 is away, matching the side computed above. A player who did
            // not bowl still gets addMatch, with zeros.
            const int32_t ids[2] = {result.homeIds[j], result.awayIds[j]};
            for (int32_t side = 0; side < 2; ++side)
                if (CBowlingStatisticRow* row = table.find(ids[side]))
                    row->addMatch(figures[side][0][0], figures[side][0][1], figures[side][0][2], figures[side][1][0],
                                  figures[side][1][1], figures[side][1][2]);
        }
    });
    table.keep(players, filters, rows);
}
