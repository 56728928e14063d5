// The ball's records without their jobs: the ball information's properties
// with disposal types by name, the path's queries, the stump crossings'
// return-time ring and the intercept records' catch points.
#include "engine/luabind/paLuaClassInfo.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/ball/CInterceptInfo.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Time goes in as whole microseconds, so the interpolated times further down can be compared
// exactly as integers. The flags are the node's raw bits, built from the masks below.
CBallPathNode ballRecordsNode(float x, float y, float z, int64_t microseconds, uint8_t flags)
{
    CBallPathNode node;
    node.position = vec3(x, y, z);
    node.time = Time{microseconds};
    node.flags = flags;
    return node;
}

// ballPathBit turns a flag's number into its mask, so several flags can be joined with | in one
// node. Scripts do the reverse and test a node by the flag's number.
constexpr uint8_t kArc = ballPathBit(kBallPathNode_InitialArc);
constexpr uint8_t kSlow = ballPathBit(kBallPathNode_VerySlow);
constexpr uint8_t kToStumps = ballPathBit(kBallPathNode_OnPathToStumps);

// A path has room for 80 nodes, and a push onto a full one is dropped instead of displacing an
// older node. Of 85 pushes the nodes with x = 0 to 79 stay, so the last node is at 79 and not at
// 84.
TEST(BallPathRecord, PushNodeKeepsToTheCapacity)
{
    CBallKnowledge path;
    for (int i = 0; i < 85; ++i)
        path.pushNode(ballRecordsNode(float(i), 0, 0, i, 0));
    EXPECT_EQ(path.count, 80);
    EXPECT_EQ(path.lastNode()->position.x, 79.0f);
    path.count = -3; // bytes no writer makes: nothing is written before the nodes
    path.pushNode(ballRecordsNode(1, 1, 1, 1, 0));
    EXPECT_EQ(path.count, -3);
    // The raw count keeps its bad value, but nodeCount() reads a negative count as 0, so a loop
    // bounded by it does not run.
    EXPECT_EQ(path.nodeCount(), 0);
}

// The queries may look only at the nodes that count says are in use. findFirstNodeOffPathToStumps
// gives a zero-based index, or -1 when no node in use is off the way. getCompleteForAiPurposes
// also needs the asked disposal to be the path's own.
TEST(BallPathRecord, QueriesOverTheNodesInUse)
{
    const CGuid disposal(0x77000001ull);
    struct Case {
        const char* label;
        uint8_t flags[3];
        int32_t count;
        bool crossing;
        CGuid asked;
        int32_t firstOff;
        bool onPath;
        bool complete;
    };
    // Being on the path to the stumps goes with the first node: leaving it at the second still
    // reads true, with 1 as the first index off. A path is complete when it crosses the boundary
    // or its last node in use is very slow. An empty path is not complete even with a crossing
    // present, and another disposal makes it incomplete whatever its nodes say.
    const Case cases[] = {
        {"empty", {kToStumps, kToStumps, kToStumps}, 0, true, disposal, -1, false, false},
        {"all on the way, ends slow", {kToStumps, kToStumps, kToStumps | kSlow}, 3, false, disposal, -1, true, true},
        {"leaves it at the second", {kToStumps, 0, kToStumps}, 3, false, disposal, 1, true, false},
        {"crosses the boundary", {0, 0, 0}, 3, true, disposal, 0, false, true},
        {"another disposal", {0, 0, kSlow}, 3, true, CGuid(5), 0, false, false},
        {"slow beyond the count", {0, 0, kSlow}, 2, false, disposal, 0, false, false},
    };
    for (const Case& c : cases) {
        CBallKnowledge path;
        path.disposalId = disposal;
        for (int i = 0; i < 3; ++i)
            path.pushNode(ballRecordsNode(float(i), 0, 0, i, c.flags[i]));
        // All three nodes are pushed first and the count is cut down afterwards, so the flags past
        // the count stay in memory. With a count of 2 the slow bit of the third node must not make
        // the path complete.
        path.count = c.count;
        path.positionWhileCrossingBoundary.present = c.crossing ? 1 : 0;
        EXPECT_EQ(path.findFirstNodeOffPathToStumps(), c.firstOff) << c.label;
        EXPECT_EQ(path.getOnPathToStumps(), c.onPath) << c.label;
        EXPECT_EQ(path.getCompleteForAiPurposes(c.asked), c.complete) << c.label;
    }
}

// A ring of 64 slots holds the estimated return times to both ends. A record without entries gives
// a smoothed time of 0, no slot to walk from and no newest entry, so callers need to check
// newestReturnTimes() for null.
TEST(BallStumpRecord, ReturnTimeRingWrapsAndSmooths)
{
    CBallStumpKnowledge fresh;
    EXPECT_EQ(fresh.getSmoothedReturnTime(kStump_StrikerEnd, Time{5000000}), 0.0f);
    EXPECT_EQ(fresh.nextReturnSlot(-1), -1);
    EXPECT_EQ(fresh.newestReturnTimes(), nullptr);

    CBallStumpKnowledge ring;
    // The head moves on before each write, so the first entry goes to slot 1 and slot 0 is filled
    // only by the 64th. The 65th comes back to slot 1, where its made time of 64 replaces the
    // first entry's 0.
    for (int i = 0; i < 65; ++i)
        ring.addReturnTimes(Time{i}, Time{1000 + i}, Time{2000 + i});
    EXPECT_EQ(ring.head, 1);
    EXPECT_EQ(ring.returnTimes[1].made.microseconds, 64) << "the first entry is overwritten";
    // Passing -1 asks for the newest slot; each later call gives the next older one, until -1 ends
    // the walk.
    int walked = 0;
    for (int32_t slot = ring.nextReturnSlot(-1); slot >= 0; slot = ring.nextReturnSlot(slot))
        ++walked;
    EXPECT_EQ(walked, 63) << "the walk stops before the slot after the head";

    // Ten seconds is far enough from zero that a slot never written, whose times read -1
    // microsecond, counts as very old and its return as long past.
    const Time now{10000000};
    auto ago = [&](double s) { return Time{now.microseconds - int64_t(s * 1e6)}; };
    auto ahead = [&](double s) { return Time{now.microseconds + int64_t(s * 1e6)}; };
    struct Case {
        const char* label;
        double made[3]; // oldest first; a negative age leaves the entry out
        double strikerEndLeft[3];
        float expected;
    };
    // Smoothing averages the time left from the newest entry backwards, up to and including the
    // first entry older than a third of a second. In the first case the ages 0.1, 0.2 and 0.5 s
    // all count, giving (1 + 2 + 3) / 3 = 2. In the second the newest is already 0.4 s old, so it
    // alone gives 1. In the third the unwritten slot ends the walk but still counts as 0, giving
    // (3 + 0) / 2 = 1.5.
    const Case cases[] = {
        {"all three within the window and the first older", {0.5, 0.2, 0.1}, {3.0, 2.0, 1.0}, 2.0f},
        {"the newest already older than a third", {0.5, 0.4, -1}, {3.0, 1.0, 0}, 1.0f},
        {"right after the first entry: it and the slot never written", {-1, -1, 0.1}, {0, 0, 3.0}, 1.5f},
        {"a return already past counts 0", {0.5, 0.2, 0.1}, {3.0, -2.0, 0.5}, 3.5f / 3.0f},
    };
    for (const Case& c : cases) {
        CBallStumpKnowledge k;
        // The entries must go in oldest first, because the ring goes by order of insertion and
        // does not sort by made time. The other end gets 7 s throughout, so reading the wrong end
        // would show in the result.
        for (int i = 0; i < 3; ++i)
            if (c.made[i] >= 0)
                k.addReturnTimes(ago(c.made[i]), ahead(c.strikerEndLeft[i]), ahead(7.0));
        EXPECT_NEAR(k.getSmoothedReturnTime(kStump_StrikerEnd, now), c.expected, 1e-5f) << c.label;
    }
    // A single entry made 0.5 s ago is past the window, yet it counts because it is the newest.
    // The ends differ, 1 s against 4 s, to show which one was read.
    CBallStumpKnowledge other;
    other.addReturnTimes(ago(0.5), ahead(1.0), ahead(4.0));
    EXPECT_NEAR(other.getSmoothedReturnTime(kStump_NonStrikerEnd, now), 4.0f, 1e-5f);
    EXPECT_NEAR(other.getSmoothedReturnTime(kStump_None, now), 4.0f, 1e-5f) << "any other end reads the non-striker's";
}

// Here an end that is neither of the two gives the zero vector, even for a value outside the
// enumeration. The smoothed return time differs: it falls back to the non-striker's end.
TEST(BallStumpRecord, ClosestPositionByEnd)
{
    CBallStumpKnowledge k;
    k.strikerEndClosestPosition = vec3(1, 2, 3);
    k.nonStrikerEndClosestPosition = vec3(4, 5, 6);
    EXPECT_EQ(k.closestPosition(kStump_StrikerEnd).z, 3.0f);
    EXPECT_EQ(k.closestPosition(kStump_NonStrikerEnd).z, 6.0f);
    const vec3 none = k.closestPosition(kStump_None);
    EXPECT_TRUE(none.x == 0 && none.y == 0 && none.z == 0);
    EXPECT_EQ(k.closestPosition(CStump(9)).x, 0.0f);
}

// A path of four nodes along x at one-second steps, the first in the air.
CBallKnowledge interceptPath()
{
    // Nodes 1 and 2 share x and z and differ only in height and time, so the segment between them
    // has no length on the ground. The catch tests use it as their degenerate case.
    CBallKnowledge path;
    path.disposalId = CGuid(0x55000002ull);
    path.isHighAccuracy = 1;
    path.pushNode(ballRecordsNode(0, 1.5f, 0, 1000000, kArc));
    path.pushNode(ballRecordsNode(10, 1.0f, 0, 2000000, kArc));
    path.pushNode(ballRecordsNode(10, 0.1f, 0, 3000000, 0));
    path.pushNode(ballRecordsNode(20, 0.1f, 0, 4000000, 0));
    return path;
}

CInterceptInfo interceptInfoFor(const CBallKnowledge& path)
{
    // The two speed indices differ so that a result shows whether it came from the collect part or
    // the wait part. The segment indices stay at -1, meaning none, until a test sets them.
    CInterceptInfo info;
    info.collectSpeedIndex = 2;
    info.waitSpeedIndex = 1;
    info.disposalId = path.disposalId;
    info.highResBallKnowledge = 1;
    return info;
}

// The fielder's ground position is projected onto the segment in x and z, and the fraction found
// there also gives the time. For (2.5, 7) on the segment from x = 0 to 10 the fraction is 0.25, so
// the catch is at x = 2.5 and at 1 s + 0.25 * 1 s = 1250000 microseconds. The distance of 7 to the
// side does not matter.
TEST(InterceptRecord, ClosestCatchOnEachSegment)
{
    const CBallKnowledge path = interceptPath();
    CInterceptInfo info = interceptInfoFor(path);
    info.chestSegmentStartIndex = 0;
    info.chestSegmentEndIndex = 1;
    CIntercept at;
    ASSERT_TRUE(info.getClosestChestCatch(vec2(2.5f, 7.0f), path, &at));
    EXPECT_FLOAT_EQ(at.interceptPosition.x, 2.5f);
    EXPECT_EQ(at.interceptTime.microseconds, 1250000);
    EXPECT_EQ(at.interceptSpeedIndex, 2);
    EXPECT_EQ(at.caughtOnFull, 1);
    // The segment's end node is reported as well, not the catch point, which is at 2.5.
    EXPECT_EQ(at.segmentEndPosition.x, 10.0f);
    EXPECT_EQ(at.disposalId, path.disposalId);
    EXPECT_EQ(at.highResBallKnowledge, 1);

    // Beyond the end the point is the end node; a degenerate segment gives the start.
    ASSERT_TRUE(info.getClosestChestCatch(vec2(40, 0), path, &at));
    EXPECT_EQ(at.interceptTime.microseconds, 2000000);
    // Both nodes lie at x = 10 on the ground, so a projection would divide by zero. The time is
    // then node 1's 2 s and not node 2's 3 s.
    info.pickupSegmentStartIndex = 1;
    info.pickupSegmentEndIndex = 2;
    ASSERT_TRUE(info.getClosestPickupCatch(vec2(10, 5), path, &at));
    EXPECT_EQ(at.interceptTime.microseconds, 2000000);
    EXPECT_EQ(at.interceptPosition.x, 10.0f);
    // A NaN position is the start too, and its time no NaN.
    ASSERT_TRUE(info.getClosestChestCatch(vec2(__builtin_nanf(""), 0), path, &at));
    // Converting a NaN to an integer time is undefined in C++, so the fraction has to become 0
    // before the time is worked out.
    EXPECT_EQ(at.interceptTime.microseconds, 1000000);
}

TEST(InterceptRecord, BestCatchPrefersChestThenPickupThenReach)
{
    const CBallKnowledge path = interceptPath();
    struct Case {
        const char* label;
        int32_t chest[2], pickup[2], reach[2];
        int64_t expectedTime; // -1: none
    };
    // The path has nodes 0 to 3, and a segment is passed over unless both its indices are among
    // them: {0, 4} ends one too far, while {-1, 0} and {2, -1} each have one negative end.
    // Segments of a single node give that node's own time, so index i is expected at i + 1
    // seconds.
    const Case cases[] = {
        {"all three: chest", {0, 0}, {2, 2}, {3, 3}, 1000000},
        {"no chest: pick-up", {-1, -1}, {2, 2}, {3, 3}, 3000000},
        {"chest beyond the path: pick-up", {0, 4}, {2, 2}, {3, 3}, 3000000},
        {"reach only", {-1, 0}, {2, -1}, {3, 3}, 4000000},
        {"none", {-1, -1}, {-1, -1}, {-1, -1}, -1},
    };
    for (const Case& c : cases) {
        CInterceptInfo info = interceptInfoFor(path);
        info.chestSegmentStartIndex = c.chest[0];
        info.chestSegmentEndIndex = c.chest[1];
        info.pickupSegmentStartIndex = c.pickup[0];
        info.pickupSegmentEndIndex = c.pickup[1];
        info.reachSegmentStartIndex = c.reach[0];
        info.reachSegmentEndIndex = c.reach[1];
        CIntercept at;
        const bool found = info.getBestCatch(vec2(0, 0), path, &at);
        EXPECT_EQ(found, c.expectedTime >= 0) << c.label;
        // The intercept is new in each case, so after a failed search it must still read as an
        // empty one, with time 0 and speed index -1.
        EXPECT_EQ(at.interceptTime.microseconds, found ? c.expectedTime : 0) << c.label;
        if (!found)
            EXPECT_EQ(at.interceptSpeedIndex, -1) << c.label;
    }
}

// Waiting needs no projection: the intercept is the start node of the wait segment. For 1 to 3
// that is node 1 at 2 s, with node 3 at x = 20 as the segment's end. The whole segment must fit
// the path, because the record may be read against a path shorter than the one it was made for.
TEST(InterceptRecord, WaitInterceptWithinThePathOnly)
{
    const CBallKnowledge path = interceptPath();
    struct Case {
        const char* label;
        int32_t start, end;
        bool found;
    };
    const Case cases[] = {
        {"within", 1, 3, true},
        {"start negative", -1, 3, false},
        {"end beyond a shorter path", 1, 4, false},
        {"start beyond", 4, 4, false},
        {"far beyond", 1, 1000, false},
    };
    for (const Case& c : cases) {
        CInterceptInfo info = interceptInfoFor(path);
        info.waitSegmentStartIndex = c.start;
        info.waitSegmentEndIndex = c.end;
        CIntercept at;
        EXPECT_EQ(info.getBestIntercept(path, &at), c.found) << c.label;
        if (c.found) {
            EXPECT_EQ(at.interceptTime.microseconds, 2000000) << c.label;
            EXPECT_EQ(at.interceptSpeedIndex, 1) << c.label;
            // Node 1 carries the initial arc flag, yet a wait intercept does not count as caught
            // on the full.
            EXPECT_EQ(at.caughtOnFull, 0) << c.label;
            EXPECT_EQ(at.segmentEndPosition.x, 20.0f) << c.label;
        }
    }
}

// The active intercept is dropped by a partial reset too, since it may rest on the segments just
// cleared. Code that still needs it has to take a copy first.
TEST(InterceptRecord, ResetsClearTheirPartAndTheActiveIntercept)
{
    const CBallKnowledge path = interceptPath();
    CInterceptInfo info = interceptInfoFor(path);
    info.chestSegmentStartIndex = 0;
    info.chestSegmentEndIndex = 1;
    info.waitSegmentStartIndex = 1;
    info.waitSegmentEndIndex = 2;
    CIntercept at;
    ASSERT_TRUE(info.getBestCatch(vec2(0, 0), path, &at));
    info.setActiveIntercept(at);
    info.resetCollects();
    EXPECT_EQ(info.collectSpeedIndex, -1);
    EXPECT_EQ(info.chestSegmentStartIndex, -1);
    EXPECT_EQ(info.waitSegmentStartIndex, 1) << "the wait part stays";
    EXPECT_EQ(info.hasActiveIntercept, 0);
    EXPECT_EQ(info.activeIntercept.interceptSpeedIndex, -1);
    // Set again because resetCollects has already removed it; otherwise the last check would pass
    // without clear() doing anything.
    info.setActiveIntercept(at);
    info.clear();
    EXPECT_EQ(info.waitSegmentStartIndex, -1);
    EXPECT_EQ(info.waitSpeedIndex, -1);
    EXPECT_EQ(info.hasActiveIntercept, 0);
}

using BallRecordsLua = playertest::FieldLuaTest;

TEST_F(BallRecordsLua, BallInformationPropertiesAndDisposalTypesByName)
{
    // runLua returns the error text, so an empty string means that each assert in the script held.
    // A known disposal name reads back as written, while an unknown one raises no error and reads
    // back as a fixed text. Assigning nil to the time makes it absent again.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(CBallInfo.getFetchSize() == 192)
        local info = CBallInfo()
        assert(info.lastOwnerId == nil and info.newestDisposedBy == nil and info.origin == nil)
        assert(info.disposalType == "None" and info.newestDisposalTime == nil and info.hasBounced == false)
        info.disposalType = "throw"
        info.originalDisposalType = "hitbat"
        info.newestDisposalType = "no such disposal"
        assert(info.disposalType == "throw" and info.originalDisposalType == "hitbat")
        assert(info.newestDisposalType == "Unknown Disposal Type")
        info.newestDisposalTime = Time.FromMicroseconds(250)
        info.nextBouncePosition = vec2(3, 4)
        info.origin = vec3(1, 2, 3)
        info.height = 1.5
        info.hasBounced = true
        info.groundVelocity = vec2(-2, 5)
        info.targetId = 9
        assert(Time.ToMicroseconds(info.newestDisposalTime) == 250 and info.nextBouncePosition.y == 4)
        assert(info.origin.z == 3 and info.height == 1.5 and info.hasBounced and info.groundVelocity.x == -2)
        assert(info.targetId == 9)
        info.newestDisposalTime = nil
        assert(info.newestDisposalTime == nil)
    )lua"),
              "");
}

TEST_F(BallRecordsLua, RecordsShowCopiesAndOneBasedIndices)
{
    CBallKnowledge path = interceptPath();
    // Indices count from 0 in the record and from 1 in Lua, so this segment reads as 1 and 2, and
    // a missing index of -1 reads as 0.
    path.initialArcSegment = CBallPathSegment{0, 1};
    g_CBallKnowledgeClassInfo.push(L, &g_CBallKnowledgeClassInfo, &path);
    lua_setglobal(L, "path");
    CInterceptInfo info = interceptInfoFor(path);
    info.pickupSegmentStartIndex = 2;
    info.pickupSegmentEndIndex = 3;
    // The end index 7 is beyond the four nodes, so getBestIntercept has to give nil although the
    // pick-up segment still yields a catch. That catch, for (15, 3), lies halfway between the
    // nodes at x = 10 and x = 20.
    info.waitSegmentStartIndex = 0;
    info.waitSegmentEndIndex = 7;
    g_CInterceptInfoClassInfo.push(L, &g_CInterceptInfoClassInfo, &info);
    lua_setglobal(L, "info");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        assert(path.length == 4 and #path.path == 4 and path:getNode(0) == nil and path:getNode(5) == nil)
        local first = path:getNode(1)
        assert(first.flags:testBit(CBallPathNodeFlags.InitialArc:toInt()) and not first.flags:testBit(CBallPathNodeFlags.VerySlow:toInt()))
        assert(path.lastNode.position.x == 20 and path.isHighAccuracy)
        assert(path.initialArcSegment.startIndex == 1 and path.initialArcSegment.endIndex == 2)
        assert(path.currentToBoundarySegment.startIndex == 0, "none reads 0")
        assert(path.positionWhileCrossingBoundary == nil and not path:getOnPathToStumps())
        assert(CBallPathNodeFlags.Height_Reach:toInt() == 7)

        assert(CInterceptInfo.getFetchSize() == 144)
        assert(info.pickupSegmentStartIndex == 3 and info.chestSegmentStartIndex == 0)
        assert(info:getClosestChestCatch(vec2(0, 0), path) == nil)
        local catch = info:getBestCatch(vec2(15, 3), path)
        assert(catch.interceptPosition.x == 15 and catch.interceptSpeedIndex == 2 and not catch.caughtOnFull)
        assert(info:getBestIntercept(vec2(0, 0), path) == nil, "the wait segment runs beyond the path")
        info:setActiveIntercept(catch)
        local active = info:getActiveIntercept()
        assert(active.interceptPosition.x == 15)
        info:resetWaits()
        assert(info:getActiveIntercept() == nil and catch.interceptPosition.x == 15, "the script kept a copy")

        local config = CBallKnowledgeConfig()
        config.heldTime = 0.5
        assert(config.heldTime == 0.5 and CBallKnowledgeConfig.getFetchSize() == 48)
        local rings = CBallTrajectoryKnowledge()
        rings.isLowResValid = true
        assert(rings.isLowResValid and not rings.isValid and CBallTrajectoryKnowledge.getFetchSize() == 16)

        local stumps = CBallStumpKnowledge()
        assert(CBallStumpKnowledge.getFetchSize() == 1600)
        local pairs = 0
        for _ in stumps:iterReturnTimes() do pairs = pairs + 1 end
        assert(pairs == 0 and stumps:getSmoothedReturnTime(CStump.StrikerEnd, Time.FromMicroseconds(5)) == 0)
        assert(Time.ToMicroseconds(stumps.strikerEndClosestTime) == -1)
    )lua"),
              "");
}

// Once something has been added, the iteration covers 63 slots whether they were written or not,
// so a script has to expect times of -1 microsecond after the real entries. Only a record without
// entries yields nothing at all.
TEST_F(BallRecordsLua, ReturnTimesIterateNewestFirst)
{
    CBallStumpKnowledge stumps;
    for (int i = 1; i <= 3; ++i)
        stumps.addReturnTimes(Time{i}, Time{100 * i}, Time{0});
    g_CBallStumpKnowledgeClassInfo.push(L, &g_CBallStumpKnowledgeClassInfo, &stumps);
    lua_setglobal(L, "stumps");
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local seen = {}
        for _, back in stumps:iterReturnTimes() do seen[#seen + 1] = Time.ToMicroseconds(back) end
        assert(#seen == 63, #seen)
        assert(seen[1] == 300 and seen[2] == 200 and seen[3] == 100 and seen[4] == -1)
    )lua"),
              "");
}

} // namespace
