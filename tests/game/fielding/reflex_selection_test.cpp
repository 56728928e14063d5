// Choosing a reflex: one hit blended from its plane's triangulation, the
// best plane of a fielder, and the side's ranking of the best results.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/paReflexJobs.h"
#include "tests/game/fielding/reflex_world.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using reflextest::nameId;

// Twenty seconds, in microseconds. The longest lead in these tests, 20 frames or about 0.67 s,
// therefore leaves the start times well above zero.
constexpr Time kHit{20000000};

// A square plane: attempts at (-1, 0), (1, 0), (-1, 2), (1, 2) with event
// frames 9, 12, 3 and 20, triangulated.
struct SquarePlane {
    // The attempts and the blender's points must be added in the same order, because a blend's
    // index, counted from 1, is used for both: index 3 is the corner (-1, 2), attempts[2] and
    // animation 12.
    CReflexPlane plane;
    CDelaunayBlender blender;
    SquarePlane()
    {
        const vec2 corners[] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {-1.0f, 2.0f}, {1.0f, 2.0f}};
        const uint8_t frames[] = {9, 12, 3, 20};
        for (int32_t k = 0; k < 4; ++k) {
            CReflexAttempt& a = plane.attempts[plane.attemptCount++];
            a.localSpacePosition = corners[k];
            a.eventFrame = frames[k];
            a.throwBranchFrame = uint8_t(30 + k);
            a.turnBranchFrame = uint8_t(40 + k);
            a.animationId = 10 + k;
            blender.addPoint(corners[k].x, corners[k].y);
        }
        // Only after the last point, since the triangles are made from the whole set.
        blender.build();
    }
};

// The defaults give a hit in time with priority 2; tests change only what they are about.
CReflexPlaneHits hitAt(const vec2& local, bool late = false, int32_t priority = 2)
{
    CReflexPlaneHits h;
    h.localHit = local;
    h.hitTime = kHit;
    h.priority = priority;
    h.latePlaneHit = late;
    return h;
}

float weightSum(const CReflexAnimationWeight& w) { return w.weights[0] + w.weights[1] + w.weights[2]; }

TEST(ReflexSelection, InsideATriangleTheWeightsSumToOneWithSuccess)
{
    const SquarePlane s;
    const CReflexAnimationWeight w = blendReflexHit(hitAt(vec2(0.2f, 0.5f)), s.plane, s.blender);
    EXPECT_TRUE(w.success);
    EXPECT_NEAR(weightSum(w), 1.0f, 1e-6f);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_GE(w.weights[k], 0.0f);
        ASSERT_GE(w.indices[k], 1);
        EXPECT_EQ(w.anims[k], 10 + w.indices[k] - 1) << "the attempt's animation, numbered from 1";
    }
    EXPECT_EQ(w.interceptTime.microseconds, kHit.microseconds);
    EXPECT_EQ(w.planePriority, 2);
    // The earliest start among the blended attempts' event frames.
    int32_t most = 0;
    // The largest frame is looked up and not written down, because the four corners of a square
    // lie on one circle and either diagonal is a valid Delaunay triangulation. Which three
    // attempts are blended is therefore left open.
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t f = s.plane.attempts[w.indices[k] - 1].eventFrame;
        most = f > most ? f : most;
    }
    // Repeats the calculation in float and cuts it to whole microseconds, as the comparison is
    // exact. If 12 is the largest frame, the start is about 400000 microseconds before the hit.
    EXPECT_EQ(w.startTime.microseconds, kHit.microseconds - int64_t(float(most) * 0.033333335f * 1000000.0f));
}

TEST(ReflexSelection, OutsideTheWeightsComeFromTheNearestEdgeWithoutSuccess)
{
    const SquarePlane s;
    // The hit lies half a metre left of the square. Its nearest point on the edge is (-1, 1),
    // halfway between the corners (-1, 0) and (-1, 2).
    const CReflexAnimationWeight w = blendReflexHit(hitAt(vec2(-1.5f, 1.0f)), s.plane, s.blender);
    EXPECT_FALSE(w.success);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_GE(w.weights[k], 0.0f) << "negatives raised to 0";
    EXPECT_NEAR(weightSum(w), 1.0f, 1e-6f) << "the point on the edge x = -1";
    // The distance is sqrt(0.5 * 0.5 + 1 * 1) = 1.118; measured from the point on the edge it
    // would be 1.
    EXPECT_NEAR(w.error, 1.1180340f, 1e-6f) << "from the hit itself to the nearest attempt";
}

TEST(ReflexSelection, ALateHitStartsFiveFramesLaterWithoutSuccess)
{
    const SquarePlane s;
    // The same point is blended twice, so the late flag is the one difference between the two
    // results.
    const CReflexAnimationWeight on = blendReflexHit(hitAt(vec2(-0.9f, 1.9f)), s.plane, s.blender);
    const CReflexAnimationWeight late = blendReflexHit(hitAt(vec2(-0.9f, 1.9f), true), s.plane, s.blender);
    EXPECT_TRUE(on.success);
    EXPECT_FALSE(late.success);
    EXPECT_TRUE(late.latePlaneHit);
    int32_t most = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t f = s.plane.attempts[late.indices[k] - 1].eventFrame;
        most = f > most ? f : most;
    }
    // Five frames come off the lead. With 20 as the largest frame, 15 remain, and the start is 0.5
    // s before the hit instead of about 0.67 s.
    EXPECT_EQ(late.startTime.microseconds, kHit.microseconds - int64_t(float(most - 5) * 0.033333335f * 1000000.0f));
    EXPECT_GT(late.startTime.microseconds, on.startTime.microseconds);
}

TEST(ReflexSelection, PointsThatDoNotTriangulateGiveNoEntries)
{
    SquarePlane s;
    // Three points on one line form no triangle. The plane still has its four attempts, so the
    // missing entries come from the blender alone, and with no event frame to subtract the start
    // stays at the hit time.
    CDelaunayBlender line;
    for (int32_t k = 0; k < 3; ++k)
        line.addPoint(float(k), 0.0f);
    line.build();
    const CReflexAnimationWeight w = blendReflexHit(hitAt(vec2(0.5f, 0.0f)), s.plane, line);
    EXPECT_FALSE(w.success);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(w.anims[k], -1);
        EXPECT_EQ(w.indices[k], -1);
        EXPECT_EQ(w.weights[k], 0.0f);
    }
    EXPECT_EQ(w.startTime.microseconds, kHit.microseconds);
}

TEST(ReflexSelection, ASuccessfulPlaneBeatsAnUnsuccessfulBonus)
{
    const SquarePlane s;
    auto planes = std::make_unique<CReflexPlaneJobData>();
    auto blenders = std::make_unique<CReflexPlaneNaturalNeighbours>();
    // The hits, the planes and the blenders are matched by name id, so each name has to be in both
    // maps before the selection runs.
    for (const char* name : {"Good", "Bonus"}) {
        bool found = false;
        planes->planes.slotAt(planes->planes.insert(nameId(name), &found)).plane = s.plane;
        blenders->planes.slotAt(blenders->planes.insert(nameId(name), &found)).blender = s.blender;
    }
    auto query = std::make_unique<CReflexQueryResult>();
    // Good: priority 5, inside, 0.8 m from (1, 2): -995.2. Bonus: -10, outside.
    query->setHit(nameId("Good"), hitAt(vec2(1.0f, 1.2f), false, 5));
    query->setHit(nameId("Bonus"), hitAt(vec2(3.0f, 1.0f), false, -10));
    CReflexBestResult best;
    // A value the selection would not produce by itself, so that the check below can tell whether
    // the field was left alone.
    best.rank = 4;
    // 0.4 s before the hit. The blend for Good includes the corner (1, 2) with frame 20, so its
    // start is about 0.67 s before the hit and timeUntilStart comes out near -0.27 s: a start
    // already past stays negative and is not raised to 0.
    const Time now{kHit.microseconds - 400000};
    selectReflex(*planes, *blenders, now, query.get(), &best);
    // The hit (1, 1.2) is 2 - 1.2 = 0.8 below its nearest corner, (1, 2).
    EXPECT_NEAR(query->findResult(nameId("Good"))->error, 0.8f, 1e-6f);
    EXPECT_FALSE(query->findResult(nameId("Bonus"))->success);
    EXPECT_EQ(best.name, nameId("Good"));
    EXPECT_TRUE(best.success);
    EXPECT_EQ(best.rank, 4) << "left to the sort";
    EXPECT_EQ(best.interceptTime.microseconds, kHit.microseconds);
    EXPECT_EQ(best.timeUntilStart.microseconds,
              query->findResult(nameId("Good"))->startTime.microseconds - now.microseconds);
}

// The side's ranking over a pool of best results.
struct Ranking : ::testing::Test {
    CIdManager ids;
    CIdList players;
    // Holds the pool and its elements in one block. It must not be resized after the constructor,
    // or `pool` would point to freed memory.
    std::vector<uint8_t> storage;
    CIdPool* pool;
    CBallInfo ball;

    Ranking() : storage(size_t(CIdPool::totalSize(16, CReflexBestResult::kFetchSize)))
    {
        // Built in place because its size depends on the capacity and the element size. The 16
        // places suffice for the 15 players of the largest test.
        pool = ::new (storage.data()) CIdPool(16, CReflexBestResult::kFetchSize);
    }
    // A player with a result: named (a success or not, intercepting after
    // `ms`) or without a name; rank 9 beforehand.
    void add(uint8_t id, const char* name, bool success = false, int64_t ms = 0)
    {
        // The list is kept sorted by id, so list order, which decides between equals, is id order
        // here.
        players.insertSorted(id, ids);
        auto* r = static_cast<CReflexBestResult*>(pool->insert(id, &ids));
        r->name = name ? nameId(name) : 0;
        r->success = success;
        r->interceptTime = Time{ms * 1000};
        // A player whom a run leaves out still shows 9 afterwards.
        r->rank = 9;
    }
    int32_t rank(uint8_t id) { return static_cast<CReflexBestResult*>(pool->find(id))->rank; }
    // No test adds a player 128, so by default the keeper is not in the list.
    void run(uint8_t keeper = 128) { rankReflexes(players, keeper, ball, pool); }
};

// Players 1 and 5 have an intercept time of 0, earlier than the others, and still come last: the
// name is compared before success, and success before time.
TEST_F(Ranking, NamedThenSuccessfulThenEarlierAndEqualsKeepListOrder)
{
    add(1, nullptr);
    add(2, "A", false, 100);
    add(3, "B", true, 900);
    add(4, "C", true, 300);
    add(5, nullptr);
    add(6, "D", false, 100);
    run();
    // C, B (successful, earlier first); A, D (equal: list order); 1, 5.
    const int32_t expected[] = {4, 2, 1, 0, 5, 3}; // ids 1 to 6
    for (uint8_t id = 1; id <= 6; ++id)
        EXPECT_EQ(rank(id), expected[id - 1]) << "id " << int(id);
}

TEST_F(Ranking, ABowledBallRanksOnlyTheKeeper)
{
    // The keeper, 2, has the weakest result of the three, so rank 0 can only come from the rule
    // for disposalType 3 and not from the ordering.
    add(1, "A", true, 100);
    add(2, "K", false, 500);
    add(3, "B", true, 50);
    ball.disposalType = 3;
    run(2);
    EXPECT_EQ(rank(2), 0);
    EXPECT_EQ(rank(1), 9) << "the others keep theirs";
    EXPECT_EQ(rank(3), 9);
    run(7); // a keeper not in the list: everyone
    EXPECT_EQ(rank(3), 0);
    EXPECT_EQ(rank(1), 1);
    EXPECT_EQ(rank(2), 2);
}

TEST_F(Ranking, TheBallsTargetMovesToTheFront)
{
    add(1, "A", true, 100);
    add(2, "B", true, 200);
    add(3, "C", true, 300);
    add(4, "D", true, 400);
    // The target is taken out of its place and the ones before it move back by one: 1, 2, 3, 4
    // becomes 3, 1, 2, 4.
    ball.targetId = 3;
    run();
    EXPECT_EQ(rank(3), 0);
    EXPECT_EQ(rank(1), 1);
    EXPECT_EQ(rank(2), 2);
    EXPECT_EQ(rank(4), 3);
    ball.targetId = 1;
    run();
    EXPECT_EQ(rank(1), 0) << "already first: nothing moves";
    EXPECT_EQ(rank(2), 1);
    // Behind an entry without a name the walk stops.
    add(5, nullptr);
    add(6, "late", false, 50);
    // Sorted, the list is now 1, 2, 3, 4, 6, 5. The walk reaches 5 as the first entry without a
    // name, and the target is compared before the walk ends there.
    ball.targetId = 5;
    run();
    EXPECT_EQ(rank(5), 0) << "the target itself may have no name";
    ball.targetId = 7;
    // The order becomes 1, 2, 3, 4, 6, 5, 7. The walk ends at 5, so 7 is not found and keeps its
    // sorted place, 6.
    add(7, nullptr);
    run();
    EXPECT_EQ(rank(7), 6) << "past the first unnamed entry (5)";
}

// A higher id intercepts earlier, 13 after 987 ms and 1 after 999 ms, so 14 and 15 would lead the
// ranking if they took part. The cut is therefore made by list order, before the sorting.
TEST_F(Ranking, OnlyTheFirstThirteenPlayersAreRanked)
{
    for (uint8_t id = 1; id <= 15; ++id)
        add(id, "P", true, 1000 - id);
    run();
    EXPECT_EQ(rank(13), 0) << "the earliest of the first 13";
    EXPECT_EQ(rank(1), 12);
    EXPECT_EQ(rank(14), 9);
    EXPECT_EQ(rank(15), 9);
}

} // namespace
