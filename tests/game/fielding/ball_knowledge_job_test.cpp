// The ball's path and stump crossings computed from the fixture's drive:
// the source the path is sampled from, its nodes, flags and segments, and
// where the ball meets each stump line.
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/paBallKnowledgeJob.h"
#include "game/fielding/ball/paBallStumpKnowledgeJob.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"
#include "tests/game/fielding/fielding_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace fieldingtest;

// One run of the path's computation at the start of the drive, its inputs
// changed by each case.
struct PathRun : BallJobRecords {
    // Each run owns its rings, so a case can replace one without touching another run.
    DriveRings drive;

    // Fewer samples than kHighResCapacity leave the high-resolution ring partly filled, which the
    // source test uses to rule it out.
    explicit PathRun(int32_t highResSamples = kHighResCapacity) : drive(makeDriveRings(highResSamples))
    {
        at(makeDrive(), 0.0);
    }
    // Calls the computation directly, without a job. The reference returned is to the path member,
    // so it is valid only as long as this object and changes with the next run.
    const CBallKnowledge& run()
    {
        // Built anew on each call from the current members, so whatever a case changed beforehand
        // is seen. Of the physics state only the bounce count is passed.
        const paBallKnowledgeInputs in{&config, &ground, clock.time, &ball, &rules, &rings, drive.highRes.get(),
                                       drive.lowRes.get(), physics.ballState.bounceCount};
        computeBallKnowledge(in, &path);
        return path;
    }
    // Sets the value and its present mark together, as the target is optional.
    void target(CStump stump)
    {
        ball.stumpTarget.value = stump;
        ball.stumpTarget.present = 1;
    }
};

// Counts how many of the three height bands are set, so a result of 1 means exactly one. Chest and
// reach together would give 2.
int heightBits(uint8_t flags)
{
    return ((flags >> kBallPathNode_HeightPickup) & 1) + ((flags >> kBallPathNode_HeightChest) & 1) +
           ((flags >> kBallPathNode_HeightReach) & 1);
}

TEST(BallPathJob, AHeldBallIsOneNodeWhereItIs)
{
    PathRun r;
    // A zero disposal id is what makes the ball held; the rings stay valid, yet the path ignores
    // them.
    r.ball.disposalId = CGuid();
    r.ball.position = vec2(3.0f, -4.0f);
    r.ball.height = 1.2f;
    r.clock.time = Time{5000000};
    const CBallKnowledge& k = r.run();
    ASSERT_EQ(k.count, 1);
    const CBallPathNode& n = k.nodes[0];
    // Height becomes y and the second ground coordinate becomes z: (3, -4) at height 1.2 gives (3,
    // 1.2, -4).
    EXPECT_TRUE(n.position.x == 3.0f && n.position.y == 1.2f && n.position.z == -4.0f);
    // The node is dated at the clock plus the held time: 5000000 + 250000 microseconds.
    EXPECT_EQ(n.time.microseconds, 5250000);
    // Compared as a whole, so a second height band or a leftover flag would fail as well.
    EXPECT_EQ(n.flags, ballPathBit(kBallPathNode_Stationary) | ballPathBit(kBallPathNode_VerySlow) |
                           ballPathBit(kBallPathNode_HeightChest));
    EXPECT_TRUE(k.disposalId.isZero());
    EXPECT_EQ(k.isHighAccuracy, 0);
    // Start and end are both inclusive, so 0 to 0 is a segment of one node, while -1 means that
    // there is no segment.
    EXPECT_EQ(k.currentToBoundarySegment.startIndex, 0);
    EXPECT_EQ(k.currentToBoundarySegment.endIndex, 0);
    EXPECT_EQ(k.initialArcSegment.startIndex, -1);
    EXPECT_TRUE(k.getCompleteForAiPurposes(CGuid())) << "a held ball's path ends very slow";

    // No usable ring is the same single node, with a NaN held time read as none.
    PathRun none;
    // The ball's own id is not cleared here, yet the path's id must come out zero.
    none.rings = CBallTrajectoryKnowledge();
    none.config.heldTime = std::nanf("");
    none.clock.time = Time{7};
    none.run();
    ASSERT_EQ(none.path.count, 1);
    EXPECT_EQ(none.path.nodes[0].time.microseconds, 7);
    EXPECT_TRUE(none.path.disposalId.isZero());
}

// The high-resolution ring is used only when it is both full and valid. Otherwise the
// low-resolution ring is used if valid, and failing that the path is the held ball's single node.
TEST(BallPathJob, TheSourceFollowsTheRingsState)
{
    struct Case {
        const char* label;
        int32_t highResSamples;
        bool valid, lowResValid;
        bool high;  // sampled from the high-resolution ring
        bool held;  // no ring usable
    };
    const Case cases[] = {
        {"full and valid", kHighResCapacity, true, true, true, false},
        {"one sample short", kHighResCapacity - 1, true, true, false, false},
        {"full, not valid", kHighResCapacity, false, true, false, false},
        {"neither valid", kHighResCapacity, false, false, false, true},
    };
    for (const Case& c : cases) {
        PathRun r(c.highResSamples);
        r.rings.isValid = c.valid;
        r.rings.isLowResValid = c.lowResValid;
        const CBallKnowledge& k = r.run();
        EXPECT_EQ(k.isHighAccuracy != 0, c.high) << c.label;
        EXPECT_EQ(k.disposalId == kDriveDisposal, !c.held) << c.label;
        if (c.held)
            continue;
        // Every sampled node is a sample of the ring it came from.
        const CBallTrajectory& ring = c.high ? *r.drive.highRes : *r.drive.lowRes;
        // The bound leaves out the last node, which is checked against the ring's head after the
        // loop.
        for (int32_t i = 0; i + 1 < k.count; ++i) {
            // Going from time to index and back returns the same time only if the node's time is
            // exactly that of a sample.
            const int32_t index = ring.indexForTime(k.nodes[i].time);
            EXPECT_EQ(ring.timeForIndex(index).microseconds, k.nodes[i].time.microseconds) << c.label << " node " << i;
        }
        EXPECT_EQ(k.lastNode()->time.microseconds, ring.headTime().microseconds) << c.label;
    }
}

TEST(BallPathJob, NodesFlagsAndSegmentsOfTheDrive)
{
    PathRun r;
    const CBallKnowledge& k = r.run();
    // Stops the test here if the path is too short for the fixed indices used below.
    ASSERT_GT(k.count, 10);
    for (int32_t i = 0; i < k.count; ++i) {
        // The height bands neither overlap nor leave a gap: a node is in exactly one.
        EXPECT_EQ(heightBits(k.nodes[i].flags), 1) << "node " << i;
        if (i > 0)
            EXPECT_LT(k.nodes[i - 1].time.microseconds, k.nodes[i].time.microseconds) << "node " << i;
    }
    EXPECT_EQ(k.nodes[0].time.microseconds, kDriveStart.microseconds);
    EXPECT_TRUE(k.nodes[0].has(kBallPathNode_VeryFast));
    // The initial arc ends before the first bounce, 1.37 s into the drive.
    const CBallPathSegment arc = k.initialArcSegment;
    ASSERT_EQ(arc.startIndex, 0);
    ASSERT_GT(arc.endIndex, 0);
    EXPECT_TRUE(k.nodes[arc.endIndex].has(kBallPathNode_InitialArc));
    EXPECT_FALSE(k.nodes[arc.endIndex + 1].has(kBallPathNode_InitialArc));
    // The arc's last node and the one after it must lie on either side of the bounce at 1.372 s.
    EXPECT_LT(k.nodes[arc.endIndex].time.microseconds, driveTime(1.372).microseconds);
    EXPECT_GT(k.nodes[arc.endIndex + 1].time.microseconds, driveTime(1.372).microseconds);
    // The drive leaves the field in the air after its second bounce.
    const CBallPathSegment field = k.currentToBoundarySegment;
    ASSERT_EQ(field.startIndex, 0);
    ASSERT_TRUE(k.positionWhileCrossingBoundary.present);
    const vec3 crossing = k.positionWhileCrossingBoundary.value;
    EXPECT_FALSE(r.ground.isInBounds(vec2(crossing.x, crossing.z)));
    EXPECT_TRUE(r.ground.isInBounds(k.nodes[field.endIndex].ground()));
    // The crossing is the first node outside the boundary, not a point interpolated on the line,
    // which is why it tests as out of bounds above.
    EXPECT_EQ(crossing.x, k.nodes[field.endIndex + 1].position.x);
    EXPECT_GT(crossing.y, 0.0f);
    EXPECT_TRUE(k.getCompleteForAiPurposes(kDriveDisposal));
    // Completeness is asked for one disposal, so another id gets false even though the path is
    // complete.
    EXPECT_FALSE(k.getCompleteForAiPurposes(CGuid(3)));

    // A ball that has bounced has no initial arc.
    PathRun bounced;
    bounced.physics.ballState.bounceCount = 1;
    bounced.run();
    EXPECT_EQ(bounced.path.initialArcSegment.startIndex, -1);
    EXPECT_EQ(bounced.path.initialArcSegment.endIndex, -1);
    for (int32_t i = 0; i < bounced.path.count; ++i)
        EXPECT_FALSE(bounced.path.nodes[i].has(kBallPathNode_InitialArc)) << "node " << i;
}

// Sampled nodes may fill slots 0 to 78 only; the last slot is kept for the node at the ring's
// head.
TEST(BallPathJob, EightyCandidatesGiveSeventyNineNodesAndTheLast)
{
    PathRun r;
    // Still a full ring, so it remains the source, now with far more samples than the path has
    // nodes.
    r.drive.highRes = makeDriveRing(1024, 1024);
    r.config.minimumDistancePerPathNode = 0.0f; // every sample examined is a candidate
    const CBallKnowledge& k = r.run();
    ASSERT_EQ(k.count, CBallKnowledge::kCapacity);
    EXPECT_EQ(k.lastNode()->time.microseconds, r.drive.highRes->headTime().microseconds);
    EXPECT_FALSE(k.lastNode()->has(kBallPathNode_InitialArc));
    // The final node comes after the last sampled one and does not repeat it.
    EXPECT_LT(k.nodes[78].time.microseconds, k.lastNode()->time.microseconds);
}

TEST(BallPathJob, TheBoundarySegmentByWhereTheNodesLie)
{
    struct Case {
        const char* label;
        vec2 centre;
        float radius;
        bool allOutside;
    };
    const Case cases[] = {
        {"inside throughout", vec2(0, 0), 500.0f, false},
        {"outside at every node", vec2(900, 900), 1.0f, true},
    };
    for (const Case& c : cases) {
        PathRun r;
        r.ground.boundaryLine = CEllipse(c.centre, c.radius, c.radius);
        const CBallKnowledge& k = r.run();
        const CBallPathSegment s = k.currentToBoundarySegment;
        if (c.allOutside) {
            EXPECT_EQ(s.startIndex, -1) << c.label;
            EXPECT_EQ(s.endIndex, -1) << c.label;
            ASSERT_TRUE(k.positionWhileCrossingBoundary.present) << c.label;
            // With no node inside, the crossing is simply the first node.
            EXPECT_EQ(k.positionWhileCrossingBoundary.value.x, k.nodes[0].position.x) << c.label;
        } else {
            EXPECT_EQ(s.startIndex, 0) << c.label;
            // The last node is not part of the segment even when it lies inside: 12 nodes give an
            // end of 10. The max keeps a one-node path at 0.
            EXPECT_EQ(s.endIndex, std::max(0, k.count - 2)) << c.label;
            EXPECT_FALSE(k.positionWhileCrossingBoundary.present) << c.label;
            EXPECT_FALSE(k.getCompleteForAiPurposes(kDriveDisposal)) << "still rolling fast at the end";
        }
    }
}

TEST(BallPathJob, OnThePathToTheStumpsOnlyWhenHeadingForThem)
{
    // The drive starts at z = 9 going towards -z: away from the striker's
    // stumps at +10.06, towards the non-striker's at -10.06.
    struct Case {
        const char* label;
        CStump target;
        // The sign picks the side: 1 puts the striker's stumps at +z and -1 at -z, so the same
        // drive then heads for them.
        float strikerEnd;
        bool onPath;
    };
    const Case cases[] = {
        {"away from the striker's stumps", kStump_StrikerEnd, 1.0f, false},
        {"towards the non-striker's", kStump_NonStrikerEnd, 1.0f, true},
        {"ends swapped", kStump_StrikerEnd, -1.0f, true},
        {"no target", kStump_None, 1.0f, false},
    };
    for (const Case& c : cases) {
        PathRun r;
        // target() marks the value as present, so the case without a target must not call it.
        if (c.target != kStump_None)
            r.target(c.target);
        r.rules.set("strikerEnd", CRuleValue::number(c.strikerEnd));
        const CBallKnowledge& k = r.run();
        EXPECT_EQ(k.getOnPathToStumps(), c.onPath) << c.label;
        // The last node never carries this flag, even when the path leads to the stumps.
        EXPECT_FALSE(k.lastNode()->has(kBallPathNode_OnPathToStumps)) << c.label;
        if (c.onPath) {
            // Nodes before the closest approach, then none.
            const int32_t off = k.findFirstNodeOffPathToStumps();
            // Above 0 means that node 0 is on the path, so the flagged nodes form one unbroken run
            // from the start.
            ASSERT_GT(off, 0) << c.label;
            for (int32_t i = off; i < k.count; ++i)
                EXPECT_FALSE(k.nodes[i].has(kBallPathNode_OnPathToStumps)) << c.label << " node " << i;
        }
    }
}

// A walk that examines no sample: the last node lies where the ball is at
// the start, or at the ball when the ring has nothing there.
TEST(BallPathJob, AWalkThatExaminesNoSample)
{
    PathRun atHead;
    // No sample is later than the head, so there is nothing to walk, but the ring can still give a
    // position at that very time.
    atHead.clock.time = atHead.drive.highRes->headTime();
    const CBallKnowledge& k = atHead.run();
    ASSERT_EQ(k.count, 1);
    vec3 head;
    ASSERT_TRUE(atHead.drive.highRes->pos3At(atHead.clock.time, &head));
    EXPECT_TRUE(k.nodes[0].position.x == head.x && k.nodes[0].position.z == head.z);

    PathRun beyond;
    beyond.clock.time = driveTime(kDriveSpan + 1.0);
    beyond.ball.position = vec2(70.0f, 2.0f);
    beyond.ball.height = 0.0f;
    beyond.run();
    ASSERT_EQ(beyond.path.count, 1);
    EXPECT_EQ(beyond.path.nodes[0].position.x, 70.0f);
    // Only the place falls back to the ball; the time is still that of the ring's head.
    EXPECT_EQ(beyond.path.nodes[0].time.microseconds, beyond.drive.highRes->headTime().microseconds);
}

// A throw straight down the pitch at x = 1, height 0.5, from z = 15 to -15
// over three seconds.
Ring stumpThrowRing()
{
    Ring ring(CBallTrajectory::create(64));
    ring->reset(-9.81f);
    // Samples are 50 ms and 0.5 apart, so z = 15 - 0.5 * i: sample 60 is at 3 s and z = -15.
    for (int i = 0; i < 61; ++i)
        ring->appendSample(Time{int64_t(i) * 50000}, vec3(1.0f, 0.5f, 15.0f - 0.5f * float(i)), quat::identity(),
                           kDriveDisposal, 0);
    // Has to follow the last append, so that the newest sample is no longer pending when the ring
    // is read.
    ring->publishPendingSample();
    return ring;
}

// The stump lines lie at half the pitch length, z = 10 and z = -10. Sample 10 is at z = 10 after
// 500000 microseconds and sample 50 at z = -10 after 2500000; a strikerEnd of -1 swaps the two
// results.
TEST(BallStumpJob, ClosestApproachToEachStumpLine)
{
    const Ring ring = stumpThrowRing();
    CBoundaryConfig ground = makeGround();
    ground.pitchLength = 20.0f;
    CBallInfo ball;
    ball.position = vec2(-3.0f, 4.0f);
    ball.height = 0.25f;
    struct Case {
        const char* label;
        bool valid;
        bool rule;
        float strikerEnd;
        int64_t strikerTime, nonStrikerTime; // microseconds; -1: now
        float strikerZ, nonStrikerZ;
    };
    const Case cases[] = {
        {"striker at +z", true, true, 1.0f, 500000, 2500000, 10.0f, -10.0f},
        {"striker at -z", true, true, -1.0f, 2500000, 500000, -10.0f, 10.0f},
        {"no valid ring", false, true, 1.0f, -1, -1, 4.0f, 4.0f},
        {"no strikerEnd rule", true, false, 1.0f, -1, -1, 4.0f, 4.0f},
    };
    // At 0.2 s the throw is at z = 13, so both stump lines are still ahead of it.
    const Time now{200000};
    for (const Case& c : cases) {
        CRuleDict rules;
        if (c.rule)
            rules.set("strikerEnd", CRuleValue::number(c.strikerEnd));
        CBallTrajectoryKnowledge rings;
        rings.isValid = c.valid;
        CBallStumpKnowledge k;
        // Stored before the computation to show that it leaves earlier return times in place.
        k.addReturnTimes(Time{1}, Time{2}, Time{3});
        computeBallStumpKnowledge(ground, now, rules, ball, rings, *ring, &k);
        // Without a valid ring or a strikerEnd rule, both ends get the current time and the ball's
        // own position.
        EXPECT_EQ(k.strikerEndClosestTime.microseconds, c.strikerTime < 0 ? now.microseconds : c.strikerTime) << c.label;
        EXPECT_EQ(k.nonStrikerEndClosestTime.microseconds, c.nonStrikerTime < 0 ? now.microseconds : c.nonStrikerTime)
            << c.label;
        EXPECT_NEAR(k.strikerEndClosestPosition.z, c.strikerZ, 1e-4f) << c.label;
        EXPECT_NEAR(k.nonStrikerEndClosestPosition.z, c.nonStrikerZ, 1e-4f) << c.label;
        if (!c.valid || !c.rule)
            EXPECT_TRUE(k.strikerEndClosestPosition.x == -3.0f && k.strikerEndClosestPosition.y == 0.25f) << c.label;
        EXPECT_EQ(k.newestReturnTimes()->strikerEndReturn.microseconds, 2) << c.label << ": the ring passes through";
    }
}

} // namespace
