#include "game/metagame/competitions/paKnockoutBracket.h"

#include "engine/core/text/paString.h"

namespace {

// Matches in each stage, 0 to 3.
constexpr int32_t kKnockoutStageMatches[4] = {8, 4, 2, 1};

// ORDER: the bracket, by stage and match: the next match and whether the
// winner takes its home slot.
struct KnockoutStep {
    int8_t next;
    bool home;
};
constexpr KnockoutStep kKnockoutRoundOf16[8] = {{0, true},  {1, false}, {2, true},  {3, false},
                                                {3, true},  {2, false}, {1, true},  {0, false}};
constexpr KnockoutStep kKnockoutQuarterFinals[4] = {{0, true}, {1, false}, {1, true}, {0, false}};
constexpr KnockoutStep kKnockoutSemiFinals[2] = {{0, true}, {0, false}};

const KnockoutStep* knockoutStepOf(int32_t stage, int32_t match)
{
    if (stage < 0 || stage > 2 || match < 0 || match >= kKnockoutStageMatches[stage])
        return nullptr;
    const KnockoutStep* steps[3] = {kKnockoutRoundOf16, kKnockoutQuarterFinals, kKnockoutSemiFinals};
    return &steps[stage][match];
}

} // namespace

int32_t getKnockoutRoundCount(int32_t clubs)
{
    switch (clubs) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return -1;
    }
}

int32_t getKnockoutStage(int32_t roundCount, int32_t roundIndex)
{
    if (roundCount < 1 || roundCount > 4)
        return -1;
    // A short knockout starts late in the bracket; a round past its final
    // stays in the final for one or two rounds, and has no stage otherwise.
    const int32_t stage = 4 - roundCount + roundIndex;
    if (roundIndex >= 0 && stage <= 3)
        return stage;
    return roundCount <= 2 ? 3 : -1;
}

paString getKnockoutStageName(int32_t roundCount, int32_t roundIndex)
{
    static const char* const kNames[4] = {"RoundOf16", "QuarterFinals", "SemiFinals", "Final"};
    const int32_t stage = getKnockoutStage(roundCount, roundIndex);
    return paString::fromCString(stage < 0 ? "" : kNames[stage]);
}

bool getNextKnockoutMatch(int32_t roundCount, int32_t roundIndex, int32_t match, int32_t* next, bool* home)
{
    const KnockoutStep* step = knockoutStepOf(getKnockoutStage(roundCount, roundIndex), match);
    if (!step)
        return false;
    *next = step->next;
    *home = step->home;
    return true;
}

int32_t advanceKnockoutMatch(int32_t roundCount, int32_t rounds, int32_t match, bool* home)
{
    *home = true;
    int32_t current = match;
    for (int32_t r = 0; r < rounds; ++r)
        if (const KnockoutStep* step = knockoutStepOf(getKnockoutStage(roundCount, r), current)) {
            current = step->next;
            *home = step->home;
        }
    return current;
}

bool getFeedingKnockoutMatches(int32_t roundCount, int32_t roundIndex, int32_t match, int32_t* homeFeeder,
                               int32_t* awayFeeder)
{
    // The bracket read backwards: feeders by stage (1 to 3) and match.
    static const int8_t kFeeders[3][4][2] = {
        {{0, 7}, {6, 1}, {2, 5}, {4, 3}},
        {{0, 3}, {2, 1}, {-1, -1}, {-1, -1}},
        {{0, 1}, {-1, -1}, {-1, -1}, {-1, -1}},
    };
    const int32_t stage = getKnockoutStage(roundCount, roundIndex);
    if (stage < 1 || match < 0 || match >= kKnockoutStageMatches[stage])
        return false;
    *homeFeeder = kFeeders[stage - 1][match][0];
    *awayFeeder = kFeeders[stage - 1][match][1];
    return true;
}

void getKnockoutBracketPosition(float* x, float* y, bool* right, bool* second, int32_t stage, int32_t match)
{
    // Columns 160 wide; boxes 180 wide, centred on their column.
    constexpr float kColumn = 160.0f;
    constexpr float k = kColumn * 0.5f - 180.0f * 0.5f;
    switch (stage) {
    case 0: {
        // ORDER: round-of-16 matches 0 to 7: height and half.
        static const float kY[8] = {8, 306, 8, 306, 218, 96, 218, 96};
        static const bool kRight[8] = {false, true, true, false, false, true, true, false};
        const bool inside = match >= 0 && match < 8;
        *y = inside ? kY[match] : 306.0f;
        *right = inside && kRight[match];
        *x = *right ? kColumn * 6 - k : 10.0f;
        break;
    }
    case 1: {
        static const float kY[4] = {30, 238, 30, 238};
        static const bool kRight[4] = {false, true, true, false};
        const bool inside = match >= 0 && match < 4;
        *y = inside ? kY[match] : 238.0f;
        *right = inside && kRight[match];
        *x = *right ? kColumn * 5 - k : kColumn - k;
        break;
    }
    case 2:
        *y = 74.0f;
        *right = match == 1;
        *x = *right ? kColumn * 4 - k : kColumn * 2 - k;
        break;
    case 3:
        *y = 117.0f;
        *right = false;
        *second = true;
        *x = kColumn * 3 - k;
        return;
    default: return;
    }
    *second = *right;
}
