#pragma once
// The best-lineup choice of a match club: each player judged by the mean of
// his batting skills and of his bowling skills (0 to 1), ordered three ways,
// and picked batters first, bowlers next, the strongest remaining last.
#include <cstdint>

struct CClubLineup;
struct CPlayer;

struct LineupCandidate {
    float batting;
    float bowling;
    int32_t playerId;
    const CPlayer* player;
};

// Whether a comes before b: higher batting, then higher bowling, then the
// lower id (compared unsigned).
bool compareByBatting(const LineupCandidate& a, const LineupCandidate& b);
// Higher bowling, then higher batting, then the lower id.
bool compareByBowling(const LineupCandidate& a, const LineupCandidate& b);
// The higher of the two fractions, then the higher sum, then the lower id.
bool compareByBestSkill(const LineupCandidate& a, const LineupCandidate& b);

// Appends candidates whose ids the selection lacks, in their order, until
// the selection holds target entries or the candidates run out.
void addDistinctCandidates(LineupCandidate* selection, int32_t* selectionCount, const LineupCandidate* candidates,
                           int32_t candidateCount, int32_t target);

// Fills the lineup's twelve places, captain and wicket keeper from up to 30
// players (its name is left as it is): the five best batters, the four best
// bowlers not yet chosen, the two strongest left, in batting order, then
// the strongest player left. Places with no player to fill them, and a
// captain or keeper of a club without players, are -1.
void chooseBestLineup(CClubLineup* lineup, const CPlayer* const* players, int32_t playerCount);
