// The field usage listener learns benefits from where the ball went; what the
// best positions gain the others must lose, or a side's field drifts. The
// override and usage records' script methods write the saved image, which
// must stay sound.
#include "game/fielding/placing/CFieldUsageListener.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A listener with positions i at (10 i, 0) and a 70 m round boundary; the
// disposal at time 0.
struct UsageWorld {
    std::unique_ptr<CAiTacticsFieldUsageListener> listener = std::make_unique<CAiTacticsFieldUsageListener>();
    CAiTacticsFieldUsageListenerConfig config;
    CFieldUsage zeroSum;

    UsageWorld()
    {
        for (int32_t i = 0; i < CAiTacticsFieldUsageListener::kPositions; ++i)
            listener->positions[i] = vec2(10.0f * float(i), 0.0f);
        // The half axis is 700 along x, so that the positions, which reach 640, all lie inside,
        // and 70 across it.
        config.boundaryConfig.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 700.0f, 70.0f);
        config.boundaryConfig.pitchLength = 20.0f;
        config.boundaryConfig.creaseLength = 1.0f;
        // The run length is the pitch less a crease at each end: (20 - 2 x 1) / 6 = 3 s.
        config.runMinSpeed = 6.0f; // a run takes 3 s
        // With the disposal at time 0, a node's time is also the ball's age.
        listener->onDisposalEvent(CGuid(), Time{0});
    }
    void addNode(float x, float seconds, uint8_t flags)
    {
        // Writes the history directly, without the checks of updateDisposal. The node is reset
        // first so that nothing from an earlier use remains, and the tests must stay below
        // kHistory nodes.
        CAiTacticsFieldUsageListener& l = *listener;
        CBallPathNode& node = l.history[l.historyCount++];
        node = CBallPathNode();
        node.position = vec3(x, 0.0f, 0.0f);
        node.time = Time::fromSeconds(seconds);
        node.flags = flags;
    }
    // Adds up the whole benefits array. What some positions gain the others pay for, so a map that
    // began at zero must come back to zero within rounding.
    float sum() const
    {
        float s = 0.0f;
        for (float b : listener->benefits)
            s += b;
        return s;
    }
};

constexpr uint8_t kEarly = ballPathBit(kBallPathNode_InitialArc);

TEST(FieldUsage, AnEmptyHistoryLeavesTheZeroSumMap)
{
    UsageWorld w;
    // The values -1, 0 and 1 repeat 22 times over 66 entries and sum to zero. The byte comparison
    // below demands an exact copy, not merely close values.
    for (int32_t i = 0; i < 66; ++i)
        w.zeroSum.usage[i] = float(i % 3) - 1.0f;
    w.listener->evaluateDisposal(w.config, w.zeroSum);
    EXPECT_EQ(0, memcmp(w.listener->benefits, w.zeroSum.usage, sizeof w.zeroSum.usage));
}

// The gain would be 0.5, but 4.8 + 0.5 passes the ceiling of 5, so 0.2 is granted. The rest pay
// for what was granted, not for what was asked: 0.2 / 64 = 0.003125 each.
TEST(FieldUsage, AnEarlyBallNearOnePositionTakesEvenlyFromTheRest)
{
    UsageWorld w;
    w.zeroSum.usage[3] = 4.8f;
    w.addNode(31.0f, 0.5f, kEarly); // 1 m from position 3, reach 3 m
    w.listener->evaluateDisposal(w.config, w.zeroSum);
    const float t = 5.0f - 4.8f; // the ceiling caps 0.5 x 1
    EXPECT_FLOAT_EQ(w.listener->benefits[3], 4.8f + t);
    // 65 positions less the one that gains leave 64 to pay. The list takes both neighbours of the
    // winner and the last position; entry 65 isn't a fielding position of the listener and stays
    // untouched.
    for (int32_t p : {0, 1, 2, 4, 64})
        EXPECT_FLOAT_EQ(w.listener->benefits[p], -t / 64.0f) << p;
    EXPECT_EQ(w.listener->benefits[65], 0.0f);
}

// Each node lies 1 m from a position and fails for a different reason. If one of them counted, its
// gain and the others' losses would both show up as values other than zero.
TEST(FieldUsage, TooEarlyAHighAndAnExcludedBallCountForNothing)
{
    UsageWorld w;
    w.addNode(31.0f, 0.05f, kEarly);                                             // under 0.1 s old
    w.addNode(41.0f, 0.5f, kEarly | ballPathBit(kBallPathNode_HeightReach));     // out of reach
    w.addNode(1.0f, 0.5f, kEarly);                                               // position 0 is excluded
    w.listener->evaluateDisposal(w.config, w.zeroSum);
    for (float b : w.listener->benefits)
        EXPECT_EQ(b, 0.0f);
}

// Four positions at most may gain. Candidates beyond them must join those who pay, or the sum
// would drift.
TEST(FieldUsage, MoreThanFourCandidatesKeepTheSum)
{
    UsageWorld w;
    // Six positions near the ball's later path at one run (k = 1): each is
    // a candidate of weight 2; the nearest four share it.
    for (int32_t i = 1; i <= 6; ++i)
        w.addNode(10.0f * float(i) + 0.1f * float(i), 3.0f, 0);
    // Distances grow from 0.1 m at position 1 to 0.6 m at position 6, so positions 1 to 4 win.
    // They gain 1, 0.5, 0.25 and 0.25, which uses up the whole weight of 2.
    w.listener->evaluateDisposal(w.config, w.zeroSum);
    EXPECT_NEAR(w.sum(), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(w.listener->benefits[1], 1.0f); // the nearest gains 0.5 x 2 and loses nothing
    // 65 - 4 = 61 positions share the loss of 2, about 0.033 each. Position 5 was a candidate but
    // came fifth, so it pays like the rest.
    EXPECT_FLOAT_EQ(w.listener->benefits[5], -(1.0f + 0.5f + 0.25f + 0.25f) / 61.0f);
}

// The tie goes to the lower position number: 2 gets 0.5 and 3 gets 0.25, although both are 5 m
// from the ball.
TEST(FieldUsage, EqualCandidatesKeepPositionOrderAndNoRunSpeedMeansNoRuns)
{
    UsageWorld w;
    w.addNode(25.0f, 0.5f, kEarly); // 5 m from 2 and 3: reach 3 m misses both
    w.addNode(25.0f, 1.0f, kEarly); // reach 6 m: equal weight and distance
    w.addNode(41.0f, 3.0f, 0);      // a run's ball, ignored without a run speed
    // Zero switches the run part off, and the run time would otherwise be a division by zero. The
    // reach of early balls doesn't depend on this speed: it is still 6 m at 1 s.
    w.config.runMinSpeed = 0.0f;
    w.listener->evaluateDisposal(w.config, w.zeroSum);
    EXPECT_FLOAT_EQ(w.listener->benefits[2], 0.5f);
    EXPECT_FLOAT_EQ(w.listener->benefits[3], 0.25f);
    // Position 4 is 1 m from the third node and would gain if that node counted. Instead it pays
    // its part of the 0.75 given away.
    EXPECT_LT(w.listener->benefits[4], 0.0f);
}

// updateDisposal answers true when the ball has stopped or crossed the boundary. It takes over
// those path nodes that are strictly newer than the last one in the history.
TEST(FieldUsage, UpdateAppendsNewNodesOnceAndReportsTheEnd)
{
    UsageWorld w;
    auto ball = std::make_unique<CBallKnowledge>();
    EXPECT_FALSE(w.listener->updateDisposal(*ball, w.config)) << "empty path and history";
    ball->count = 3;
    for (int32_t i = 0; i < 3; ++i) {
        ball->nodes[i].position = vec3(float(i), 1.0f, 0.0f);
        ball->nodes[i].time = Time::fromSeconds(0.1 * (i + 1));
    }
    EXPECT_FALSE(w.listener->updateDisposal(*ball, w.config));
    // The same path again adds nothing: its last node, at 0.3 s, is as old as the history's last.
    EXPECT_FALSE(w.listener->updateDisposal(*ball, w.config));
    EXPECT_EQ(w.listener->historyCount, 3);
    // Moving the last node from 0.3 to 0.4 s makes it new, so exactly one node is added and the
    // count goes from 3 to 4.
    ball->nodes[2].time = Time::fromSeconds(0.4);
    ball->nodes[2].flags = ballPathBit(kBallPathNode_Stationary);
    EXPECT_TRUE(w.listener->updateDisposal(*ball, w.config));
    EXPECT_EQ(w.listener->historyCount, 4);
    ball->nodes[2].time = Time::fromSeconds(0.5);
    ball->nodes[2].flags = 0;
    // The ground plane is x and z here, with y as the height, so z = 80 is measured against the
    // half axis of 70.
    ball->nodes[2].position = vec3(0.0f, 0.0f, 80.0f); // beyond the 70 m rope
    EXPECT_TRUE(w.listener->updateDisposal(*ball, w.config));

    // A full history drops its oldest.
    w.listener->historyCount = CAiTacticsFieldUsageListener::kHistory;
    // Marks the two oldest nodes so that the drop can be seen: after one append the -5 must be
    // gone and the -4 must stand first.
    w.listener->history[0].time = Time{-5};
    w.listener->history[1].time = Time{-4};
    w.listener->history[CAiTacticsFieldUsageListener::kHistory - 1].time = Time::fromSeconds(0.2); // one node newer
    // The history now ends at 0.2 s and the path holds 0.1, 0.2 and 0.6 s, so just the last node
    // is appended and one old node makes way.
    ball->nodes[2].time = Time::fromSeconds(0.6);
    w.listener->updateDisposal(*ball, w.config);
    EXPECT_EQ(w.listener->historyCount, CAiTacticsFieldUsageListener::kHistory);
    EXPECT_EQ(w.listener->history[0].time.microseconds, -4);
}

// Holds at most nine players with ids from 0 to 127. A refused insert must leave the records
// already held as they were.
TEST(FieldUsage, OverrideInsertKeepsTheImageSound)
{
    CFieldOverride o;
    // 0, 12 and 24 are equal modulo 12, as are 5 and 17, and 11 and 23; both ends of the id range
    // are present. The modulo keeps positions within 0 to 65, for example 127 % 66 = 61.
    for (uint8_t id : {0, 12, 24, 5, 17, 11, 23, 127, 6})
        EXPECT_TRUE(o.insert(id, id % 66));
    EXPECT_FALSE(o.insert(40, 1)) << "a 10th player";
    EXPECT_TRUE(o.insert(12, 3)) << "a player held changes in place";
    EXPECT_FALSE(o.insert(128, 1));
    EXPECT_TRUE(o.isSound());
    ASSERT_NE(o.find(24), nullptr);
    EXPECT_EQ(o.find(24)->position, 24);
    EXPECT_EQ(o.find(12)->position, 3);
    // 36 is also equal to 0, 12 and 24 modulo 12, but was never inserted: the search must end with
    // null and not with one of those.
    EXPECT_EQ(o.find(36), nullptr);
}

using FieldUsageLua = tvtest::SimLuaTest;

TEST_F(FieldUsageLua, UsageAndOverrideTables)
{
    // Benefit tables count from one, so key 1 is native index 0, and setting a table replaces the
    // whole map: LongOff returns to 0 after an empty one. In the count, a key with the value false
    // is left out, while 0 counts because Lua treats it as true, which gives 1, 0 and 2.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local u = CFieldUsage()
        u:setBenefits({[1] = 2})
        assert(u:getBenefit(0) == 2 and u:getBenefit(1) == 0)
        assert(u:getBenefits()[FieldingPosition.StraightHit] == 2)

        local o = CFieldOverride()
        o:setBenefits({[FieldingPosition.LongOff] = 3, [1] = 4})
        local b = o:getBenefits()
        assert(b[FieldingPosition.LongOff] == 3 and b[FieldingPosition.StraightHit] == 4)
        o:setBenefits({})
        assert(o:getBenefits()[FieldingPosition.LongOff] == 0)

        local nine = {}
        for id = 1, 9 do nine[id * 3] = id end
        o:setOverrides(nine)
        local back = o:getOverrides()
        for id = 1, 9 do assert(back[id * 3] == id) end
        local a, c, d = o:getCountOfLegsideBehindOutfielders({}, {}, {})
        assert(a == 0 and c == 0 and d == 0)
        a, c, d = o:getCountOfLegsideBehindOutfielders({[FieldingPosition.LongOff] = true},
            {[FieldingPosition.StraightOff] = false}, {[FieldingPosition.LongOff] = 1, [FieldingPosition.WideOff] = 0})
        assert(a == 1 and c == 0 and d == 2, a .. c .. d)
        o:setOverrides({})
        assert(next(o:getOverrides()) == nil)
    )lua"), "");
}

// A bad table must be refused as a whole, with a message that names the rule it broke.
TEST_F(FieldUsageLua, BadKeysPositionsAndATenthIdAreLuaErrors)
{
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"o:setOverrides({[1] = 1, [2] = 2, [3] = 3, [4] = 4, [5] = 5, [6] = 6, [7] = 7, [8] = 8, [9] = 9, [10] = 10})",
         "at most 9"},
        {"o:setOverrides({x = 1})", "player ids"},
        {"o:setOverrides({[128] = 1})", "player ids"},
        {"o:setOverrides({[1] = 66})", "position"},
        {"o:setBenefits({[1] = 'a'})", "must be a number"},
        {"CFieldUsage():getBenefit(66)", "0 to 65"},
        {"CAiTacticsFieldUsageListener():addPosition(FieldingPosition.WicketKeeper, vec2(0, 0))", "0 to 64"},
        {"CAiTacticsFieldUsageListener():getPosition(FieldingPosition.WicketKeeper)", "0 to 64"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new override that holds player 1 at position 2. The variable o
        // is global so that the next script can still read it.
        const std::string error =
            tvtest::runLua(L, std::string("o = CFieldOverride() o:setOverrides({[1] = 2}) ") + c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
        // Valid entries ahead of the bad one mustn't have been stored either: player 1 still has
        // position 2, not the 1 that the first case offers.
        EXPECT_EQ(tvtest::runLua(L, "assert(o:getOverrides()[1] == 2)"), "") << c.code << ": unchanged";
    }
}

TEST_F(FieldUsageLua, TheListenerLearnsFromADelivery)
{
    // Runs the listener's methods from a script in the order of a delivery: positions, disposal,
    // update, evaluation, wipe. The ball's path is empty, so the update answers false and the
    // evaluation leaves LongOff at the starting map's 0. A nil id is accepted for the disposal.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local l = CAiTacticsFieldUsageListener()
        for i = 0, 64 do l:addPosition(FieldingPosition:fromInt(i), vec2(10 * i, 0)) end
        assert(l:getPosition(FieldingPosition.LongOff).x == 10)
        local config = CAiTacticsFieldUsageListenerConfig()
        config.runMinSpeed = 6
        l:onDisposalEvent(nil, Time.FromMicroseconds(0))
        local ball = CBallKnowledge()
        assert(not l:updateDisposal(ball, config))
        local tactics = CTeamTactics()
        l:evaluateDisposal(config, tactics)
        assert(l:getBenefits()[FieldingPosition.LongOff] == 0)
        l:onPreWipe()
    )lua"), "");
}

} // namespace
