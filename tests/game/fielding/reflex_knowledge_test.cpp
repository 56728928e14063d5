// The reflex query of one fielder: each plane placed by his facing, the
// approach test, the crossing, the window after the earliest event, the
// strict rim, the catch-on-the-full bonus, and a bowled ball's window
// starting at the hit.
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/reflex/paReflexJobs.h"
#include "game/players/delivery/CBallEntity.h"
#include "tests/game/fielding/reflex_world.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using reflextest::addPlane;
using reflextest::straightRing;

// Well above zero, so that the cases which set now before the start still have a positive time.
constexpr Time kStart{50000000};
constexpr int32_t kBowl = 3;
constexpr int32_t kHitBat = 4;
// The plane at z = 0.5625 in front of the fielder is crossed half way
// between samples 75 and 76: 0.755 s after the start.
constexpr Time kCrossing{kStart.microseconds + 755000};

// The conversion to an integer cuts towards zero, so half a microsecond is added away from zero
// first. That keeps 0.7 s at exactly 700000 and lets negative offsets round the same way.
Time at(double seconds) { return Time{kStart.microseconds + int64_t(seconds * 1e6 + (seconds < 0 ? -0.5 : 0.5))}; }

// The default query is a ball off the bat that the plane stores; a test changes what it needs and
// then calls run. The inputs point at ball and entity inside the same object, so a Query is built
// in place and not copied.
struct Query {
    std::unique_ptr<CReflexPlaneJobData> planes = std::make_unique<CReflexPlaneJobData>();
    std::unique_ptr<CReflexQueryResult> out = std::make_unique<CReflexQueryResult>();
    // The ball starts at z = 10 and comes 0.125 closer with each sample, 0.01 s apart. Sample 75
    // is at 0.625 and sample 76 at 0.5, with the plane's 0.5625 midway between them.
    Ring ring = straightRing(kStart, vec3(0.2f, 1.0f, 10.0f), vec3(0.0f, 0.0f, -reflextest::kStep));
    CBallInfo ball;
    CBallEntity entity{};
    reflexQueryInputs in{};
    CReflexPlane* plane;

    Query()
    {
        plane = &addPlane(planes.get(), "P", vec3(0.0f, 0.25f, 0.5625f));
        ball.disposalType = kHitBat;
        ball.newestDisposalType = kHitBat;
        ball.newestDisposalTime.value = kStart;
        ball.newestDisposalTime.present = 1;
        // The id recorded here is the one the result is expected to carry as its disposalId.
        entity.record(reflextest::kHitDisposal, kStart, 4, nullptr);
        in.ball = &ball;
        in.ballEntity = &entity;
        in.now = kStart;
        in.facing = vec2(0.0f, 1.0f);
    }
    // The trajectory is bound here and not in the constructor because tests replace ring after
    // construction. The result is null when plane P has no stored hit; otherwise it points into
    // out and holds until the next run.
    const CReflexPlaneHits* run()
    {
        in.trajectory = ring.get();
        out->reset();
        queryReflexPlanes(in, *planes, out.get());
        return out->findHit(reflextest::nameId("P"));
    }
};

// The ball passes at (0.2, 1.0) and the plane's origin is at height 0.25, which gives the local
// height 0.75. The plane's own priority 3 less the bonus of 10 gives -7, the value the table below
// expects as well.
TEST(ReflexKnowledge, FacingPlusZUsesThePlaneUnturned)
{
    Query q;
    const CReflexPlaneHits* hit = q.run();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->hitTime.microseconds, kCrossing.microseconds);
    EXPECT_FLOAT_EQ(hit->worldHit.z, 0.5625f);
    EXPECT_FLOAT_EQ(hit->planeHit.y, 0.75f);
    EXPECT_FLOAT_EQ(hit->localHit.x, -0.2f) << "the ball on the fielder's left (+x) lies at negative x";
    EXPECT_FLOAT_EQ(hit->localHit.y, 0.75f);
    EXPECT_EQ(hit->priority, 3 - 10) << "a catch on the full off the bat";
    EXPECT_FALSE(hit->latePlaneHit);
    EXPECT_EQ(q.out->disposalId, reflextest::kHitDisposal);
    EXPECT_EQ(q.out->facing.y, 1.0f);
}

// The same flight turned onto the x axis, so the crossing time does not change. The fielder's left
// is now -z, and local x grows against left, so a ball at z = 0.3 has local x +0.3.
TEST(ReflexKnowledge, FacingPlusXTurnsThePlanesForwardOntoPlusX)
{
    Query q;
    q.ring = straightRing(kStart, vec3(10.0f, 1.0f, 0.3f), vec3(-reflextest::kStep, 0.0f, 0.0f));
    q.in.facing = vec2(1.0f, 0.0f);
    const CReflexPlaneHits* hit = q.run();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->hitTime.microseconds, kCrossing.microseconds);
    EXPECT_FLOAT_EQ(hit->worldHit.x, 0.5625f) << "the plane's z axis on +x";
    EXPECT_FLOAT_EQ(hit->localHit.x, 0.3f) << "its x axis on -z: the ball at +z is on the plane's right";
    EXPECT_FLOAT_EQ(hit->localHit.y, 0.75f);
}

// With the facing along +z the ball's z of 0.3 puts it in front. The normals lean towards -x,
// where the ball's x of 0.3 puts it behind. The two cases lie on either side of the 0.1 limit, so
// the stored flag shows which direction was used.
TEST(ReflexKnowledge, TheApproachOfANearVerticalNormalUsesTheFacing)
{
    struct Case {
        const char* label;
        vec3 normal;
        bool stored;
    };
    // A ball falling at (0.3, 0.3): in front along the facing, behind along
    // the normal's ground part; a part shorter than 0.1 is not used.
    const Case cases[] = {{"ground part 0.0998", vec3(-0.0998f, 0.995f, 0.0f), true},
                          {"ground part 0.2", vec3(-0.2f, 0.98f, 0.0f), false}};
    for (const Case& c : cases) {
        Query q;
        q.ring = straightRing(kStart, vec3(0.3f, 3.0f, 0.3f), vec3(0.0f, -reflextest::kStep, 0.0f));
        q.plane->origin = vec3(0.0f, 0.5f, 0.0f);
        q.plane->normal = normalize3(c.normal);
        EXPECT_EQ(q.run() != nullptr, c.stored) << c.label;
    }
}

TEST(ReflexKnowledge, HitsTable)
{
    struct Case {
        const char* label;
        // Changes a fresh Query before it runs, so a case states only how it differs from the
        // default.
        std::function<void(Query&)> set;
        bool stored;
        int32_t priority; // when stored
        bool late;
    };
    const Case cases[] = {
        {"after a bounce, a plane for catches on the full finds nothing",
         [](Query& q) {
             q.in.bounceCount = 1;
             q.plane->disallowIfNotCaughtOnFull = 1;
         },
         false, 0, false},
        {"after a bounce, no hit earns the bonus", [](Query& q) { q.in.bounceCount = 1; }, true, 3, false},
        {"not off the bat, no bonus", [](Query& q) { q.ball.disposalType = 6; }, true, 3, false},
        {"a plane for catches on the full, off the bat", [](Query& q) { q.plane->disallowIfNotCaughtOnFull = 1; },
         true, -7, false},
        {"bowled, on a plane not for bowled balls",
         [](Query& q) {
             q.ball.disposalType = kBowl;
             q.plane->disallowIfBowled = 1;
         },
         false, 0, false},
        {"thrown, on a plane ignoring throws",
         [](Query& q) {
             // Both disposal fields have to change, as the default Query sets both to a hit off
             // the bat.
             q.ball.disposalType = 6;
             q.ball.newestDisposalType = 0;
             q.plane->ignoreIfThrown = 1;
         },
         false, 0, false},
        {"a plane not yet active after the hit", [](Query& q) { q.plane->minTimeToActivate = 0.1f; }, false, 0, false},
        {"the keeper's plane is active at once",
         [](Query& q) {
             // The keeper skips the 0.1 s activation time that stops the fielder in the case
             // above. His earliest event at 0.3 s is over before the crossing at 0.755 s.
             q.plane->minTimeToActivate = 0.1f;
             q.in.keeper = true;
             q.plane->earliestEventTime = 0.3f;
         },
         true, -7, false},
        {"the keeper waits for the earliest event after the hit",
         [](Query& q) {
             // The earliest event now falls on the crossing itself, which is not enough for the
             // keeper. Another fielder would have such a hit stored, as the late case below shows.
             q.plane->minTimeToActivate = 0.1f;
             q.in.keeper = true;
             q.plane->earliestEventTime = 0.755f;
         },
         false, 0, false},
        {"0.5 s after the earliest event is stored",
         [](Query& q) {
             // now is put before the hit at kStart, so the hit time is taken out of the query. The
             // earliest event is 15 frames of 1/30 s, or 0.5 s, after now: -0.245 + 0.5 = 0.255,
             // exactly 0.5 s before the crossing at 0.755.
             q.ball.newestDisposalTime.present = 0;
             q.plane->earliestEventTime = 15.0f * 0.033333335f;
             q.in.now = at(0.755 - 1.0);
         },
         true, -7, false},
        {"0.51 s after is not",
         [](Query& q) {
             q.ball.newestDisposalTime.present = 0;
             q.plane->earliestEventTime = 15.0f * 0.033333335f;
             // Here the earliest event is at -0.255 + 0.5 = 0.245, so the crossing comes 0.51 s
             // after it and falls outside the window.
             q.in.now = at(0.755 - 1.01);
         },
         false, 0, false},
        {"a crossing before the earliest event is late", [](Query& q) { q.plane->earliestEventTime = 0.8f; }, true, -7,
         true},
        {"a hit on the rim is not stored",
         [](Query& q) {
             // With x = 0 the hit lies straight above the origin at 1.0 - 0.25 = 0.75, equal to
             // the radius. The default x of 0.2 would give about 0.776 and test nothing at the
             // edge.
             q.ring = straightRing(kStart, vec3(0.0f, 1.0f, 10.0f), vec3(0.0f, 0.0f, -reflextest::kStep));
             q.plane->radius = 0.75f;
         },
         false, 0, false},
        {"just inside the rim is",
         [](Query& q) {
             q.ring = straightRing(kStart, vec3(0.0f, 1.0f, 10.0f), vec3(0.0f, 0.0f, -reflextest::kStep));
             q.plane->radius = 0.7500001f;
         },
         true, -7, false},
        {"a ball moving away from the plane's front",
         [](Query& q) { q.ring = straightRing(kStart, vec3(0.2f, 1.0f, 1.0f), vec3(0.0f, 0.0f, reflextest::kStep)); },
         false, 0, false},
        {"a ball behind the plane",
         [](Query& q) {
             q.ring = straightRing(kStart, vec3(0.2f, 1.0f, 0.0f), vec3(0.0f, 0.0f, -reflextest::kStep));
         },
         false, 0, false},
        {"a bowled ball hit later starts its window at the hit",
         [](Query& q) {
             // The window opens at 0.76 s, just after the crossing at 0.755 s, so the crossing is
             // missed.
             q.ball.disposalType = kBowl;
             q.ball.newestDisposalTime.value = at(0.76);
             q.in.keeper = true;
         },
         false, 0, false},
        {"a bowled ball hit before the crossing",
         [](Query& q) {
             // The window opens at 0.7 s and takes in the crossing. The delivery still counts as
             // bowled, so the priority stays 3 without the bonus.
             q.ball.disposalType = kBowl;
             q.ball.newestDisposalTime.value = at(0.7);
             q.in.keeper = true;
         },
         true, 3, false},
        {"a ball off the bat hit later is still searched from now",
         [](Query& q) {
             // The same late hit time as in the bowled case, but for a ball off the bat the window
             // starts at now, so the crossing at 0.755 s is found.
             q.ball.newestDisposalTime.value = at(0.76);
             q.in.keeper = true;
         },
         true, -7, false},
    };
    for (const Case& c : cases) {
        // A new Query for each case, so no setting leaks into the next one.
        Query q;
        c.set(q);
        const CReflexPlaneHits* hit = q.run();
        // ASSERT, because the checks below read through the pointer when a hit is expected.
        ASSERT_EQ(hit != nullptr, c.stored) << c.label;
        if (!hit)
            continue;
        EXPECT_EQ(hit->priority, c.priority) << c.label;
        EXPECT_EQ(hit->latePlaneHit != 0, c.late) << c.label;
    }
}

// Bits 1, 2 and 4 mark a dive and bits 8, 16 and 32 do not. A hit is stored in every case, so
// required inputs label a plane here and do not filter it out.
TEST(ReflexKnowledge, DiveInputsMarkADivePlane)
{
    struct Case {
        uint8_t inputs;
        bool dive;
    };
    const Case cases[] = {{1, true}, {2, true}, {4, true}, {8, false}, {16 | 32, false}, {0, false}};
    for (const Case& c : cases) {
        Query q;
        q.plane->requiredInputs = c.inputs;
        const CReflexPlaneHits* hit = q.run();
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->isDivePlane != 0, c.dive) << int(c.inputs);
    }
}

} // namespace
