// The career's tuning tables and what is built on them: the two table files
// (little-endian, exact length), the rewards a match offers and the points
// earned in it, the skill value ratings' moves and saved form, a
// competition's history, the international schedule's two years, and
// damaged files.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/career/CCareerPlayerHistoryWithClub.h"
#include "game/metagame/career/CCareerRewardPoints.h"
#include "game/metagame/career/CCareerSkillValueRating.h"
#include "game/metagame/career/CInternationalSeries.h"
#include "game/metagame/career/paCareerTables.h"
#include "game/metagame/players/CricketAwards.h"
#include "game/metagame/ratings/CMatchRatingList.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Little-endian 32-bit words, as the table files hold them.
struct Words {
    std::vector<uint8_t> bytes;
    // Appends v low byte first, so 0x01020304 goes out as 04 03 02 01 whatever the byte order of
    // the host. Returning the object lets calls chain in file order.
    Words& u(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Words& f(float v)
    {
        // The float's bit pattern is copied, not its value converted: 1.5f becomes the word
        // 0x3FC00000 and is stored as 00 00 C0 3F.
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return u(bits);
    }
    Words& fill(size_t size)
    {
        while (bytes.size() < size)
            u(0);
        return *this;
    }
};

// A points file: ListA offers (1000, 500, 100, 200, 50, 300, 250), level 0
// multiplies by 1.5, the batting pool splits (0.5, 0.5) and the bowling
// pool (0.5, 0.25, 0.25) in every category.
std::vector<uint8_t> pointsFile()
{
    // The order of the writes is the file format: 21 reward words, 4 multipliers, 4 contract
    // values, 4 captaincy bonuses, 6 batting weights and 9 bowling weights. That makes 48 words,
    // or 192 bytes.
    Words w;
    // Categories 0 and 2 get a tenth of the middle one, so category 0 holds 100, 50, 10, 20, 5,
    // 30, 25 and a mixed-up category shows in the results.
    for (int c = 0; c < 3; ++c)
        for (uint32_t v : {1000u, 500u, 100u, 200u, 50u, 300u, 250u})
            w.u(c == 1 ? v : v / 10);
    w.f(1.5f).f(2.0f).f(3.0f).f(4.0f);
    w.u(10).u(20).u(30).u(40);
    w.u(1).u(2).u(3).u(4);
    for (int c = 0; c < 3; ++c)
        w.f(0.5f).f(0.5f);
    for (int c = 0; c < 3; ++c)
        w.f(0.5f).f(0.25f).f(0.25f);
    return w.bytes;
}

// A ratings file: initial (30, 40, 50), rank weights 1 - rank / 22, match
// gains (1, 2, 3) a category step, level weights 1..4, thresholds 45, 50,
// 55, 60 and captaincy 70.
std::vector<uint8_t> svrFile()
{
    // Again the order is the format: 3 initial ratings, 22 rank weights, 9 gains, then three
    // groups of 4 by level. That makes 46 words, or 184 bytes.
    Words w;
    w.f(30.0f).f(40.0f).f(50.0f);
    // Rank 0 weighs 1, rank 11 exactly 0.5 and rank 21 only 1/22. The even half at rank 11 is what
    // the test of the moves relies on.
    for (int r = 0; r < 22; ++r)
        w.f(1.0f - float(r) / 22.0f);
    for (int c = 0; c < 3; ++c)
        w.f(float(c + 1)).f(float(c + 2)).f(float(c + 3));
    w.f(1.0f).f(2.0f).f(3.0f).f(4.0f);
    w.f(45.0f).f(50.0f).f(55.0f).f(60.0f);
    w.f(70.0f).f(70.0f).f(70.0f).f(70.0f);
    return w.bytes;
}

// Uses EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and so cannot
// stand in a function that returns one.
paCareerTables loadedTables()
{
    paCareerTables t;
    const std::vector<uint8_t> points = pointsFile();
    const std::vector<uint8_t> svr = svrFile();
    EXPECT_TRUE(t.readPoints(points.data(), int32_t(points.size())));
    EXPECT_TRUE(t.readSvr(svr.data(), int32_t(svr.size())));
    return t;
}

// Many of the entries checked are the last of their block, so a block read with the wrong length
// or out of turn would put another number there. The last bowling weight is the file's final word,
// at byte 188.
TEST(CareerPoints, FilesReadInTheirOrder)
{
    EXPECT_EQ(pointsFile().size(), 192u);
    EXPECT_EQ(svrFile().size(), 184u);
    const paCareerTables t = loadedTables();
    EXPECT_EQ(t.careerRewardPoints[1][6], 250u);
    EXPECT_EQ(t.careerRewardPoints[2][0], 100u);
    EXPECT_EQ(t.rewardMultiplier[3], 4.0f);
    EXPECT_EQ(t.baseContractValue[2], 30u);
    EXPECT_EQ(t.captaincyBonus[3], 4u);
    EXPECT_EQ(t.bowlingPoolWeights[2][2], 0.25f);
    EXPECT_EQ(t.initialSvr[2], 50.0f);
    EXPECT_EQ(t.svrRankWeight[0], 1.0f);
    EXPECT_EQ(t.svrMatchGain[2][2], 5.0f);
    EXPECT_EQ(t.svrSelectionThreshold[3], 60.0f);
    EXPECT_EQ(t.svrCaptaincyThreshold[0], 70.0f);
}

TEST(CareerPoints, RewardsForALevel)
{
    const paCareerTables t = loadedTables();
    CCareerRewardPoints out;
    // Category 1, level 0: each ListA offer times 1.5, so 1000 gives 1500 and 250 gives 375.
    getRewardsForLevel(t, &out, 1, 0);
    const CCareerRewardPoints expected{1500, 750, 150, 300, 75, 450, 375};
    // One memcmp covers the seven counters together, which relies on the struct having no padding
    // between or after them.
    EXPECT_EQ(0, memcmp(&out, &expected, sizeof out));
    // The same struct is filled again, so the values of the first call must be overwritten, not
    // added to.
    getRewardsForLevel(t, &out, 0, 3);
    EXPECT_EQ(out.battingPool, 400u) << "100 x 4";
    EXPECT_EQ(out.maiden, 20u) << "5 x 4";
}

// A rating list with the career player at rank 0 holding the given figures
// and the match's totals.
CMatchRatingList ratingsWith(const CMatchRatingStats& player, int32_t runs, int32_t balls, int32_t wickets,
                             int32_t ballsBowled, int32_t conceded)
{
    // The match totals are set by hand and not summed from the ratings, so a test can choose the
    // player's share freely: 40 of 400 runs needs no other batsman in the list.
    CMatchRatingList list;
    list.ratings[0].playerId = 7;
    list.ratings[0].statistics = player;
    list.totalRunsScored = runs;
    list.totalBallsFaced = balls;
    list.totalWicketsTaken = wickets;
    list.totalBallsBowled = ballsBowled;
    list.totalRunsConceded = conceded;
    return list;
}

TEST(CareerPoints, EarnedPoints)
{
    const paCareerTables t = loadedTables();
    CCareerRewardPoints available;
    getRewardsForLevel(t, &available, 1, 1); // x 2: pools 2000 and 1000
    // The level would give a batting pool of 2000. Setting 1000 here makes both pools equal, so
    // each half of the batting split is worth 500.
    available.battingPool = 1000;
    CMatchRatingStats p;
    p.runsScored = 40;
    p.ballsFaced = 30;
    p.wicketsTaken = 2;
    p.ballsBowled = 60;
    // With no runs conceded the third bowling part adds nothing, and there is no division by the
    // player's own figure to upset the sum.
    p.runsConceded = 0;
    // The fifty and hundred rewards follow these counters and not runsScored: with only 40 runs
    // the first case still pays 200 and 400.
    p.fifties = 1;
    p.hundreds = 1;
    // Maidens are paid each: 3 x 100 gives the 300 in the expected rows.
    p.maidensBowled = 3;
    const CMatchRatingList list = ratingsWith(p, 400, 600, 8, 240, 300);

    struct Case {
        const char* what;
        int32_t rank;
        bool notForfeited;
        CCareerRewardPoints expected;
    };
    // The bowling sum is 125 + 62.5 = 187.5 and is cut to 187, not rounded up. Rank decides only
    // the man of the match points, while a forfeit also withholds both pools; the fifty, hundred
    // and maiden rewards are paid in all three rows.
    const Case cases[] = {
        // 40/400 x 500 + 30/600 x 500 = 75; 2/8 x 500 + 60/240 x 250 + 0 = 187.
        {"best rated", 0, true, {75, 187, 200, 400, 300, 0, 500}},
        {"second", 1, true, {75, 187, 200, 400, 300, 0, 0}},
        {"forfeited", 0, false, {0, 0, 200, 400, 300, 0, 0}},
    };
    for (const Case& c : cases) {
        // Must be a fresh struct in each round: a forfeit leaves the pools and man of the match as
        // they were, so values from the round before would show in the last row.
        CCareerRewardPoints earned;
        CMatchRatingList at = list;
        // Moves the player to the rank under test. The match totals stay the same, so the pools
        // must not change with the rank.
        std::swap(at.ratings[0], at.ratings[c.rank]);
        const uint32_t total = computeEarnedRewardPoints(t, &earned, available, 1, at, c.rank, c.notForfeited);
        EXPECT_EQ(0, memcmp(&earned, &c.expected, sizeof earned))
            << c.what << ": " << earned.battingPool << " " << earned.bowlingPool << " " << earned.fifty << " "
            << earned.hundred << " " << earned.maiden << " " << earned.fiveWickets << " " << earned.manOfTheMatch;
        // The returned total is the sum of the seven fields: 1662 for the first row, 1162 for the
        // second and 900 for the forfeit.
        EXPECT_EQ(total, c.expected.total()) << c.what;
    }
    // An innings of 120 earns both the fifty and the hundred reward.
    CCareerRewardPoints earned;
    computeEarnedRewardPoints(t, &earned, available, 1, list, 0, true);
    EXPECT_GT(earned.fifty, 0u);
    EXPECT_GT(earned.hundred, 0u);
    // A forfeit keeps the pools and man of the match points earned held.
    CCareerRewardPoints kept{11, 12, 0, 0, 0, 0, 13};
    computeEarnedRewardPoints(t, &kept, available, 1, list, 0, false);
    EXPECT_EQ(kept.battingPool, 11u);
    EXPECT_EQ(kept.bowlingPool, 12u);
    EXPECT_EQ(kept.manOfTheMatch, 13u);
}

TEST(SkillValueRating, MovesAndInitialRatings)
{
    const paCareerTables t = loadedTables();
    CCareerSkillValueRating svr{20.0f, 30.0f, 40.0f};
    // Each rating grows by level weight x rank weight x its gain: 20 + 1.5 x 2 = 23, 30 + 1.5 x 3
    // = 34.5 and 40 + 1.5 x 4 = 46.
    updateSvrAfterMatch(t, &svr, 1, 2, 11); // m = 3 x 0.5 = 1.5; gains (2, 3, 4)
    EXPECT_FLOAT_EQ(svr.T20, 23.0f);
    EXPECT_FLOAT_EQ(svr.ListA, 34.5f);
    EXPECT_FLOAT_EQ(svr.FirstClass, 46.0f);

    struct Case {
        int32_t age;
        float expected; // all three, or -1 for unchanged
    };
    // Ages 21, 26 and 31 set the ratings, while 16 and 27 leave them alone. The value for 21 is
    // 53.25. A rating expected here is positive, so -1 can serve as the mark for no change.
    const Case cases[] = {{16, -1.0f}, {21, 20.0f + 35.0f * 0.95f}, {26, 58.0f}, {31, 58.0f}, {27, -1.0f}};
    for (const Case& c : cases) {
        // Three different starting values make both outcomes visible: untouched ratings stay
        // different, set ones all become equal.
        CCareerSkillValueRating r{20.0f, 1.0f, 2.0f};
        setupInitialSvr(t, &r, c.age);
        if (c.expected < 0.0f) {
            EXPECT_EQ(r.T20, 20.0f) << c.age;
            EXPECT_EQ(r.ListA, 1.0f) << c.age;
            EXPECT_EQ(r.FirstClass, 2.0f) << c.age;
            continue;
        }
        EXPECT_FLOAT_EQ(r.T20, c.expected) << c.age;
        EXPECT_EQ(r.ListA, r.T20) << c.age;
        EXPECT_EQ(r.FirstClass, r.T20) << c.age;
    }
}

TEST(SkillValueRating, SavedFormAndCounts)
{
    paKeyedBlob layout;
    CCareerSkillValueRating::addKeyedLayout(&layout);
    CDataBuffer buffer(layout.headerSize() + int32_t(layout.getDataSize()));
    // The header comes first, and the offset it returns is where the fields begin. Every later
    // read and write of a field is relative to it.
    const int32_t base = layout.writeHeader(&buffer, 0);
    const CCareerSkillValueRating saved{1.5f, -2.25f, 60.0f};
    saved.writeKeyed(layout, &buffer, base);
    const uint8_t svr[4] = {0x3F, 0xC0, 0x00, 0x00}; // 1.5f big-endian
    // The two bytes skipped hold svrCount; the ratings follow it. Unlike the table files, the save
    // record is big-endian.
    EXPECT_EQ(0, memcmp(buffer.data + base + 2, svr, 4));
    CCareerSkillValueRating loaded;
    ASSERT_TRUE(loaded.readKeyed(layout, &buffer, base));
    EXPECT_EQ(0, memcmp(&loaded, &saved, sizeof loaded));

    // A stored count of 1: only T20 is read; the others keep their values.
    const uint8_t one[2] = {0, 1};
    // Only the count is overwritten. All three ratings are still in the buffer, so the count alone
    // decides how many are taken.
    layout.writeField(&buffer, base, "svrCount", one, 2);
    CCareerSkillValueRating partial{9.0f, 9.0f, 9.0f};
    ASSERT_TRUE(partial.readKeyed(layout, &buffer, base));
    EXPECT_EQ(partial.T20, 1.5f);
    EXPECT_EQ(partial.ListA, 9.0f);
    // A count above 3 reads three.
    const uint8_t many[2] = {0x01, 0x00};
    layout.writeField(&buffer, base, "svrCount", many, 2);
    ASSERT_TRUE(partial.readKeyed(layout, &buffer, base));
    EXPECT_EQ(partial.FirstClass, 60.0f);
}

TEST(CareerPoints, HistoryWithAClub)
{
    CCareerPlayerHistoryWithClub h;
    CMatchRatingStats m;
    m.topScore = 80;
    m.bestBowlingWickets = 3;
    m.bestBowlingRuns = 40;
    // The same m is changed and added three times, so a field not set again keeps its last value:
    // the second match still has 3 wickets.
    h.addMatch(m, 120);
    m.topScore = 30;
    m.bestBowlingRuns = 25; // as many wickets for fewer runs
    h.addMatch(m, 30);
    m.bestBowlingWickets = 2;
    m.bestBowlingRuns = 1;
    // Two wickets for 1 run do not replace 3 for 25: wickets are compared first, and runs decide
    // only between equal wickets.
    h.addMatch(m, 0);
    EXPECT_EQ(h.matchesPlayed, 3);
    EXPECT_EQ(h.pointsEarnedInMatches, 150u);
    EXPECT_EQ(h.topScoreInnings, 80);
    EXPECT_EQ(h.bestBowlingInningsWicketsTaken, 3);
    EXPECT_EQ(h.bestBowlingInningsRunsConceded, 25);

    paKeyedBlob layout;
    CCareerPlayerHistoryWithClub::addKeyedLayout(&layout);
    EXPECT_EQ(layout.getDataSize(), 11u);
    CDataBuffer buffer(layout.headerSize() + 11);
    const int32_t base = layout.writeHeader(&buffer, 0);
    h.writeKeyed(layout, &buffer, base);
    CCareerPlayerHistoryWithClub back;
    ASSERT_TRUE(back.readKeyed(layout, &buffer, base));
    EXPECT_EQ(back.pointsEarnedInMatches, 150u);
    EXPECT_EQ(back.bestBowlingInningsRunsConceded, 25);

    // A record without fields reads every one as 0.
    paKeyedBlob empty;
    CDataBuffer none(empty.headerSize());
    empty.writeHeader(&none, 0);
    paKeyedBlob stored;
    ASSERT_NE(stored.readHeader(&none, 0), paKeyedBlob::kError);
    // back still holds the figures read above, such as 150 points, so the zeros show that missing
    // fields are reset and not left as they were. The skill value rating does the opposite and
    // keeps what is not stored.
    ASSERT_TRUE(back.readKeyed(stored, &none, empty.headerSize()));
    EXPECT_EQ(back.matchesPlayed, 0);
    EXPECT_EQ(back.pointsEarnedInMatches, 0u);
}

// Templates by name, for the schedule's series.
struct Templates {
    // The lookup hands out pointers into this map. A std::map does not move its entries when
    // others are added, so those pointers last as long as the object.
    std::map<std::string, CCompetitionTemplate> byName;

    void add(const char* name)
    {
        CCompetitionTemplate t;
        strncpy(t.name, name, CCompetitionTemplate::NAME_MAX_LENGTH);
        byName[name] = t;
    }
    paCompetitionTemplateLookup lookup() const
    {
        // A lambda without captures converts to a plain function pointer, and the object travels
        // beside it as self. The Templates object must therefore outlive each lookup made from it.
        return {[](const void* self, const char* name) -> const CCompetitionTemplate* {
                    const auto& map = static_cast<const Templates*>(self)->byName;
                    const auto it = map.find(name);
                    return it == map.end() ? nullptr : &it->second;
                },
                this};
    }
};

Templates seriesTemplates()
{
    // A series finds its template by a name made of its match count and format: format 0 reads
    // T20, 1 reads 1 DAY and 2 reads TEST. Any pair not named here has no template.
    Templates t;
    for (const char* name : {"30 MATCH T20 SERIES", "22 MATCH 1 DAY SERIES", "3 MATCH TEST SERIES",
                             "50 MATCH T20 SERIES", "20 MATCH 1 DAY SERIES", "5 MATCH TEST SERIES"})
        t.add(name);
    return t;
}

// The file names teams by their position in this list, so position 0 is club 40 and position 2 is
// club 42.
const uint8_t kNationalIds[] = {40, 41, 42};

TEST(InternationalSchedule, TwoYearsOfFiftyTwoMatches)
{
    const Templates templates = seriesTemplates();
    // Team 0: 30 + 22 fill the first year, the 3-match series opens the second.
    // Team 1: 50 then 53 never leaves the first year. Team 3 is outside
    // the list of three.
    const std::vector<uint8_t> file = {4,
                                       3, 0, 1, 30, 1, 2, 22, 2, 1, 3,
                                       2, 0, 0, 50, 2, 2, 3,
                                       1, 2, 0, 5,
                                       1, 1, 0, 20};
    CInternationalSchedule schedule;
    ASSERT_TRUE(schedule.read(file.data(), int32_t(file.size()), kNationalIds, 3, templates.lookup()))
        << "the fourth team is outside the list: skipped, not a damaged file";
    const std::vector<CInternationalSeries>& first = schedule.seriesOf(40);
    // The sizes are asserted before indexing, since a short list would otherwise be read out of
    // bounds.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(first[0].yearFlag);
    EXPECT_TRUE(first[1].yearFlag);
    EXPECT_FALSE(first[2].yearFlag);
    EXPECT_EQ(first[0].opponentId, 41);
    EXPECT_EQ(first[1].format, 1);
    EXPECT_STREQ(first[1].tmpl.name, "22 MATCH 1 DAY SERIES");
    EXPECT_EQ(first[2].matchCount, 3);
    const std::vector<CInternationalSeries>& second = schedule.seriesOf(41);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(second[1].yearFlag) << "50 then 53 passes 52 without equalling it";
    ASSERT_EQ(schedule.seriesOf(42).size(), 1u);
    EXPECT_EQ(schedule.seriesOf(42)[0].opponentId, 40);

    // A list met again for the same team replaces the first.
    const std::vector<uint8_t> twice = {2, 1, 2, 1, 5, 1, 1, 1, 20};
    const uint8_t sameTeam[] = {40, 40};
    ASSERT_TRUE(schedule.read(twice.data(), int32_t(twice.size()), sameTeam, 2, templates.lookup()));
    ASSERT_EQ(schedule.seriesOf(40).size(), 1u);
    EXPECT_STREQ(schedule.seriesOf(40)[0].tmpl.name, "20 MATCH 1 DAY SERIES");
}

TEST(InternationalSchedule, NoTeams)
{
    const Templates templates = seriesTemplates();
    // With a team count of 0 the two bytes after it are not looked at, so a file with unused bytes
    // at its end still reads.
    const std::vector<uint8_t> file = {0, 99, 99};
    CInternationalSchedule schedule;
    EXPECT_TRUE(schedule.read(file.data(), int32_t(file.size()), kNationalIds, 3, templates.lookup()));
    EXPECT_TRUE(schedule.seriesOf(40).empty());
}

TEST(CareerFiles, DamagedRejected)
{
    // Table files of the wrong length change nothing.
    paCareerTables t = loadedTables();
    std::vector<uint8_t> points = pointsFile();
    // The first word would now read 0x77, or 119, in place of 100. Seeing 100 afterwards shows
    // that the length is checked before anything is copied.
    points[0] = 0x77;
    EXPECT_FALSE(t.readPoints(points.data(), 191));
    EXPECT_EQ(t.careerRewardPoints[0][0], 100u);
    std::vector<uint8_t> longer = svrFile();
    longer.push_back(0);
    EXPECT_FALSE(t.readSvr(longer.data(), int32_t(longer.size())));

    // A series naming position 99, format 7 or a template that does not
    // exist is skipped and does not count towards the year; the rest reads.
    const Templates templates = seriesTemplates();
    // Of the five series, the third and the last are kept: 30 and 22 matches. The fourth has a
    // valid format and opponent, but there is no template for 44 T20 matches.
    const std::vector<uint8_t> odd = {1, 5, 0, 99, 30, 7, 1, 30, 0, 1, 30, 0, 1, 44, 1, 2, 22};
    CInternationalSchedule schedule;
    ASSERT_TRUE(schedule.read(odd.data(), int32_t(odd.size()), kNationalIds, 3, templates.lookup()));
    const std::vector<CInternationalSeries>& kept = schedule.seriesOf(40);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_STREQ(kept[0].tmpl.name, "30 MATCH T20 SERIES");
    EXPECT_TRUE(kept[1].yearFlag) << "skipped series do not count";

    // A file that ends inside a record: reported, and nothing read past it.
    const std::vector<uint8_t> cut = {1, 2, 0, 1, 30, 0, 1};
    // Tries each shorter length from 0 to 6 bytes, so the cut falls before the team count, before
    // the series count and at several places inside a series.
    for (size_t size = 0; size < cut.size(); ++size) {
        std::vector<uint8_t> exact(cut.begin(), cut.begin() + long(size)); // ASan bounds the read
        CInternationalSchedule s;
        EXPECT_FALSE(s.read(exact.data(), int32_t(size), kNationalIds, 3, templates.lookup())) << size;
    }
}

TEST(CareerFilesDeathTest, ShippedFilesAreFatalWhenDamagedOrMissing)
{
    blobtest::MemoryFileSystem files;
    std::vector<uint8_t> points = pointsFile();
    // Leaves 191 bytes, one short of the exact length. The ratings file below is whole, so the
    // combined load can only stop at the points file.
    points.pop_back();
    files.files["metagame/qvp_points"] = points;
    files.files["metagame/qvp_svr"] = svrFile();
    // Each death check runs its statement in a child process, so the shared tables of this process
    // stay as they were. The text is matched against the error output and must name the file
    // concerned.
    EXPECT_DEATH(loadCareerPointsFile(&files), "metagame/qvp_points");
    EXPECT_DEATH(loadCareerConfigFiles(&files), "metagame/qvp_points");
    EXPECT_DEATH(loadSkillValueRatingFile(nullptr), "metagame/qvp_svr");
    const Templates templates = seriesTemplates();
    // One team with one series, cut off after the format byte.
    files.files["metagame/qvp_internationals"] = {1, 1, 0};
    CInternationalSchedule schedule;
    EXPECT_DEATH(schedule.load(&files, kNationalIds, 3, templates.lookup()), "metagame/qvp_internationals");
    EXPECT_DEATH(schedule.load(nullptr, kNationalIds, 3, templates.lookup()), "metagame/qvp_internationals");
}

TEST(CareerFiles, ShippedTablesLoadIntoTheSharedTables)
{
    blobtest::MemoryFileSystem files;
    files.files["metagame/qvp_points"] = pointsFile();
    files.files["metagame/qvp_svr"] = svrFile();
    loadCareerConfigFiles(&files);
    // Checks that do not stop the test are used here so that the reset at the end is reached even
    // when one fails.
    EXPECT_EQ(paCareerTables::shared().careerRewardPoints[1][0], 1000u);
    EXPECT_EQ(paCareerTables::shared().svrSelectionThreshold[3], 60.0f);
    // The shared tables belong to the whole process, so they go back to their defaults for
    // whichever test runs next.
    paCareerTables::shared() = paCareerTables();
}

TEST(CareerPointsLua, Classes)
{
    tvtest::LuaState L([](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_CCareerRewardPointsRegistration);
        luaRunClassRegistration(scope, g_CCareerSkillValueRatingRegistration);
        luaRunClassRegistration(scope, g_CCareerPlayerHistoryWithClubRegistration);
        luaRunClassRegistration(scope, g_CricketAwardsRegistration);
    });
    // An empty result means that the script ran through; a failed assert comes back as its
    // message. The pcall lines expect an error, so they check that the scripts cannot write a
    // reward or build these two records themselves.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local p = native.CCareerRewardPoints()
        assert(p.battingPool == 0 and p.manOfTheMatch == 0)
        assert(not pcall(function() p.fifty = 3 end), "read-only")
        assert(not pcall(native.CCareerSkillValueRating), "made by the career only")
        assert(not pcall(native.CCareerPlayerHistoryWithClub), "made by the career only")
        assert(native.CricketAwards.ExpAward_Advance:toInt() == 0)
        assert(native.CricketAwards.ExpAward_TheGentlemanlyThing:toInt() == 33)
        assert(native.CricketAwards.ExpAward_OneHundredFifty:toInt() == 20)
        assert(native.CricketAwards.ExpAward_OneHundredFiftyPartnership == nil)
    )lua"),
              "");
    EXPECT_STREQ(cricketAwardName(ExpAward_WhateverItTakes), "ExpAward_WhateverItTakes");
    // The count is one past the last award, so it has no name and gives null.
    EXPECT_EQ(cricketAwardName(CricketAwardsCount), nullptr);
}

} // namespace

// ---- The shipped tuning files and their packer ------------------------------

#include "tools/qvppack/qvppack.h"

#include <fstream>
#include <sstream>

namespace {

std::string shippedText(const char* name)
{
    // TV_METAGAME_TEXTS is the folder of the text files, set by the build. A file that cannot be
    // opened gives an empty string here, not an error.
    std::ifstream in(std::string(TV_METAGAME_TEXTS) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(CareerFiles, ShippedTextsPackToTheirLayouts)
{
    std::vector<uint8_t> bytes;
    std::string error;
    paCareerTables t;
    ASSERT_TRUE(qvppack::pack(qvppack::Kind::Points, shippedText("qvp_points.txt"), &bytes, &error)) << error;
    // Packed bytes go through the reader that the game uses, so the packer and the layout cannot
    // drift apart unnoticed.
    ASSERT_TRUE(t.readPoints(bytes.data(), int32_t(bytes.size()))) << bytes.size();
    EXPECT_EQ(t.careerRewardPoints[2][6], 300u);
    EXPECT_EQ(t.bowlingPoolWeights[2][2], 0.1f);
    ASSERT_TRUE(qvppack::pack(qvppack::Kind::Svr, shippedText("qvp_svr.txt"), &bytes, &error)) << error;
    ASSERT_TRUE(t.readSvr(bytes.data(), int32_t(bytes.size()))) << bytes.size();
    EXPECT_EQ(t.svrCaptaincyThreshold[3], 90.0f);
    ASSERT_TRUE(qvppack::pack(qvppack::Kind::Internationals, shippedText("qvp_internationals.txt"), &bytes, &error))
        << error;
    // Two teams that play each other. Each has three series: 3 T20 matches, 5 one-day matches and
    // 3 Tests, as format, opponent and count. That is 1 + 2 x (1 + 9) = 21 bytes.
    const std::vector<uint8_t> expected = {2, 3, 0, 1, 3, 1, 1, 5, 2, 1, 3, 3, 0, 0, 3, 1, 0, 5, 2, 0, 3};
    EXPECT_EQ(bytes, expected);
}

TEST(CareerFiles, PackerRefusesWhatTheLayoutCannotHold)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // Each row pairs a bad text with a part of the message it must cause. Tokens are counted from
    // 1, so the series of a single team is token 2. A count of 300 is refused because the layout
    // holds it in one byte.
    const struct {
        qvppack::Kind kind;
        std::string text;
        const char* names;
    } cases[] = {
        {qvppack::Kind::Points, "1 2 3", "3 values"},
        {qvppack::Kind::Svr, std::string(45 * 2, ' ') + "x", "values"},
        {qvppack::Kind::Internationals, "series T20 1 3", "token 1"},
        {qvppack::Kind::Internationals, "team series ODI 1", "series"},
        {qvppack::Kind::Internationals, "team series TEST 1 300", "series at token 2"},
        {qvppack::Kind::Internationals, "team series T10 1 3", "series at token 2"},
    };
    for (const auto& c : cases) {
        // Cleared each time, or the message of the row before could satisfy the search.
        error.clear();
        EXPECT_FALSE(qvppack::pack(c.kind, c.text, &bytes, &error)) << c.text;
        EXPECT_NE(error.find(c.names), std::string::npos) << c.text << ": " << error;
    }
    std::string points;
    // The number of values is right, 48, so only the negative one can be refused. It sits at index
    // 3 and is reported as value 4, counting from 1.
    for (int i = 0; i < 48; ++i)
        points += i == 3 ? "-4 " : "1 ";
    EXPECT_FALSE(qvppack::pack(qvppack::Kind::Points, points, &bytes, &error));
    EXPECT_NE(error.find("value 4"), std::string::npos) << error;
}

} // namespace
