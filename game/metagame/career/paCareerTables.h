#pragma once
// The career's tuning tables, shared by every career of the process: the
// reward points a match offers and how its pools split ("metagame/
// qvp_points"), and the skill value ratings' start, movement and thresholds
// ("metagame/qvp_svr"). Both files are flat runs of little-endian 32-bit
// values of a fixed length. And the operations built on them: the rewards
// of a match, the points earned in it, the ratings' move after it and the
// ratings a new career starts from.
//
// Indices: rating category 0 T20, 1 ListA, 2 FirstClass; level 0 home
// domestic, 1 other domestic, 2 the competition of index 8, 3 international.
#include <cstdint>

class paFileSystem;
struct CCareerRewardPoints;
struct CCareerSkillValueRating;
struct CMatchRatingList;

struct paCareerTables {
    static constexpr int32_t kCategories = 3;
    static constexpr int32_t kLevels = 4;
    static constexpr int32_t kRanks = 22;
    static constexpr int32_t kPointsFileSize = 192;
    static constexpr int32_t kSvrFileSize = 184;

    // "metagame/qvp_points", in file order.
    uint32_t careerRewardPoints[kCategories][7] = {};
    float rewardMultiplier[kLevels] = {};
    uint32_t baseContractValue[kLevels] = {};
    uint32_t captaincyBonus[kLevels] = {};
    float battingPoolWeights[kCategories][2] = {};
    float bowlingPoolWeights[kCategories][3] = {};
    // "metagame/qvp_svr", in file order.
    float initialSvr[kCategories] = {};
    float svrRankWeight[kRanks] = {};
    float svrMatchGain[kCategories][3] = {};
    float svrLevelWeight[kLevels] = {};
    float svrSelectionThreshold[kLevels] = {};
    float svrCaptaincyThreshold[kLevels] = {};

    // The process's tables (all 0 until loaded).
    static paCareerTables& shared();

    // Decode a file's bytes into the tables; false, nothing changed, unless
    // the size is exactly the file's length.
    bool readPoints(const uint8_t* bytes, int32_t size);
    bool readSvr(const uint8_t* bytes, int32_t size);
};

// Load "metagame/qvp_points" and "metagame/qvp_svr" into the shared tables.
// The game cannot run without them: a file that is missing, short or long
// is a fatal stop naming it.
void loadCareerPointsFile(paFileSystem* files);
void loadSkillValueRatingFile(paFileSystem* files);
// The ratings file first, then the points file.
void loadCareerConfigFiles(paFileSystem* files);

// The points a match of the category offers at the level: each offered
// value times the level's multiplier, truncated (0 for a product below 1).
void getRewardsForLevel(const paCareerTables& tables, CCareerRewardPoints* out, int32_t category, int32_t level);
// What the player at rank (his place in the sorted ratings) earned of
// available; the pools only when the match was not forfeited, the man of
// the match points only at rank 0 and not forfeited. Returns the sum of
// earned's seven fields.
uint32_t computeEarnedRewardPoints(const paCareerTables& tables, CCareerRewardPoints* earned,
                                   const CCareerRewardPoints& available, int32_t category,
                                   const CMatchRatingList& ratings, int32_t rank, bool notForfeited);
// Moves the three ratings after a match of the category at the level.
void updateSvrAfterMatch(const paCareerTables& tables, CCareerSkillValueRating* ratings, int32_t category,
                         int32_t level, int32_t rank);
// At ages 21, 26 and 31 all three ratings move 95% of the way from the
// T20 rating to the selection threshold of level 2 (at 21) or 3; at other
// ages nothing changes.
void setupInitialSvr(const paCareerTables& tables, CCareerSkillValueRating* ratings, int32_t age);
// The localised name of an international match of the category, or null.
const char* getInternationalMatchTypeName(int32_t category);
