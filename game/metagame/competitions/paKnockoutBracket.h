#pragma once
// The fixed knockout bracket of at most 16 clubs (round of 16, quarter-finals,
// semi-finals, final): how many rounds a field needs, which stage a round is,
// where a winner goes, which matches feed a match and where a match's box is
// drawn. Stages: 0 round of 16, 1 quarter-finals, 2 semi-finals, 3 final, -1
// none. Round and match indices are 0-based.
#include <cstdint>

class paString;

// 1, 2, 3 or 4 for 2, 4, 8 or 16 clubs; -1 otherwise.
int32_t getKnockoutRoundCount(int32_t clubs);
int32_t getKnockoutStage(int32_t roundCount, int32_t roundIndex);
// A string-table key: "RoundOf16", "QuarterFinals", "SemiFinals", "Final", or
// empty for no stage.
paString getKnockoutStageName(int32_t roundCount, int32_t roundIndex);
// The match of the next round the winner goes to, and whether it takes the
// home slot. False, outputs untouched, in the final, for no stage or for a
// match outside its stage (so no caller writes into an unknown slot).
bool getNextKnockoutMatch(int32_t roundCount, int32_t roundIndex, int32_t match, int32_t* next, bool* home);
// Follows a match's winner through `rounds` rounds from the first; *home is
// the slot of the last step (true when no step moves it).
int32_t advanceKnockoutMatch(int32_t roundCount, int32_t rounds, int32_t match, bool* home);
// The two matches of the previous round whose winners meet in this one.
bool getFeedingKnockoutMatches(int32_t roundCount, int32_t roundIndex, int32_t match, int32_t* homeFeeder,
                               int32_t* awayFeeder);
// The match box's place in the bracket drawing; nothing is written for a
// stage outside 0 to 3.
void getKnockoutBracketPosition(float* x, float* y, bool* right, bool* second, int32_t stage, int32_t match);
