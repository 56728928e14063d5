// The per-fielder ball jobs and the side's lists, run on this thread over
// hand-built paths: the path distances, the collect distances and their
// runs, the times to reach, the waits, and the side's ordered lists.
#include "game/fielding/ball/CInterceptInfo.h"
#include "tests/game/fielding/reach_world.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

namespace {

using fieldingtest::ReachWorld;

// Checks the jobs that turn a predicted ball path into distances, times to reach and waits per
// fielder, and the jobs that merge these into ordered lists for a side. A job test sets up a
// ReachWorld, binds a job, runs it on this thread and reads the record it wrote; the record
// methods are tested on records built by hand. Later stages read earlier records, so the wait
// cases need interception times first, while the ordering tests fill the per-fielder records
// themselves. A vec4 result has one component per speed band, with w for the sprint, and kNever
// marks a component that was not computed.
constexpr float kNever = kPlayerBallNotComputed;

// Projects p onto the line through a and b, clamps the result to the leg and measures to that
// point. For a leg from (0, 0) to (10, 0), p = (5, 3) gives t = 0.5 and distance 3, while p = (12,
// 0) gives t = 1.2, clamped to 1, and distance 2. The two ends must differ, since equal ends
// divide zero by zero.
float legDistance(vec2 p, vec2 a, vec2 b)
{
    const vec2 ab = b - a;
    float t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y);
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    return vec2Length(p - (a + ab * t));
}

// One segment has to cover the whole range by itself: [5, 7] followed by [8, 9] does not count as
// covering 5 to 9, which is how a run that was closed too early is noticed.
bool hasSegmentOver(const CBallPathSegmentList& list, int32_t from, int32_t to)
{
    for (int32_t i = 0; i < list.size(); ++i)
        if (list.entries[i].startIndex <= from && list.entries[i].endIndex >= to)
            return true;
    return false;
}

// ---- path

TEST(PlayerBallPathJob, DistancesMatchTheGeometryAndAFielderOnANodeGetsZero)
{
    ReachWorld w;
    for (uint8_t id = 0; id < 3; ++id)
        w.place(id, fieldingtest::kGroundBallFielders[id]);
    // The path job is bound by position in the everyone list, not by player id. The two agree here
    // because ids 0 to 2 come first in the sorted list.
    for (int32_t i = 0; i < 3; ++i)
        w.run([&](CJob* j) { w.bindPath(j, i); });
    for (uint8_t id = 0; id < 3; ++id) {
        const CPlayerBallPathKnowledge& k = *w.paths.find(id);
        const vec2 p = fieldingtest::kGroundBallFielders[id];
        ASSERT_EQ(k.closestDistances.count, fieldingtest::kGroundBallNodes);
        ASSERT_EQ(k.nodeDistances.count, fieldingtest::kGroundBallNodes);
        for (int32_t i = 0; i < fieldingtest::kGroundBallNodes; ++i) {
            const vec2 node = w.path.nodes[i].ground();
            // Entry i of closestDistances belongs to the leg that ends at node i. Node 0 ends no
            // leg, so its entry is the plain distance to the node.
            const float leg = i > 0 ? legDistance(p, w.path.nodes[i - 1].ground(), node) : vec2Length(p - node);
            EXPECT_NEAR(k.closestDistances.entries[i], leg, 1e-4f) << int(id) << " at node " << i;
            EXPECT_NEAR(k.nodeDistances.entries[i], vec2Length(p - node), 1e-4f) << int(id) << " at node " << i;
        }
    }
    // Fielder 2 stands on node 15: the legs into and out of it pass through him.
    const CPlayerBallPathKnowledge& on = *w.paths.find(2);
    // Entry 15 is the leg from 14 to 15 and entry 16 the leg from 15 to 16, so standing on one
    // node zeroes two leg entries. The comparison is exact because the fielder has the node's own
    // coordinates.
    EXPECT_EQ(on.nodeDistances.entries[15], 0.0f);
    EXPECT_EQ(on.closestDistances.entries[15], 0.0f);
    EXPECT_EQ(on.closestDistances.entries[16], 0.0f);
}

TEST(PlayerBallPathJob, AnIndexPastTheListOrAFielderWithoutARecordWritesNothing)
{
    ReachWorld w;
    // The 7 is a marker: a job that wrote to this record would leave the path's node count in its
    // place.
    w.paths.find(0)->closestDistances.count = 7;
    w.run([&](CJob* j) { w.bindPath(j, w.everyone.count); });
    EXPECT_EQ(w.paths.find(0)->closestDistances.count, 7);
    // A listed player without a path record: nothing to write, nothing read past the pool.
    w.everyone.insertSorted(100, w.ids);
    // The list is sorted by id, so player 100 lands in the last position, and the job must find
    // that he has no record before it writes.
    w.run([&](CJob* j) { w.bindPath(j, w.everyone.count - 1); });
    EXPECT_EQ(w.paths.find(0)->closestDistances.count, 7);
}

// ---- collect distance

struct CollectCase {
    const char* label;
    // Changes a fresh world before the job runs, so nothing carries over from one case to the
    // next.
    std::function<void(ReachWorld&)> setup;
    std::function<void(const ReachWorld&, const CPlayerBallCollectDistanceKnowledge&)> check;
};

// An empty record is still a constructed one: the capacity reads 80 while the counts are zero.
// Callers set a stale count of 3 before the run, so a job that returned without writing would fail
// here.
void expectEmptyCollect(const CPlayerBallCollectDistanceKnowledge& k)
{
    EXPECT_EQ(k.distances.count, 0);
    EXPECT_EQ(k.distances.capacity, 80);
    for (const CBallPathSegmentList& l : k.initialArcSegments)
        EXPECT_EQ(l.count, 0);
    for (const CBallPathSegmentList& l : k.withinBoundsSegments)
        EXPECT_EQ(l.count, 0);
}

TEST(PlayerBallCollectJob, EdgeCases)
{
    const CollectCase cases[] = {
        {"a fielder beside a ground ball reaches a run of it",
         [](ReachWorld& w) { w.place(0, vec2(7.0f, 0.5f)); },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             EXPECT_EQ(k.distances.count, fieldingtest::kGroundBallNodes);
             EXPECT_FALSE(k.withinBoundsSegments[3].empty());
             // Index 1 of the initial-arc lists serves the sprint band, while the within-bounds
             // lists are indexed by the band itself, so the sprint is 3 there.
             EXPECT_TRUE(k.initialArcSegments[1].empty()) << "a ground ball has no initial arc";
             EXPECT_NE(k.distances.entries[3].w, kNever);
             // Both components describe the same node, x for walking and w for sprinting. The
             // value is the distance still left when the ball gets there, so the faster band has
             // the smaller one.
             EXPECT_LT(k.distances.entries[14].w, k.distances.entries[14].x) << "sprinting leaves less than walking";
         }},
        {"the ball holder gets a zero first entry, then entries from node 1",
         [](ReachWorld& w) {
             w.place(0, vec2(7.0f, 0.5f));
             w.ball.ownerId = 0;
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             ASSERT_EQ(k.distances.count, fieldingtest::kGroundBallNodes);
             const vec4& z = k.distances.entries[0];
             // The zeros are in the entry for node 0 alone; the later nodes still go through the
             // normal computation, which the check on node 1 confirms.
             EXPECT_TRUE(z.x == 0.0f && z.y == 0.0f && z.z == 0.0f && z.w == 0.0f);
             EXPECT_NE(k.distances.entries[1].w, kNever) << "node 1 is computed";
         }},
        {"a committed collect still to come counts as holding",
         [](ReachWorld& w) {
             w.place(0, vec2(7.0f, 0.5f));
             // Half a second after the clock's time is still ahead, so the job treats this fielder
             // like the owner of the ball although ownerId does not name him.
             w.committed.find(0)->interceptTime = Time::add(w.clock.time, Time::fromSeconds(0.5));
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             ASSERT_EQ(k.distances.count, fieldingtest::kGroundBallNodes);
             EXPECT_EQ(k.distances.entries[0].w, 0.0f);
         }},
        {"OnPathToStumps nodes keep the largest float and do not close a run",
         [](ReachWorld& w) {
             w.place(0, vec2(7.0f, 0.5f));
             // Nodes lie 1 m apart along x, so nodes 5 and 9 are each about 2.06 m from the
             // fielder at (7, 0.5). With a reach of 2.5 m both are within reach even before he
             // moves, which gives the run a reachable node on either side of the flagged ones.
             w.derived.find(0)->player_reach = 2.5f;
             for (int32_t i = 6; i <= 8; ++i)
                 w.path.nodes[i].flags |= ballPathBit(kBallPathNode_OnPathToStumps);
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             for (int32_t i = 6; i <= 8; ++i) {
                 const vec4& d = k.distances.entries[i];
                 // An exact comparison works because the marker is stored unchanged, with no
                 // arithmetic done on it.
                 EXPECT_TRUE(d.x == kNever && d.y == kNever && d.z == kNever && d.w == kNever) << i;
             }
             EXPECT_LT(k.distances.entries[5].w, 2.5f);
             EXPECT_LT(k.distances.entries[9].w, 2.5f);
             // A skipped node neither extends nor ends a run. If it ended one, the list would hold
             // separate segments before node 6 and after node 8, and none would cover 5 to 9.
             EXPECT_TRUE(hasSegmentOver(k.withinBoundsSegments[3], 5, 9)) << "one run across the stumps' nodes";
         }},
        {"a one-node path gives an empty record",
         [](ReachWorld& w) {
             w.place(0, vec2(0.0f, 0.5f));
             w.path = fieldingtest::makeGroundBallPath(w.clock.time, 1);
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) { expectEmptyCollect(k); }},
        {"a fielder neither primary nor backup gets an empty record",
         [](ReachWorld& w) {
             w.place(0, vec2(7.0f, 0.5f));
             // The job is bound for player 0, so naming 5 and 6 leaves him out of the selection
             // although he stands right beside the path.
             w.selection.primaryFielder = 5;
             w.selection.backupFielder = 6;
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) { expectEmptyCollect(k); }},
        {"without active fielding or batting nothing is computed",
         [](ReachWorld& w) {
             w.place(0, vec2(7.0f, 0.5f));
             w.rules->set("fieldingActive", CRuleValue::boolean(false));
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             // This differs from the empty record of the cases above: the list still has one entry
             // per node, but the entries stay at the marker and no segment is opened. Readers
             // cannot take a full count as a sign that distances were computed.
             EXPECT_EQ(k.distances.count, fieldingtest::kGroundBallNodes);
             EXPECT_EQ(k.distances.entries[10].w, kNever);
             EXPECT_TRUE(k.withinBoundsSegments[3].empty());
         }},
        {"a lofted ball gives initial-arc segments within the arc",
         [](ReachWorld& w) {
             w.path = fieldingtest::makeLoftedBallPath(w.clock.time);
             w.place(0, vec2(0.5f, 9.0f));
             w.derived.find(0)->player_reach = 2.0f;
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             ASSERT_FALSE(k.initialArcSegments[1].empty());
             const CBallPathSegment& s = k.initialArcSegments[1].entries[0];
             EXPECT_GE(s.startIndex, 0);
             // The arc ends at the bounce, so a segment may include the bounce node but must not
             // run on into the path after it.
             EXPECT_LE(s.endIndex, fieldingtest::kLoftedBallBounce);
         }},
        {"an initial arc of very slow pick-up nodes gives no initial-arc segments",
         [](ReachWorld& w) {
             w.path = fieldingtest::makeLoftedBallPath(w.clock.time);
             for (int32_t i = 0; i <= fieldingtest::kLoftedBallBounce; ++i) {
                 w.path.nodes[i].position.y = 0.2f;
                 // The flags are assigned, not added, so whatever the lofted path had set on these
                 // nodes is gone and just these three remain. The height of 0.2 m set above goes
                 // with the pick-up flag.
                 w.path.nodes[i].flags = ballPathBit(kBallPathNode_InitialArc) |
                                         ballPathBit(kBallPathNode_HeightPickup) | ballPathBit(kBallPathNode_VerySlow);
             }
             w.place(0, vec2(0.5f, 9.0f));
             w.derived.find(0)->player_reach = 2.0f;
         },
         [](const ReachWorld&, const CPlayerBallCollectDistanceKnowledge& k) {
             EXPECT_TRUE(k.initialArcSegments[0].empty());
             EXPECT_TRUE(k.initialArcSegments[1].empty());
             // Without this check the empty arc lists could simply mean that the fielder was too
             // far away.
             EXPECT_FALSE(k.withinBoundsSegments[3].empty()) << "the nodes are reachable";
         }},
    };
    for (const CollectCase& c : cases) {
        ReachWorld w;
        c.setup(w);
        w.collects.find(0)->distances.count = 3; // stale: the job constructs the record
        // The id given here is also the player whose record is checked below.
        w.run([&](CJob* j) { w.bindCollect(j, 0); });
        SCOPED_TRACE(c.label);
        c.check(w, *w.collects.find(0));
    }
}

TEST(PlayerBallCollectJob, AnIdNotInTheListOrNegativeGivesAnEmptyRecord)
{
    for (paJobWord id : {paJobWord(-1), paJobWord(100), paJobWord(300)}) {
        ReachWorld w;
        // The low byte of the id is made the primary fielder: -1 becomes 255, 100 stays 100 and
        // 300 becomes 44. A job that cut the id down to a byte would then accept it as selected,
        // so the empty record has to come from the lookup of the full id.
        w.selection.primaryFielder = uint8_t(id & 0xff);
        w.collects.find(0)->distances.count = 3;
        // No record belongs to these ids, so the last argument points the output at player 0's
        // record, where the stale count waits to be cleared.
        w.run([&](CJob* j) { w.bindCollect(j, id, 0); });
        expectEmptyCollect(*w.collects.find(0));
    }
}

// ---- the collect record's methods

TEST(PlayerBallCollectRecord, GetDistanceInterceptInfoPicksTheReach)
{
    // Nodes are 1 m and 0.1 s apart, so node i lies at x = i and is reached 0.1 * i seconds after
    // the start. The expected times and places below follow from that.
    const CBallKnowledge path = fieldingtest::makeGroundBallPath(fieldingtest::kDriveStart, 10);
    CPlayerBallCollectDistanceKnowledge k;
    for (int32_t i = 0; i < 10; ++i)
        k.distances.push(vec4(kNever, i == 2 || i == 5 ? 1.0f : 3.0f, kNever, kNever));
    // Returned times count from this moment and not from the start of the path: node 5 comes at
    // 0.5 s, which is 0.45 s from here.
    const Time from = Time::add(fieldingtest::kDriveStart, Time::fromSeconds(0.05));
    CPlayerBallDistanceIntercept r;
    // No segment in the band: the smallest y of the stretch, the later of equals.
    ASSERT_TRUE(k.getDistanceInterceptInfo(path, 1, 1, from, &r));
    // Nodes 2 and 5 both hold 1.0, and the search keeps the later one.
    EXPECT_EQ(r.startIndex, 5);
    EXPECT_EQ(r.endIndex, 5);
    EXPECT_NEAR(r.startTime, 0.45f, 1e-5f);
    EXPECT_EQ(r.startPosition.x, 5.0f);
    // Nothing computed in the component: node 0.
    ASSERT_TRUE(k.getDistanceInterceptInfo(path, 1, 0, from, &r));
    // The call still succeeds here, so a result at node 0 does not show that anything was computed
    // for it.
    EXPECT_EQ(r.startIndex, 0);
    // A first segment [3, 7]: the start index one on, the time and place of node 3.
    CBallPathSegment s;
    s.startIndex = 3;
    s.endIndex = 7;
    k.withinBoundsSegments[3].push(s);
    ASSERT_TRUE(k.getDistanceInterceptInfo(path, 3, 3, from, &r));
    // The index and the time do not belong to the same node: index 4 comes with 0.3 - 0.05 = 0.25
    // s, the time of node 3. Code that looks up the time again from startIndex would be 0.1 s
    // late.
    EXPECT_EQ(r.startIndex, 4);
    EXPECT_NEAR(r.startTime, 0.25f, 1e-5f);
    EXPECT_EQ(r.startPosition.x, 3.0f);
    EXPECT_EQ(r.endIndex, 7);
    EXPECT_NEAR(r.endTime, 0.65f, 1e-5f);
    EXPECT_EQ(r.endPosition.x, 7.0f);
    // No band, or no stretch to the boundary and no segment.
    EXPECT_FALSE(k.getDistanceInterceptInfo(path, 4, 0, from, &r));
    CBallKnowledge outside = path;
    outside.currentToBoundarySegment = CBallPathSegment();
    // Band 1 has no segment, so the answer would have to come from the stretch to the boundary,
    // and that is now empty too.
    EXPECT_FALSE(k.getDistanceInterceptInfo(outside, 1, 1, from, &r));
    // A segment of an older, longer path: nothing read past the nodes.
    CBallKnowledge shorter = fieldingtest::makeGroundBallPath(fieldingtest::kDriveStart, 5);
    // The shorter path has nodes 0 to 4 while the stored segment ends at 7. The call refuses it as
    // a whole and does not cut the segment down to the nodes that exist.
    EXPECT_FALSE(k.getDistanceInterceptInfo(shorter, 3, 3, from, &r));
}

TEST(PlayerBallCollectRecord, UpdatePlayerCollectInfoOpensAndClosesTheHeightSegments)
{
    const CBallKnowledge path = fieldingtest::makeLoftedBallPath(fieldingtest::kDriveStart);
    CPlayerBallCollectDistanceKnowledge k;
    CInterceptInfo info;
    // Both values are left-overs from an earlier use of the record: the call has to clear the
    // chest index and leave the wait index as it is.
    info.chestSegmentStartIndex = 17;
    info.waitIndex = 4;
    k.updatePlayerCollectInfo(path, &info, 2);
    EXPECT_EQ(info.collectSpeedIndex, 2);
    EXPECT_EQ(info.chestSegmentStartIndex, -1) << "reset without a sprint segment";
    EXPECT_EQ(info.collectSegmentStartIndex, -1);
    EXPECT_EQ(info.waitIndex, 4) << "the waits are not the collect's";
    EXPECT_TRUE(info.disposalId == path.disposalId);

    CBallPathSegment arc;
    arc.startIndex = 0;
    arc.endIndex = fieldingtest::kLoftedBallBounce;
    // Only the sprint's arc list is filled; its within-bounds list stays empty, so the collect
    // segment found below can come from nowhere but the arc.
    k.initialArcSegments[1].push(arc);
    k.updatePlayerCollectInfo(path, &info, 3);
    EXPECT_EQ(info.collectSegmentStartIndex, 0);
    EXPECT_EQ(info.collectSegmentEndIndex, fieldingtest::kLoftedBallBounce);
    // Chest 0-1, reach 2-8, chest again 9-10, pick-up at the bounce: the
    // chest run re-entered starts again, and the reach run ends before it.
    EXPECT_EQ(info.chestSegmentStartIndex, 9);
    // There is one start and one end per height, so the first chest run, 0 to 1, leaves no trace
    // once the later one has opened.
    EXPECT_EQ(info.chestSegmentEndIndex, 10);
    EXPECT_EQ(info.reachSegmentStartIndex, 2);
    EXPECT_EQ(info.reachSegmentEndIndex, 8);
    // A run of a single node has the same start and end; the end is not one past the last node.
    EXPECT_EQ(info.pickupSegmentStartIndex, 11);
    EXPECT_EQ(info.pickupSegmentEndIndex, 11);
}

// ---- interception

struct InterceptionCase {
    const char* label;
    std::function<void(ReachWorld&)> setup;
    // The last argument is the number of time-to-reach computations made by this run of the job,
    // which shows whether results were reused or skipped.
    std::function<void(const ReachWorld&, const CPlayerBallInterceptionKnowledge&, int64_t calls)> check;
};

TEST(PlayerBallInterceptionJob, EdgeCases)
{
    const InterceptionCase cases[] = {
        {"a live ball fills only z and w; x is never computed",
         [](ReachWorld&) {},
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             ASSERT_EQ(k.interceptions.count, fieldingtest::kGroundBallNodes);
             for (int32_t i = 0; i < k.interceptions.count; ++i) {
                 const vec4& t = k.interceptions.entries[i];
                 EXPECT_EQ(t.x, kNever);
                 EXPECT_EQ(t.y, kNever);
                 EXPECT_LT(t.z, kNever);
                 // Equality is allowed because the two bands can tie, as they do at 0 for a
                 // fielder who already stands on the node.
                 EXPECT_LE(t.w, t.z) << "sprinting is no slower";
             }
         }},
        {"a dead ball fills only y",
         [](ReachWorld& w) { w.rules->set("ballIsDead", CRuleValue::boolean(true)); },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             ASSERT_EQ(k.interceptions.count, fieldingtest::kGroundBallNodes);
             for (int32_t i = 0; i < k.interceptions.count; ++i) {
                 const vec4& t = k.interceptions.entries[i];
                 EXPECT_EQ(t.x, kNever);
                 // A dead ball moves the result to another band, so code that reads the sprint
                 // component finds the marker at every node.
                 EXPECT_LT(t.y, kNever);
                 EXPECT_EQ(t.z, kNever);
                 EXPECT_EQ(t.w, kNever);
             }
         }},
        {"a fielder standing on a node gets 0 there",
         [](ReachWorld& w) { w.place(0, vec2(15.0f, 0.0f)); },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             EXPECT_EQ(k.interceptions.entries[15].z, 0.0f);
             EXPECT_EQ(k.interceptions.entries[15].w, 0.0f);
             // The neighbouring node must cost time, which shows that the zero belongs to node 15
             // and is not spread along the path.
             EXPECT_GT(k.interceptions.entries[16].w, 0.0f);
         }},
        {"nodes within 0.1 m run the time to reach once per band",
         [](ReachWorld& w) {
             // With a spacing of 4 mm, node 19 lies 0.076 m from node 0. That is under the 0.1 m
             // limit, so it takes over the time already computed.
             for (int32_t i = 0; i < w.path.count; ++i)
                 w.path.nodes[i].position = vec3(5.0f + 0.004f * float(i), 0.0f, 0.0f);
         },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t calls) {
             // A live ball computes two bands, so one computation each gives 2; a separate one for
             // every node would give twice the node count.
             EXPECT_EQ(calls, 2) << "run and sprint once";
             EXPECT_EQ(k.interceptions.entries[19].w, k.interceptions.entries[0].w);
         }},
        {"the ball holder gets a zero first entry",
         [](ReachWorld& w) { w.ball.ownerId = 0; },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             ASSERT_EQ(k.interceptions.count, fieldingtest::kGroundBallNodes);
             EXPECT_EQ(k.interceptions.entries[0].w, 0.0f);
             // For a live ball x normally keeps the marker, so the zero shows that the holder's
             // first entry is written beyond the run and sprint bands.
             EXPECT_EQ(k.interceptions.entries[0].x, 0.0f);
         }},
        {"nodes out of reach height or on the way to the stumps are not computed",
         [](ReachWorld& w) {
             // At 3 m the ball is above what the fielder can reach, while node 5 is ruled out by
             // its flag alone. Node 6 then has to be computed again, so a skipped node does not
             // end the scan.
             w.path.nodes[4].position.y = 3.0f;
             w.path.nodes[5].flags |= ballPathBit(kBallPathNode_OnPathToStumps);
         },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             EXPECT_EQ(k.interceptions.entries[4].w, kNever);
             EXPECT_EQ(k.interceptions.entries[5].w, kNever);
             EXPECT_LT(k.interceptions.entries[6].w, kNever);
         }},
        {"no fielding side gives an empty list",
         [](ReachWorld& w) { w.rules->set("fieldingSide", CRuleValue::number(0)); },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t calls) {
             EXPECT_EQ(k.interceptions.count, 0);
             // No computation at all means that the side is checked before the loop over the
             // nodes.
             EXPECT_EQ(calls, 0);
         }},
        {"a fielding side of 3 is none",
         [](ReachWorld& w) { w.rules->set("fieldingSide", CRuleValue::number(3)); },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             EXPECT_EQ(k.interceptions.count, 0);
         }},
        {"a player of the batting side gets an empty list",
         [](ReachWorld& w) { w.rules->set("fieldingSide", CRuleValue::number(2)); },
         [](const ReachWorld&, const CPlayerBallInterceptionKnowledge& k, int64_t) {
             EXPECT_EQ(k.interceptions.count, 0);
         }},
    };
    for (const InterceptionCase& c : cases) {
        ReachWorld w;
        c.setup(w);
        w.interceptions.find(0)->interceptions.count = 3;
        // The counter keeps running across cases, so each case is judged by the difference over
        // its own run.
        const int64_t before = playerBallTimeToReachCalls();
        w.run([&](CJob* j) { w.bindInterception(j, 0); });
        SCOPED_TRACE(c.label);
        c.check(w, *w.interceptions.find(0), playerBallTimeToReachCalls() - before);
    }
    ReachWorld absent;
    // Here there is no number to compare with 1 or 2, and the job has to treat that like a side
    // out of range.
    absent.rules->set("fieldingSide", CRuleValue::nil());
    absent.run([&](CJob* j) { absent.bindInterception(j, 0); });
    EXPECT_EQ(absent.interceptions.find(0)->interceptions.count, 0) << "fieldingSide absent";
}

// ---- wait

struct WaitCase {
    const char* label;
    std::function<void(ReachWorld&)> setup;
    std::function<void(const ReachWorld&, const CPlayerBallWaitKnowledge&)> check;
};

TEST(PlayerBallWaitJob, EdgeCases)
{
    const WaitCase cases[] = {
        {"a stationary ball gives one segment per band over the whole path",
         [](ReachWorld& w) {
             for (int32_t i = 0; i < w.path.count; ++i) {
                 // The ball rests at one place for the whole path, so the nodes differ only in
                 // their times.
                 w.path.nodes[i].position = vec3(30.0f, 0.0f, 0.0f);
                 w.path.nodes[i].flags |= ballPathBit(kBallPathNode_Stationary);
             }
         },
         [](const ReachWorld& w, const CPlayerBallWaitKnowledge& k) {
             for (int32_t b = 0; b < 4; ++b) {
                 // The walk and jog lists are filled as well, although a live ball gives those
                 // bands no interception times: on a Stationary node a segment does not depend on
                 // them.
                 ASSERT_EQ(k.waitSegments[b].count, 1) << b;
                 EXPECT_EQ(k.waitSegments[b].entries[0].startIndex, 0);
                 EXPECT_EQ(k.waitSegments[b].entries[0].endIndex, w.path.count - 1);
             }
             // Node 7 comes 0.7 s after the clock's time. The walk band has no time to subtract,
             // so the full 0.7 s is the wait.
             EXPECT_NEAR(k.waits.entries[7].x, 0.7f, 1e-5f) << "the wait is the time until the node";
         }},
        {"bands without times have segments only on Stationary nodes",
         [](ReachWorld& w) {
             for (int32_t i = 15; i < w.path.count; ++i)
                 w.path.nodes[i].flags |= ballPathBit(kBallPathNode_Stationary);
         },
         [](const ReachWorld& w, const CPlayerBallWaitKnowledge& k) {
             for (int32_t b = 0; b < 2; ++b) {
                 ASSERT_EQ(k.waitSegments[b].count, 1) << b;
                 EXPECT_EQ(k.waitSegments[b].entries[0].startIndex, 15);
                 EXPECT_EQ(k.waitSegments[b].entries[0].endIndex, w.path.count - 1);
             }
             // The wait is the node's time less the time to reach it. With the marker as the time
             // to reach, 0.3 s minus the largest float is about -3.4e38, so a missing time reads
             // as being hopelessly late.
             EXPECT_LT(k.waits.entries[3].x, -1e38f) << "hugely negative";
         }},
        {"a fielder late everywhere has a negative best wait",
         [](ReachWorld& w) { w.place(0, vec2(0.0f, 55.0f)); },
         [](const ReachWorld& w, const CPlayerBallWaitKnowledge& k) {
             // The best wait is the largest one even when that is negative, so a late fielder
             // still gets the node where he is least late. It says nothing about arriving in time:
             // the segment lists stay empty.
             EXPECT_GE(k.bestWaitIndex, 0);
             EXPECT_LT(k.bestWaitTime, 0.0f);
             for (const CBallPathSegmentList& l : k.waitSegments)
                 EXPECT_EQ(l.count, 0);
             CInterceptInfo info;
             ASSERT_TRUE(k.updatePlayerWaitInfo(w.path, &info, 3));
             // A negative best wait makes all three indices the same node, as there is no stretch
             // in which he could stand and wait.
             EXPECT_EQ(info.waitSegmentStartIndex, k.bestWaitIndex);
             EXPECT_EQ(info.waitIndex, k.bestWaitIndex);
             EXPECT_EQ(info.waitSegmentEndIndex, k.bestWaitIndex);
         }},
        {"no in-bounds node leaves the best wait none",
         [](ReachWorld& w) {
             // An ellipse of radius 1 around (500, 500) contains no node of the path, so every
             // node counts as out of bounds.
             w.ground.boundaryLine = CEllipse(vec2(500.0f, 500.0f), 1.0f, 1.0f);
             w.place(0, vec2(12.0f, 1.5f));
         },
         [](const ReachWorld& w, const CPlayerBallWaitKnowledge& k) {
             // The boundary limits the best wait but not the segments, which is why the sprint
             // band below still has one.
             EXPECT_EQ(k.bestWaitIndex, -1);
             EXPECT_EQ(k.bestWaitTime, -kNever);
             // The sprint band's first segment; the walk band has none: the last two nodes.
             ASSERT_FALSE(k.waitSegments[3].empty());
             CInterceptInfo info;
             ASSERT_TRUE(k.updatePlayerWaitInfo(w.path, &info, 3));
             EXPECT_EQ(info.waitIndex, k.waitSegments[3].entries[0].startIndex);
             EXPECT_EQ(info.waitSegmentEndIndex, k.waitSegments[3].entries[0].endIndex);
             ASSERT_TRUE(k.updatePlayerWaitInfo(w.path, &info, 0));
             // The fallback fills the segment but leaves waitIndex at -1, so callers have to test
             // waitIndex before using it as a node.
             EXPECT_EQ(info.waitSegmentStartIndex, w.path.count - 2);
             EXPECT_EQ(info.waitSegmentEndIndex, w.path.count - 1);
             EXPECT_EQ(info.waitIndex, -1);
         }},
        {"entries beyond a shorter interception list count as not computed",
         [](ReachWorld& w) {
             CPlayerBallInterceptionKnowledge& t = *w.interceptions.find(0);
             // A count other than zero also keeps the loop below from running the interception
             // job, which would replace these entries.
             t.interceptions.count = 5;
             for (int32_t i = 5; i < 80; ++i)
                 t.interceptions.entries[i] = vec4(0.0f, 0.0f, 0.0f, 0.0f); // stale
         },
         [](const ReachWorld&, const CPlayerBallWaitKnowledge& k) {
             ASSERT_EQ(k.waits.count, fieldingtest::kGroundBallNodes);
             // The stale zeros would give positive waits if they were read, 0.7 s at node 7 for
             // example, so the job has to stop at the list's count and not at the path's.
             for (int32_t i = 5; i < k.waits.count; ++i)
                 EXPECT_LT(k.waits.entries[i].w, -1e38f) << i;
             EXPECT_LT(k.bestWaitIndex, 5);
         }},
        {"no fielding side gives an empty record",
         [](ReachWorld& w) { w.rules->set("fieldingSide", CRuleValue::number(7)); },
         [](const ReachWorld&, const CPlayerBallWaitKnowledge& k) {
             EXPECT_EQ(k.waits.count, 0);
             EXPECT_EQ(k.bestWaitIndex, -1);
         }},
    };
    for (const WaitCase& c : cases) {
        ReachWorld w;
        c.setup(w);
        w.place(1, vec2(200.0f, 0.0f));
        // The wait job reads the times of the stage before it, so they are computed after the
        // setup has changed the world. A setup that filled the list itself keeps its own values.
        if (w.interceptions.find(0)->interceptions.count == 0)
            w.run([&](CJob* j) { w.bindInterception(j, 0); });
        w.waits.find(0)->waits.count = 3;
        w.run([&](CJob* j) { w.bindWait(j, 0); });
        SCOPED_TRACE(c.label);
        c.check(w, *w.waits.find(0));
    }
}

TEST(PlayerBallWaitJob, AFielderWithoutAnInterceptionRecordGetsAnEmptyRecord)
{
    ReachWorld w;
    w.everyone.insertSorted(100, w.ids);
    // Player 100 is added to the fielding side as well as to the full list; otherwise the record
    // could be empty merely because he is not a fielder.
    w.side(0).insertSorted(100, w.ids);
    // He has a wait record but no interception record, and the 9 is a left-over that the job has
    // to replace with -1.
    w.waits.add(100, w.ids)->bestWaitIndex = 9;
    int32_t at = 0;
    // The wait job takes a position in the everyone list, so the id has to be turned into one
    // first.
    ASSERT_TRUE(w.everyone.indexOf(100, &at));
    w.run([&](CJob* j) { w.bindWait(j, at); });
    EXPECT_EQ(w.waits.find(100)->waits.count, 0);
    EXPECT_EQ(w.waits.find(100)->bestWaitIndex, -1);
}

TEST(PlayerBallWaitRecord, UpdatePlayerWaitInfoChoosesTheWaitNode)
{
    const CBallKnowledge path = fieldingtest::makeGroundBallPath(fieldingtest::kDriveStart, 10);
    CPlayerBallWaitKnowledge k;
    CInterceptInfo info;
    // Set before the first call to show that the wait update leaves the collect fields of the
    // shared info record alone.
    info.collectSegmentStartIndex = 2;
    // No best wait and no segment: the last two nodes.
    ASSERT_TRUE(k.updatePlayerWaitInfo(path, &info, 2));
    // With 10 nodes the fallback is count - 2 to count - 1, that is 8 to 9.
    EXPECT_EQ(info.waitSegmentStartIndex, 8);
    EXPECT_EQ(info.waitSegmentEndIndex, 9);
    EXPECT_EQ(info.waitLastIndex, 9);
    EXPECT_EQ(info.waitIndex, -1);
    EXPECT_EQ(info.waitSpeedIndex, 2);
    EXPECT_EQ(info.collectSegmentStartIndex, 2) << "the collects are not the wait's";
    // The band's first segment.
    CBallPathSegment s;
    s.startIndex = 3;
    s.endIndex = 6;
    k.waitSegments[2].push(s);
    s.startIndex = 8;
    k.waitSegments[2].push(s);
    ASSERT_TRUE(k.updatePlayerWaitInfo(path, &info, 2));
    EXPECT_EQ(info.waitSegmentStartIndex, 3);
    EXPECT_EQ(info.waitIndex, 3);
    // The end is that of the same first segment; the second one in the list has no influence on
    // the result.
    EXPECT_EQ(info.waitSegmentEndIndex, 6);
    // A positive best wait changes nothing; a negative one points all three at it.
    k.bestWaitIndex = 5;
    k.bestWaitTime = 0.5f;
    ASSERT_TRUE(k.updatePlayerWaitInfo(path, &info, 2));
    // A positive best wait means that he arrives in time somewhere, so the band's own segment
    // still decides.
    EXPECT_EQ(info.waitIndex, 3);
    k.bestWaitTime = -0.5f;
    ASSERT_TRUE(k.updatePlayerWaitInfo(path, &info, 2));
    // With the sign turned, node 5 replaces the segment from 3 to 6 although that segment is still
    // in the list.
    EXPECT_EQ(info.waitSegmentStartIndex, 5);
    EXPECT_EQ(info.waitIndex, 5);
    EXPECT_EQ(info.waitSegmentEndIndex, 5);
    // A band outside the four lists: nothing changes.
    info.waitIndex = 42;
    EXPECT_FALSE(k.updatePlayerWaitInfo(path, &info, 4));
    // The 42 is still there, so the band is checked before any field of the record is written.
    EXPECT_EQ(info.waitIndex, 42);
}

// ---- the side's lists

CPlayerBallCollectDistanceKnowledge collectAt(int32_t band, int32_t start, int32_t end, int32_t best, float distance)
{
    CPlayerBallCollectDistanceKnowledge k;
    for (int32_t i = 0; i <= end; ++i) {
        // Every node but one is 1 m worse, which makes the best node known in advance:
        // collectAt(3, 2, 8, 6, 0.8f) has 0.8 at node 6 and 1.8 elsewhere. The best node must lie
        // between start and end, or the segment has no single smallest entry.
        const float d = i == best ? distance : distance + 1.0f;
        // The four components are equal, so the band matters only through the list that receives
        // the segment.
        k.distances.push(vec4(d, d, d, d));
    }
    CBallPathSegment s;
    s.startIndex = start;
    s.endIndex = end;
    k.withinBoundsSegments[band].push(s);
    return k;
}

TEST(TeamBallCollectJob, ListsOrderByNodeThenDistanceAndKeepListOrderOnTies)
{
    ReachWorld w;
    // Side 0's fielders in list order 0..5.
    *w.collects.find(0) = collectAt(3, 2, 8, 6, 0.8f);
    *w.collects.find(1) = collectAt(3, 4, 9, 6, 0.3f);  // same node, shorter: before 0
    *w.collects.find(2) = collectAt(3, 1, 5, 3, 0.9f);  // earlier node: first
    *w.collects.find(3) = collectAt(3, 4, 9, 6, 0.3f);  // equal to 1: after it
    *w.collects.find(4) = collectAt(2, 0, 4, 1, 0.1f);  // another band
    CPlayerBallCollectDistanceKnowledge tied = collectAt(3, 5, 9, 7, 0.5f);
    // Nodes 7 and 9 now tie and the side's list takes 7. This is the opposite of
    // getDistanceInterceptInfo, which keeps the later of two equal nodes, so the two searches
    // cannot simply be swapped.
    tied.distances.entries[9] = vec4(0.5f, 0.5f, 0.5f, 0.5f); // equal distances: the earlier node
    *w.collects.find(5) = tied;
    // Player 2 gets node distances 0, 10, 20 and 30, so the 30 expected below shows that the value
    // is read at his best node, 3, and not at the start of his segment, 1.
    w.paths.find(2)->nodeDistances.push(0.0f);
    for (int32_t i = 1; i < 4; ++i)
        w.paths.find(2)->nodeDistances.push(float(i) * 10.0f);
    w.run([&](CJob* j) { w.bindTeamCollects(j); });
    const CPlayerBallCollectList& sprint = w.teamCollects.side(0).withinBoundsCollects[3];
    ASSERT_EQ(sprint.count, 5);
    // Player 2 leads with node 3. At node 6 the distances are 0.3 for players 1 and 3 and 0.8 for
    // player 0, and player 5 comes last with node 7. Player 4 has the shortest distance of all but
    // belongs to band 2.
    const uint8_t order[] = {2, 1, 3, 0, 5};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(sprint.entries[i].id, order[i]) << i;
    EXPECT_EQ(sprint.entries[0].index, 3);
    EXPECT_EQ(sprint.entries[0].endIndex, 5);
    EXPECT_EQ(sprint.entries[0].nodeDistance, 30.0f);
    EXPECT_EQ(sprint.entries[4].index, 7);
    EXPECT_EQ(w.teamCollects.side(0).withinBoundsCollects[2].count, 1);
    EXPECT_EQ(w.teamCollects.side(0).withinBoundsCollects[0].count, 0);
    EXPECT_EQ(w.teamCollects.side(1).withinBoundsCollects[3].count, 0);
}

CPlayerBallWaitKnowledge waitAt(int32_t band, int32_t start, float wait)
{
    CPlayerBallWaitKnowledge k;
    // The same wait is stored from node 0 to the end of a three-node segment, so the entry in the
    // side's list is told apart by the segment's first node, not by a peak in the waits.
    for (int32_t i = 0; i <= start + 2; ++i)
        k.waits.push(vec4(wait, wait, wait, wait));
    CBallPathSegment s;
    s.startIndex = start;
    s.endIndex = start + 2;
    k.waitSegments[band].push(s);
    return k;
}

TEST(TeamBallWaitJob, ListsOrderByNodeThenLongerWaitThenShorterTime)
{
    ReachWorld w;
    // Player 3 has the worst wait and the worst time but the earliest node, so he shows that the
    // node is compared before either of them.
    const struct {
        uint8_t id;
        int32_t node;
        float wait, time;
    } fielders[] = {{0, 6, 1.0f, 0.9f}, {1, 6, 2.0f, 0.9f}, {2, 6, 1.0f, 0.4f}, {3, 2, 0.1f, 3.0f}, {4, 6, 1.0f, 0.4f}};
    for (const auto& f : fielders) {
        *w.waits.find(f.id) = waitAt(3, f.node, f.wait);
        CPlayerBallInterceptionKnowledge& t = *w.interceptions.find(f.id);
        // The times run up to and including the wait node, which is the last entry the list needs
        // to read for this fielder.
        for (int32_t i = 0; i <= f.node; ++i)
            t.interceptions.push(vec4(kNever, kNever, f.time, f.time));
    }
    w.run([&](CJob* j) { w.bindTeamWaits(j); });
    const CPlayerBallWaitList& sprint = w.teamWaits.side(0).waits[3];
    ASSERT_EQ(sprint.count, 5);
    // Player 3 comes first with node 2. At node 6 player 1 has the longest wait, 2.0 s; among the
    // waits of 1.0 s the time of 0.4 s beats 0.9 s, and players 2 and 4, equal in everything, keep
    // their list order.
    const uint8_t order[] = {3, 1, 2, 4, 0};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(sprint.entries[i].id, order[i]) << i;
    EXPECT_EQ(sprint.entries[1].waitTime, 2.0f);
    EXPECT_EQ(sprint.entries[2].interceptTime, 0.4f);
    EXPECT_EQ(sprint.entries[0].waitIndex, 2);

    CPlayerBallWait found;
    ASSERT_TRUE(findSprintWait(w.teamWaits.side(0), 2, &found));
    EXPECT_EQ(found.interceptTime, 0.4f);
    CPlayerBallWait untouched;
    untouched.waitIndex = 77;
    EXPECT_FALSE(findSprintWait(w.teamWaits.side(0), 9, &untouched));
    EXPECT_EQ(untouched.waitIndex, 77);
    // A freshly constructed entry has id 128, so a failed search has written neither of the two
    // fields and callers must go by the return value.
    EXPECT_EQ(untouched.id, 128);
}

TEST(TeamBallJobs, EighteenReachableFieldersKeepTheFirstSeventeenOfTheList)
{
    ReachWorld w(18);
    // The fielders get identical records, so every comparison is a tie and the position in the
    // side's list alone decides who stays.
    for (uint8_t id = 0; id < 18; ++id) {
        *w.collects.find(id) = collectAt(3, 2, 4, 3, 0.5f);
        *w.waits.find(id) = waitAt(3, 3, 1.0f);
        for (int32_t i = 0; i < 6; ++i)
            w.interceptions.find(id)->interceptions.push(vec4(1.0f, 1.0f, 1.0f, 1.0f));
    }
    w.run([&](CJob* j) { w.bindTeamCollects(j); });
    w.run([&](CJob* j) { w.bindTeamWaits(j); });
    const CPlayerBallCollectList& collects = w.teamCollects.side(0).withinBoundsCollects[3];
    const CPlayerBallWaitList& waits = w.teamWaits.side(0).waits[3];
    // A side's list holds 17 entries. The eighteenth fielder is dropped without an error, and both
    // jobs have to drop the same one, id 17.
    ASSERT_EQ(collects.count, 17);
    ASSERT_EQ(waits.count, 17);
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(collects.entries[i].id, i);
        EXPECT_EQ(waits.entries[i].id, i);
    }
}

TEST(TeamBallJobs, TheWalkWaitListIsEmptyWithoutStationaryNodes)
{
    // The same world is run with and without the flag, so the difference in the walk list comes
    // from the Stationary nodes alone.
    for (bool stationary : {false, true}) {
        ReachWorld w;
        w.place(0, vec2(12.0f, 1.5f));
        w.place(1, vec2(7.0f, 0.5f));
        if (stationary)
            for (int32_t i = 12; i < w.path.count; ++i)
                w.path.nodes[i].flags |= ballPathBit(kBallPathNode_Stationary);
        // Runs the stage from the placed fielders through to the side's lists, so here the lists
        // are built from computed records and not from hand-made ones.
        w.runStage();
        SCOPED_TRACE(stationary ? "stationary nodes" : "a moving ball");
        // With stationary nodes the whole side of 11 is listed, including fielders far from the
        // ball, because a walk segment on such a node asks for no time to reach it.
        EXPECT_EQ(w.teamWaits.side(0).waits[0].count, stationary ? 11 : 0);
        EXPECT_GT(w.teamWaits.side(0).waits[3].count, 0);
        EXPECT_EQ(w.teamWaits.side(1).waits[3].count, 0) << "side 2 is batting";
        EXPECT_GT(w.teamCollects.side(0).withinBoundsCollects[3].count, 0);
        // The collect job leaves an empty record for a fielder who is not selected, so the list
        // cannot grow past the two who are. The wait list has no such limit.
        EXPECT_LE(w.teamCollects.side(0).withinBoundsCollects[3].count, 2) << "primary and backup only";
    }
}

// ---- a native push of a bad shape stops the program

TEST(PlayerBallJobsDeathTest, ARecordOfTheWrongSizeStopsANativePush)
{
    struct Case {
        const char* label;
        std::function<void(ReachWorld&, CJob*)> bind;
        // Position of the record to shorten among the job's inputs. It follows the order in which
        // the bind function adds them, so a changed order there needs a change here.
        int32_t input;
        // Matched against what the dying process prints. The byte counts are part of the text, so
        // a record that changes size needs new numbers here.
        const char* message;
    };
    const Case cases[] = {
        {"path", [](ReachWorld& w, CJob* j) { w.bindPath(j, 0); }, 0,
         "paPlayerBallPathKnowledge_job_: the ball knowledge has 2616 bytes where its fetch size is 2624"},
        {"collect", [](ReachWorld& w, CJob* j) { w.bindCollect(j, 0); }, 4,
         "paPlayerBallCollectDistanceKnowledge_job_: the movement configuration has 576 bytes where its fetch size is 584"},
        {"interception", [](ReachWorld& w, CJob* j) { w.bindInterception(j, 0); }, 1,
         "paPlayerBallInterceptionKnowledge_job_: the ball knowledge has 2616 bytes where its fetch size is 2624"},
        {"wait", [](ReachWorld& w, CJob* j) { w.bindWait(j, 0); }, 0,
         "paPlayerBallWaitKnowledge_job_: the step clock has 8 bytes where its fetch size is 16"},
        {"side collects", [](ReachWorld& w, CJob* j) { w.bindTeamCollects(j); }, 0,
         "paTeamBallCollectDistanceKnowledge_job_: the step clock has 8 bytes where its fetch size is 16"},
        {"side waits", [](ReachWorld& w, CJob* j) { w.bindTeamWaits(j); }, 0,
         "paTeamBallWaitKnowledge_job_: the step clock has 8 bytes where its fetch size is 16"},
    };
    for (const Case& c : cases) {
        ReachWorld w;
        CJob job;
        // The job is a local object, not one taken from a manager, so it is cleared before the
        // bind function adds parameters and records to it.
        job.reset();
        c.bind(w, &job);
        // Shortened after binding, so everything else about the job is valid: 2624 becomes 2616,
        // 584 becomes 576 and 16 becomes 8, as the messages state.
        job.inputs[c.input].size -= 8;
        // The entry is called directly, without a queue. The death check runs it in a child
        // process, so the loop goes on to the next job after each stop.
        EXPECT_DEATH(job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount), c.message) << c.label;
    }
}

} // namespace
