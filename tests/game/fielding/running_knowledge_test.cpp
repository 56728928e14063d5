// The running knowledge: the runners' position history and its reads.
#include "engine/core/math/paVector.h"
#include "game/fielding/capability/CRunnersPositionInfo.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/capability/paRunningKnowledge.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Checks how the batters' running is measured, from the sampled distance history up to the times
// for the pair. The history tests feed samples to one CRunnersPositionInfo and read distances back
// at chosen times. The knowledge tests go through RunningWorld, whose run() turns a player id and
// a z into one CRunningKnowledge. The team test stores two such records in an id pool under the
// batters' ids, because computeTeamRunningKnowledge finds them there through the ids in the rules.
// The last test drives the same records from Lua.
TEST(RunnersPositionInfo, KeepsTheLastThirty)
{
    CRunnersPositionInfo info;
    // 31 samples go in, one more than the history holds, and only the first carries the striker's
    // flag. Entry 0 must then be the sample of time 2, so old entries shift out at the front and
    // the order stays oldest first.
    for (int32_t i = 0; i < 31; ++i)
        info.add(float(i + 1), float(10 * (i + 1)), i == 0, float(-(i + 1)), false);
    ASSERT_EQ(info.count, 30);
    EXPECT_EQ(info.entries[0].time, 2.0f) << "the first entry was dropped";
    EXPECT_EQ(info.entries[29].time, 31.0f);
    // Starts true so that a read which never wrote the flag would fail the check below.
    bool flag = true;
    // Time 40 lies past the newest sample (time 31, distance 310), so the read scales that sample
    // from the origin: 310 * 40 / 31 = 400.
    EXPECT_EQ(info.strikerDistanceAt(40.0f, &flag), 310.0f * 40.0f / 31.0f);
    EXPECT_FALSE(flag) << "the only flagged entry went with the first";
}

TEST(RunnersPositionInfo, InterpolatesBetweenSamples)
{
    CRunnersPositionInfo info;
    info.add(1.0f, 2.0f, false, 20.0f, true);
    info.add(2.0f, 4.0f, true, 10.0f, false);
    info.add(4.0f, 8.0f, false, 0.0f, false);
    struct Case {
        float t, striker;
        bool strikerFlag;
        float nonStriker;
        bool nonStrikerFlag;
    };
    // The flag is not interpolated: it is true once any sample earlier than t had it. At t = 3 the
    // non-striker's flag still comes from the sample at time 1, though the one at time 2 has it
    // false. At t = 1 that same sample is the next point and does not count yet. Distances are
    // linear: the striker at t = 3 is halfway from 4 to 8, so 6.
    const Case cases[] = {
        {0.5f, 1.0f, false, 10.0f, false},       // before the oldest: towards (0, 0)
        {1.0f, 2.0f, false, 20.0f, false},       // on an entry: that entry is the next point
        {1.5f, 3.0f, false, 15.0f, true},
        {3.0f, 6.0f, true, 5.0f, true},
        {8.0f, 16.0f, true, 0.0f, true},         // beyond the newest: newest d t / newest time
    };
    for (const Case& c : cases) {
        bool flag = false;
        EXPECT_EQ(info.strikerDistanceAt(c.t, &flag), c.striker) << c.t;
        EXPECT_EQ(flag, c.strikerFlag) << c.t;
        EXPECT_EQ(info.nonStrikerDistanceAt(c.t, &flag), c.nonStriker) << c.t;
        EXPECT_EQ(flag, c.nonStrikerFlag) << c.t;
    }
    bool flag = true;
    // An empty history has no distance to give: the result is NaN, which callers must test for,
    // and the flag is cleared.
    EXPECT_TRUE(std::isnan(CRunnersPositionInfo().strikerDistanceAt(1.0f, &flag)));
    EXPECT_FALSE(flag);
}

// Pitch 20 with creases 1 m in: the popping creases at z = +-9. The
// striker (1) at the +z end, the non-striker (2) at the other; run speed 6,
// walk speed 2.
struct RunningWorld {
    CBoundaryConfig boundary;
    CRuleDict rules;
    CRunnersEntity runners;
    CRunnersIntention intention;
    CDerivedAttributes derived;

    RunningWorld()
    {
        boundary.pitchLength = 20.0f;
        boundary.creaseLength = 1.0f;
        rules.set("strikerEnd", CRuleValue::number(1));
        rules.set("strikerId", CRuleValue::number(1));
        rules.set("nonStrikerId", CRuleValue::number(2));
        derived.run_speed = 6.0f;
        derived.walk_speed = 2.0f;
    }
    CRunningKnowledge run(uint8_t player, float z)
    {
        CPositionInfo position;
        position.set(vec2(0.5f, z), vec2(0.0f, 1.0f));
        CRunningKnowledge k;
        // Garbage in every byte first, so a field the computation fails to write shows up in the
        // comparisons instead of passing as zero.
        memset(&k, 0xAB, sizeof k);
        computeRunningKnowledge(player, boundary, rules, position, derived, runners, intention, &k);
        return k;
    }
};

TEST(RunningKnowledge, DistancesAndTimesToTheCreases)
{
    struct Case {
        const char* label;
        uint8_t player;
        float z;
        int32_t state, crease, count, desired;
        float close, far, safe, penalty;
    };
    // The close crease is chosen by position, the safe one by the crease the runner is bound for.
    // The non-striker at z = 3 is 6 from the line at +9 but 12 from his own target at -9. Beyond
    // the line at z = 10 the close distance stops at 0, while the safe one is still the plain 1
    // back to the line. The penalty appears in the rows where the count is below the desired runs.
    const Case cases[] = {
        {"on his crease line", 1, 9.0f, kRunnerState_AtCrease, kStump_StrikerEnd, 0, 0, 0, 18, 0, 0},
        {"beyond it, in his ground", 1, 10.0f, kRunnerState_AtCrease, kStump_StrikerEnd, 0, 0, 0, 19, 1, 0},
        {"mid-pitch, leaving for a run he wants", 1, 3.0f, kRunnerState_Leaving, kStump_StrikerEnd, 0, 1, 6, 12, 6,
         0.75f},
        {"leaving with no run wanted", 1, 3.0f, kRunnerState_Leaving, kStump_StrikerEnd, 0, 0, 6, 12, 6, 0},
        {"approaching, his run already counted", 1, 3.0f, kRunnerState_Approaching, kStump_StrikerEnd, 1, 1, 6, 12,
         6, 0},
        {"the non-striker bound for the other end", 2, 3.0f, kRunnerState_Leaving, kStump_NonStrikerEnd, 0, 2, 6, 12,
         12, 0.75f},
    };
    for (const Case& c : cases) {
        RunningWorld w;
        // Only the tested batter's fields are set; his partner keeps the defaults of
        // CRunnersEntity.
        if (c.player == 1) {
            w.runners.strikerState = c.state;
            w.runners.strikerCrease = c.crease;
            w.runners.strikerCount = c.count;
        } else {
            w.runners.nonStrikerState = c.state;
            w.runners.nonStrikerCrease = c.crease;
            w.runners.nonStrikerCount = c.count;
        }
        w.intention.desiredRuns = c.desired;
        const CRunningKnowledge k = w.run(c.player, c.z);
        EXPECT_EQ(k.id, c.player) << c.label;
        EXPECT_EQ(k.runSpeed, 6.0f) << c.label;
        EXPECT_EQ(k.position.y, c.z) << c.label;
        EXPECT_EQ(k.state, c.state) << c.label;
        EXPECT_EQ(k.wantsMoreRuns, c.count < c.desired) << c.label;
        EXPECT_EQ(k.distanceToCloseCrease, c.close) << c.label;
        EXPECT_EQ(k.distanceToFarCrease, c.far) << c.label;
        EXPECT_EQ(k.distanceToSafeCrease, c.safe) << c.label;
        // The penalty is added to the time, not the distance: from z = 3 with a run wanted, 6 / 6
        // + 0.75 = 1.75 s running and 6 / 2 + 0.75 = 3.75 s walking.
        EXPECT_FLOAT_EQ(k.timeToCloseCrease, c.close / 6.0f + c.penalty) << c.label;
        EXPECT_FLOAT_EQ(k.timeToWalkToCloseCrease, c.close / 2.0f + c.penalty) << c.label;
        EXPECT_FLOAT_EQ(k.timeToFarCrease, c.far / 6.0f + c.penalty) << c.label;
        EXPECT_FLOAT_EQ(k.timeToSafeCrease, c.safe / 6.0f + c.penalty) << c.label;
        // A complete run is crease to crease, 18 / 6, wherever the player stands.
        EXPECT_FLOAT_EQ(k.timeForCompleteRun, 3.0f) << c.label << ": never a penalty";
    }
}

TEST(RunningKnowledge, ANonBatterIsAllZero)
{
    RunningWorld w;
    // Id 5 is neither striker nor non-striker in the rules. Since run() prefills the record, the
    // byte comparison passes only if the whole of it is cleared.
    const CRunningKnowledge k = w.run(5, 3.0f);
    const CRunningKnowledge zero{};
    EXPECT_EQ(memcmp(&k, &zero, sizeof k), 0);
}

TEST(TeamRunningKnowledge, OneAndTwoRunTimes)
{
    CIdManager ids;
    // The pool is built in place in this buffer, which owns the memory and must outlive each
    // pointer taken from the pool; 64-bit words give it 8-byte alignment.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size_t(CIdPool::totalSize(8, CRunningKnowledge::kFetchSize)) / 8]);
    CIdPool* pool = new (storage.get()) CIdPool(8, CRunningKnowledge::kFetchSize);
    RunningWorld w;
    w.derived.run_speed = 6.0f;
    *static_cast<CRunningKnowledge*>(pool->insert(1, &ids)) = w.run(1, 9.0f);
    w.derived.run_speed = 4.0f; // the non-striker is slower: T = 4.5 s
    *static_cast<CRunningKnowledge*>(pool->insert(2, &ids)) = w.run(2, -9.0f);

    CTeamRunningKnowledge team{};
    computeTeamRunningKnowledge(w.rules, *pool, &team);
    EXPECT_EQ(team.timeForOneRunToStrikerCrease, 4.5f) << "the non-striker's run";
    EXPECT_EQ(team.timeForOneRunToNonStrikerCrease, 3.0f) << "the striker's run";
    // Two runs bring a batter back to his own end, so this is the striker's time doubled, 2 * 3,
    // and the next is the non-striker's, 2 * 4.5.
    EXPECT_EQ(team.timeForTwoRunsToStrikerCrease, 6.0f);
    EXPECT_EQ(team.timeForTwoRunsToNonStrikerCrease, 9.0f);
    EXPECT_EQ(team.strikerTimeToCompleteOneRun, 3.0f);
    EXPECT_EQ(team.nonStrikerTimeToCompleteOneRun, 4.5f);
    EXPECT_FALSE(team.strikerEndOutOfCrease || team.nonStrikerEndOutOfCrease || team.runsDesired);

    // Both leaving for the non-striker's end: the non-striker, second, wins it.
    auto* striker = static_cast<CRunningKnowledge*>(pool->find(1));
    auto* nonStriker = static_cast<CRunningKnowledge*>(pool->find(2));
    // The records are edited in place in the pool, so the second computation reads these values
    // without a new insert.
    striker->state = kRunnerState_Leaving;
    striker->crease = kStump_NonStrikerEnd;
    striker->timeToSafeCrease = 1.0f;
    // His crease is not set here: the case relies on the first run having left it at the
    // non-striker's end.
    nonStriker->state = kRunnerState_Approaching;
    nonStriker->timeToSafeCrease = 2.0f;
    nonStriker->wantsMoreRuns = true;
    computeTeamRunningKnowledge(w.rules, *pool, &team);
    EXPECT_TRUE(team.nonStrikerEndOutOfCrease);
    EXPECT_FALSE(team.strikerEndOutOfCrease);
    EXPECT_EQ(team.timeToSafetyAtNonStrikerEnd, 2.0f);
    // One batter wanting more is enough; the striker's record still says no.
    EXPECT_TRUE(team.runsDesired);

    // No non-striker in the rules: the record is left as it was.
    const CTeamRunningKnowledge before = team;
    CRuleDict noPartner;
    noPartner.set("strikerId", CRuleValue::number(1));
    // Unlike the single runner's record, which is cleared for a non-batter, the team's keeps its
    // earlier times here, so the caller still holds the previous result.
    computeTeamRunningKnowledge(noPartner, *pool, &team);
    EXPECT_EQ(memcmp(&team, &before, sizeof team), 0);
}

TEST(RunningKnowledgeRecords, Scripts)
{
    // The vector type is registered too because the script reads k.position.x.
    tvtest::LuaState L(luaRegisterVec2, luaRegisterCRunningKnowledge, luaRegisterCRunnersPositionInfo);
    // A new record's id reads as nil, but after reset it is 0, so the two states differ for
    // scripts. The fetch sizes are fixed numbers here and must follow a change of layout. With the
    // one sample at time 1, the striker's distance at time 2 is 2 * 2 / 1 = 4 and the
    // non-striker's at 0.5 is 20 * 0.5 / 1 = 10.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local k = native.CRunningKnowledge()
        assert(k.id == nil and k.position.x == 0 and k.runSpeed == 0)
        assert(native.CRunningKnowledge.getFetchSize() == 68)
        assert(not pcall(function() k.runSpeed = 1 end), "read-only")
        k:reset()
        assert(k.id == 0, "a cleared record is all zero")
        local t = native.CTeamRunningKnowledge()
        assert(t.runsDesired == false and native.CTeamRunningKnowledge.getFetchSize() == 40)
        local h = native.CRunnersPositionInfo()
        assert(h.getFetchSize() == 616)
        h:addRunnersPositionInfo(1, 2, true, 20, false)
        local d, flag = h:getStrikerDistanceFromCreaseAtTime(2)
        assert(d == 4 and flag == true, tostring(d))
        d, flag = h:getNonStrikerDistanceFromCreaseAtTime(0.5)
        assert(d == 10 and flag == false)
        h:printHistory()
    )lua"),
              "");
}

} // namespace
