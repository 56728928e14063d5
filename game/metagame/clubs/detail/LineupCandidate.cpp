/*
 * Picks a club's lineup by sorting one candidate array three ways and taking from its front after
 * each sort. The selection and its count carry over from pass to pass, so a player taken as a
 * batter is skipped as a bowler. The order of steps matters: the captain and the last place are
 * read from the candidates while they stand in best-skill order.
 */
#include "game/metagame/clubs/detail/LineupCandidate.h"

#include "game/metagame/clubs/detail/CClubLineup.h"
#include "game/metagame/players/CPlayer.h"

#include <algorithm>

namespace {

constexpr int32_t kLineupCandidateCapacity = 30;

bool lineupCandidateIdFirst(const LineupCandidate& a, const LineupCandidate& b)
{
    // Compared unsigned, an id of -1 comes after the ids from 0 up. Distinct ids leave no ties, so
    // std::sort, which is not stable, still gives one fixed order.
    return uint32_t(a.playerId) < uint32_t(b.playerId);
}

bool lineupSelectionHolds(const LineupCandidate* selection, int32_t count, int32_t playerId)
{
    for (int32_t i = 0; i < count; ++i)
        if (selection[i].playerId == playerId)
            return true;
    return false;
}

} // namespace

bool compareByBatting(const LineupCandidate& a, const LineupCandidate& b)
{
    if (a.batting != b.batting)
        return a.batting > b.batting;
    if (a.bowling != b.bowling)
        return a.bowling > b.bowling;
    return lineupCandidateIdFirst(a, b);
}

bool compareByBowling(const LineupCandidate& a, const LineupCandidate& b)
{
    if (a.bowling != b.bowling)
        return a.bowling > b.bowling;
    if (a.batting != b.batting)
        return a.batting > b.batting;
    return lineupCandidateIdFirst(a, b);
}

bool compareByBestSkill(const LineupCandidate& a, const LineupCandidate& b)
{
    const float bestA = a.batting > a.bowling ? a.batting : a.bowling;
    const float bestB = b.batting > b.bowling ? b.batting : b.bowling;
    if (bestA != bestB)
        return bestA > bestB;
    const float sumA = a.batting + a.bowling;
    const float sumB = b.batting + b.bowling;
    if (sumA != sumB)
        return sumA > sumB;
    return lineupCandidateIdFirst(a, b);
}

void addDistinctCandidates(LineupCandidate* selection, int32_t* selectionCount, const LineupCandidate* candidates,
                           int32_t candidateCount, int32_t target)
{
    // The target is a running total, not a number to add: with 5 held and a target of 9, at most 4
    // more are taken.
    for (int32_t i = 0; i < candidateCount && *selectionCount < target; ++i)
        if (!lineupSelectionHolds(selection, *selectionCount, candidates[i].playerId))
            selection[(*selectionCount)++] = candidates[i];
}

void chooseBestLineup(CClubLineup* lineup, const CPlayer* const* players, int32_t playerCount)
{
    LineupCandidate candidates[kLineupCandidateCapacity] = {};
    // Sized as the candidates, though at most a lineup is chosen: gcc reads
    // std::sort's small-range path as running past a 12-entry array.
    LineupCandidate selection[kLineupCandidateCapacity] = {};
    // Players past the thirtieth are not considered, and a negative count is taken as none.
    const int32_t count = std::clamp(playerCount, 0, kLineupCandidateCapacity);
    for (int32_t i = 0; i < count; ++i)
        candidates[i] = {players[i]->skills.getBattingSkillsPercent(), players[i]->skills.getBowlingSkillsPercent(),
                         players[i]->id, players[i]};
    int32_t selected = 0;
    LineupCandidate* const end = candidates + count;

    std::sort(candidates, end, compareByBatting);
    addDistinctCandidates(selection, &selected, candidates, count, 5);
    std::sort(candidates, end, compareByBowling);
    addDistinctCandidates(selection, &selected, candidates, count, 9);
    std::sort(candidates, end, compareByBestSkill);
    addDistinctCandidates(selection, &selected, candidates, count, 11);
    // The first in best-skill order is sure to be in the selection, since the third pass begins
    // with him if the first two left him out.
    lineup->captainId = count > 0 ? candidates[0].playerId : CPlayer::INVALID_PLAYER_ID;

    std::sort(selection, selection + selected, compareByBowling);
    // The weakest bowler of those chosen so far (eleven at most) keeps wicket.
    lineup->wicketKeeperId = selected > 0 ? selection[selected - 1].playerId : CPlayer::INVALID_PLAYER_ID;
    std::sort(selection, selection + selected, compareByBatting);
    // Added after the batting sort, so the twelfth player stays last however well he bats.
    addDistinctCandidates(selection, &selected, candidates, count, CClubLineup::LINEUP_SIZE);

    // A short club leaves places empty rather than naming player 0.
    for (int32_t place = 0; place < CClubLineup::LINEUP_SIZE; ++place)
        lineup->players[place] = place < selected ? selection[place].playerId : CPlayer::INVALID_PLAYER_ID;
}
