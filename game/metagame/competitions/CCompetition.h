#pragma once
// One league, knockout or series between a fixed set of clubs: its own copy
// of the rules, the clubs in the order they entered, the fixture (made when
// the last club enters), the round being played and when it last changed;
// and what follows from results: knockout winners moving on, the current
// round, the ladder, league finals seeded from it, the winner, a series'
// standing and the trophy presentation.
//
// The queries the competition views read are virtual, so the views' tests
// can stand in a competition in any state.
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/UTCTime.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/metagame/competitions/CCompetitionTemplate.h"
#include "game/metagame/competitions/CRound.h"
#include "game/metagame/competitions/Ladder.h"

#include <cstdint>
#include <vector>

struct CBattingStatisticFilters;
struct CBowlingStatisticFilters;
class CClubManager;
class CMatchResultSummary;
class CPlayerManager;
struct CBattingStatisticRow;
struct CBowlingStatisticRow;

class CCompetition {
public:
    static constexpr uint8_t BYE_CLUB_ID = CMatch::kByeClubId;
    static constexpr int32_t kMaxClubs = 16;
    // Rounds a saved competition has room for.
    static constexpr int32_t kSavedRounds = 33;

    CCompetition();
    CCompetition(const CCompetition& other);
    CCompetition& operator=(const CCompetition& other);
    virtual ~CCompetition();

    // ---- Set-up
    // Copies the rules in (the fixture and the clubs stay as they are).
    CCompetitionTemplate& setTemplate(const CCompetitionTemplate& rules);
    const CCompetitionTemplate& getTemplate() const { return m_template; }
    CCompetitionTemplate& getTemplate() { return m_template; }
    // Enters a club; the last one makes the fixture. False, nothing
    // changed, when the competition is full.
    bool addClub(uint8_t clubId);
    bool getIsFullOfClubs() const;
    // 0-based position in the club list, or -1.
    virtual int32_t findClubIndex(uint8_t clubId) const;
    int32_t getClubCount() const { return m_clubCount; }

    // ---- What the views read
    // The club id at a 0-based position of the club list.
    virtual uint8_t getClubIdByIndex(int32_t index) const;
    // numClubs, less one when the bye is among the clubs.
    virtual int32_t getClubSlotCount() const;
    // The club list's length, less one when it holds the bye.
    virtual int32_t getRealClubCount() const;
    // The club lost a match with a result, in any round (by homeWon alone).
    virtual bool hasClubLostMatch(uint8_t clubId) const;
    // The last round is current and every match of it, byes apart, has a result.
    virtual bool isComplete() const;

    // ---- The fixture
    int32_t getRoundCount() const { return m_template.getRoundCount(); }
    int32_t getFixtureRoundCount() const { return m_rounds.getCount(); }
    // 0-based, within the fixture.
    const CRound& getRound(int32_t index) const { return m_rounds[index]; }
    int32_t getCurrentRoundIndex() const { return m_currentRoundIndex; }
    bool isCurrentRoundComplete() const;
    // The localised name of a 0-based round: a stage, "Round n" or "Match n".
    paString getRoundName(int32_t index) const;

    UTCTime getLastChangeTime() const { return m_lastChangeTime; }
    void setLastChangeTime(UTCTime time) { m_lastChangeTime = time; }

    // ---- Results (0-based round and match within the fixture)
    // Records the result and moves winners and the current round on; true
    // when the current round was complete after recording.
    bool setMatchResult(int32_t round, int32_t match, const CMatchResult& result);
    const CMatchResult& getMatchResult(int32_t round, int32_t match) const;
    // The summary of a match's result under the competition's match type.
    void fillSummary(const CMatchResult& result, CMatchResultSummary* summary) const;
    void computeLadder(Ladder* ladder) const;
    // The winner's club id, or 255 while there is none.
    uint8_t getWinnerId() const;
    void countSeriesWins(int32_t* homeWins, int32_t* awayWins) const;
    bool getIsLoserKnockedOutOfCompetition(int32_t round) const;
    bool getDrawnMatchAllowed(int32_t round) const;
    // Whether the club's match of the current round has no result yet (a
    // bye counts as unplayed), and whether another match, byes apart, has none.
    void getDoesClubHaveUnplayedMatchInCurrentRound(uint8_t clubId, bool* own, bool* other) const;
    // The first match of the current round without a result that is not a
    // bye, skipping (involving false) or requiring (true) the club; a club
    // of -1 is none. -1 when there is no such match.
    int32_t findUnfinishedMatch(int32_t clubId, bool involving) const;
    // Who holds the trophy (0 nobody, 1 home, 2 away) if the home side wins
    // round `round`, if the away side does and if it is drawn.
    void determineTrophyHolders(int32_t round, int32_t codes[3]) const;

    // ---- Statistics tables (CCompetitionStatistics.cpp)
    // A row for every player on the roster of every club of the competition
    // found in the club manager (at most 480; the bye skipped; a player of
    // two clubs shows the later one), with the figures of every match with a
    // result; lineup players found in no row are passed over. The rows that
    // pass the filters, each with its player when the manager holds it.
    static constexpr int32_t kStatisticsPlayers = 480;
    void collectBattingRows(const CClubManager& clubs, CPlayerManager& players, const CBattingStatisticFilters& filters,
                            std::vector<CBattingStatisticRow>* rows) const;
    void collectBowlingRows(const CClubManager& clubs, CPlayerManager& players, const CBowlingStatisticFilters& filters,
                            std::vector<CBowlingStatisticRow>* rows) const;

    // ---- Saved record
    static void addKeyedLayout(paKeyedBlob* blob);
    // At most kSavedRounds rounds are written (scripts cannot make more).
    void writeKeyed(const paKeyedBlob& blob, CDataBuffer* buffer, int32_t base) const;
    // False when a stored field is at fault; counts and the round index are
    // kept inside what the record can hold.
    bool readKeyed(const paKeyedBlob& blob, const CDataBuffer* buffer, int32_t base);

private:
    // The league rounds before the finals (the fixture's count without finals).
    int32_t leagueRoundLimit() const;
    CRound* appendRound(int32_t matchCount);
    // Ends scripts' views into the rounds before they move or go.
    void forgetRoundViews();
    void reserveRounds(int32_t count);
    void generateLeague();
    void generateKnockout();
    void generateSeries();
    void seedFinals();
    // The winner of a match by its summary's homeWon.
    uint8_t winnerOf(const CMatch& match) const;
    bool holdsBye() const;

    CCompetitionTemplate m_template;
    paGrowArray<CRound> m_rounds{0};
    uint8_t m_currentRoundIndex = 0;
    int32_t m_clubCount = 0;
    uint8_t m_clubIds[kMaxClubs] = {};
    UTCTime m_lastChangeTime;
};

PA_LUA_CLASS(CCompetition, g_CCompetitionClassInfo);
extern int32_t g_CCompetitionRegistration;
// "CMatch", "CRound" and "CCompetition" (the scripts get them from the
// competitions' holders; none is constructible).
void luaRegisterCCompetition(paLuaTableScope& scope);
