/*
 * Decodes two fixed-length files of tuning values into one shared set of tables and computes match
 * rewards and rating changes from such tables. The load functions fill the shared set through
 * careerTablesLoad; the calculations take the tables as an argument and only read them. Loading
 * has to come first, since tables still at zero offer no rewards and move no rating after a match.
 * For a match, getRewardsForLevel gives what is on offer and computeEarnedRewardPoints takes the
 * player's part of it, while updateSvrAfterMatch works separately on the ratings.
 */
#include "game/metagame/career/paCareerTables.h"

#include "engine/asset/content/paStringTable.h"
#include "engine/core/base/paFatal.h"
#include "engine/core/serial/CDataBuffer.h"
#include "game/metagame/career/CCareerRewardPoints.h"
#include "game/metagame/career/CCareerSkillValueRating.h"
#include "game/metagame/ratings/CMatchRatingList.h"
#include "game/metagame/records/paDefaultDataFile.h"

#include <cstring>

namespace {

constexpr const char* kCareerPointsPath = "metagame/qvp_points";
constexpr const char* kCareerSvrPath = "metagame/qvp_svr";

// Little-endian 32-bit values in file order, whatever the machine's order.
struct careerTablesReader {
    const uint8_t* at;

    // Has no bounds check: the exact size test at the top of readPoints and readSvr keeps the
    // reads inside the buffer.
    uint32_t word()
    {
        const uint32_t v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return v;
    }
    template <size_t N>
    void words(uint32_t (&out)[N])
    {
        for (uint32_t& v : out)
            v = word();
    }
    template <size_t N>
    void floats(float (&out)[N])
    {
        for (float& v : out) {
            const uint32_t bits = word();
            memcpy(&v, &bits, 4);
        }
    }
};

void careerTablesCheck(int32_t value, int32_t count, const char* what)
{
    if (value < 0 || value >= count)
        paFatal("career tables: %s %d is outside 0-%d", what, int(value), int(count - 1));
}

// A single-precision product as an unsigned count: truncated, 0 below 1,
// the largest count above it.
uint32_t careerTablesCount(float value)
{
    // The negated test makes a NaN give 0 as well.
    if (!(value >= 1.0f))
        return 0;
    // This is 2 to the power 32, which a float holds exactly, unlike UINT32_MAX. Converting a
    // float this large to uint32_t is undefined, so it is caught first.
    if (value >= 4294967296.0f)
        return UINT32_MAX;
    return uint32_t(value);
}

// x / total x weight, 0 unless all three are non-zero.
float careerTablesShare(uint32_t x, int32_t total, float weight)
{
    // A zero total must be caught before the division. With 50 of 200 and a weight of 300 the
    // share is 75.
    if (weight == 0.0f || x == 0 || total == 0)
        return 0.0f;
    return float(x) / float(total) * weight;
}

void careerTablesLoad(paFileSystem* files, const char* path, int32_t size,
                      bool (paCareerTables::*read)(const uint8_t*, int32_t))
{
    CDataBuffer* buffer = paReadShippedFile(files, path);
    const bool sound = (paCareerTables::shared().*read)(buffer->data, buffer->size);
    // Copied out because the message below needs the size after the buffer is freed.
    const int32_t got = buffer->size;
    delete buffer;
    if (!sound)
        paFatal("career tables: \"%s\" holds %d bytes where %d are expected", path, int(got), int(size));
}

} // namespace

paCareerTables& paCareerTables::shared()
{
    static paCareerTables s_tables;
    return s_tables;
}

bool paCareerTables::readPoints(const uint8_t* bytes, int32_t size)
{
    if (size != kPointsFileSize)
        return false;
    careerTablesReader r{bytes};
    // The order of these reads is the file format. The tables take 84 + 16 + 16 + 16 + 24 + 36 =
    // 192 bytes, so a change to their dimensions must go with the file and kPointsFileSize.
    for (uint32_t(&entry)[7] : careerRewardPoints)
        r.words(entry);
    r.floats(rewardMultiplier);
    r.words(baseContractValue);
    r.words(captaincyBonus);
    for (float(&entry)[2] : battingPoolWeights)
        r.floats(entry);
    for (float(&entry)[3] : bowlingPoolWeights)
        r.floats(entry);
    return true;
}

bool paCareerTables::readSvr(const uint8_t* bytes, int32_t size)
{
    if (size != kSvrFileSize)
        return false;
    careerTablesReader r{bytes};
    // Takes 12 + 88 + 36 + 16 + 16 + 16 = 184 bytes, under the same rule as readPoints.
    r.floats(initialSvr);
    r.floats(svrRankWeight);
    for (float(&entry)[3] : svrMatchGain)
        r.floats(entry);
    r.floats(svrLevelWeight);
    r.floats(svrSelectionThreshold);
    r.floats(svrCaptaincyThreshold);
    return true;
}

void loadCareerPointsFile(paFileSystem* files)
{
    careerTablesLoad(files, kCareerPointsPath, paCareerTables::kPointsFileSize, &paCareerTables::readPoints);
}

void loadSkillValueRatingFile(paFileSystem* files)
{
    careerTablesLoad(files, kCareerSvrPath, paCareerTables::kSvrFileSize, &paCareerTables::readSvr);
}

void loadCareerConfigFiles(paFileSystem* files)
{
    loadSkillValueRatingFile(files);
    loadCareerPointsFile(files);
}

void getRewardsForLevel(const paCareerTables& tables, CCareerRewardPoints* out, int32_t category, int32_t level)
{
    careerTablesCheck(category, paCareerTables::kCategories, "rating category");
    careerTablesCheck(level, paCareerTables::kLevels, "level");
    const uint32_t* offered = tables.careerRewardPoints[category];
    const float factor = tables.rewardMultiplier[level];
    // Lists the fields in the column order of careerRewardPoints; swapping two would pay out one
    // reward's value under another's name.
    uint32_t* fields[CCareerRewardPoints::kFieldCount] = {&out->battingPool, &out->bowlingPool, &out->fifty,
                                                          &out->hundred,     &out->maiden,      &out->fiveWickets,
                                                          &out->manOfTheMatch};
    for (int32_t i = 0; i < CCareerRewardPoints::kFieldCount; ++i)
        *fields[i] = careerTablesCount(float(offered[i]) * factor);
}

uint32_t computeEarnedRewardPoints(const paCareerTables& tables, CCareerRewardPoints* earned,
                                   const CCareerRewardPoints& available, int32_t category,
                                   const CMatchRatingList& ratings, int32_t rank, bool notForfeited)
{
    careerTablesCheck(category, paCareerTables::kCategories, "rating category");
    careerTablesCheck(rank, CMatchRatingList::kCapacity, "rank");
    const CMatchRatingStats& p = ratings.ratings[rank].statistics;
    // After a forfeit the pools and the man of the match points keep what earned already held, and
    // the returned sum includes them, so earned should come in zeroed.
    if (notForfeited) {
        const float* bat = tables.battingPoolWeights[category];
        const float pool = float(available.battingPool);
        float batting = careerTablesShare(p.runsScored, ratings.totalRunsScored, bat[0] * pool);
        batting += careerTablesShare(p.ballsFaced, ratings.totalBallsFaced, bat[1] * pool);
        // Both parts are added before truncating. With a pool of 1000, weights 0.75 and 0.25, 50
        // of 200 runs and 60 of 240 balls, this is 187.5 + 62.5 = 250, where truncating each part
        // would give 249.
        earned->battingPool = careerTablesCount(batting);

        const float* bowl = tables.bowlingPoolWeights[category];
        const float bowlPool = float(available.bowlingPool);
        float bowling = careerTablesShare(p.wicketsTaken, ratings.totalWicketsTaken, bowl[0] * bowlPool);
        bowling += careerTablesShare(p.ballsBowled, ratings.totalBallsBowled, bowl[1] * bowlPool);
        bowling += careerTablesShare(p.runsConceded, ratings.totalRunsConceded, bowl[2] * bowlPool);
        earned->bowlingPool = careerTablesCount(bowling);
    }
    earned->fifty = p.fifties * available.fifty;
    earned->hundred = p.hundreds * available.hundred;
    earned->maiden = p.maidensBowled * available.maiden;
    earned->fiveWickets = p.fiveWicketInnings * available.fiveWickets;
    if (notForfeited && rank == 0)
        earned->manOfTheMatch = available.manOfTheMatch;
    return earned->total();
}

void updateSvrAfterMatch(const paCareerTables& tables, CCareerSkillValueRating* ratings, int32_t category,
                         int32_t level, int32_t rank)
{
    careerTablesCheck(category, paCareerTables::kCategories, "rating category");
    careerTablesCheck(level, paCareerTables::kLevels, "level");
    careerTablesCheck(rank, paCareerTables::kRanks, "rank");
    // One match moves all three ratings, as the row for its category holds a gain for each. A
    // level weight of 2, a rank weight of 0.5 and gains of 3, 1 and 0 add 3, 1 and 0.
    const float m = tables.svrLevelWeight[level] * tables.svrRankWeight[rank];
    const float* gain = tables.svrMatchGain[category];
    ratings->T20 += gain[0] * m;
    ratings->ListA += gain[1] * m;
    ratings->FirstClass += gain[2] * m;
}

void setupInitialSvr(const paCareerTables& tables, CCareerSkillValueRating* ratings, int32_t age)
{
    float x;
    if (age == 21)
        x = tables.svrSelectionThreshold[2];
    else if (age == 26 || age == 31)
        x = tables.svrSelectionThreshold[3];
    else
        return;
    // Works from the T20 rating alone, so that must be set beforehand; the old ListA and
    // FirstClass values are overwritten. From 20 towards a threshold of 100 the start is about 96.
    const float start = ratings->T20 + (x - ratings->T20) * 0.95f;
    ratings->T20 = start;
    ratings->ListA = start;
    ratings->FirstClass = start;
}

const char* getInternationalMatchTypeName(int32_t category)
{
    switch (category) {
    case 0: return Localise("International_MT_T20");
    case 1: return Localise("International_MT_ListA");
    case 2: return Localise("International_MT_FirstClass");
    // An unknown category is not fatal here, unlike in the calculations above, so callers must be
    // ready for null.
    default: return nullptr;
    }
}
