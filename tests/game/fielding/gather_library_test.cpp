// The gather library: the per-scale unit job data, the service's units,
// scales and footprints, its limits and a second build.
#include "engine/core/jobs/paJobManager.h"
#include "game/players/field/CBoundaryConfig.h"
#include "tests/game/fielding/gather_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using gathertest::nameId;

// Gives each test its own job manager and an empty service. The order of the members matters: the
// manager is built from configs and the service keeps to that manager, so the service is also
// destroyed first.
struct GatherLibrary : ::testing::Test {
    const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
    CJobManager manager{configs, 512, 256};
    CGatherService service{&manager};

    void fill() { gathertest::fillLibrary(&service, gathertest::fixtureAnimations()); }
    // Runs one whole build: begin, update until it returns true, end. The sampler holds no
    // positions and no joints are named, so tests that use this look at the job data and not at
    // footprints. The list's array lives until the call returns, which covers the pointer given to
    // begin.
    void build(std::initializer_list<float> scales)
    {
        service.beginCreateAnimUnitData(scales.begin(), int32_t(scales.size()), 7, nullptr, nullptr, 0);
        gathertest::SyntheticSampler none;
        // Each update handles one animation and returns false while more are left, so the loop is
        // what drives the build to its end.
        while (!service.updateCreateAnimUnitData(none)) {
        }
        service.endCreateAnimUnitData();
    }
};

TEST_F(GatherLibrary, TwoScalesScaleInterceptPositionsAndHeights)
{
    fill();
    build({1.0f, 1.25f});
    const CGatherUnitJobData* a = service.getAnimUnitData(1.0f);
    const CGatherUnitJobData* b = service.getAnimUnitData(1.25f);
    ASSERT_TRUE(a && b);
    // Each scale gets a full record of its own, holding the 13 animations of the library in the
    // same order, which is why the loop can compare them index by index.
    ASSERT_EQ(a->attemptCount, 13);
    ASSERT_EQ(b->attemptCount, 13);
    for (int32_t i = 0; i < a->attemptCount; ++i) {
        EXPECT_FLOAT_EQ(b->attempts[i].interceptPosition.y, 1.25f * a->attempts[i].interceptPosition.y);
        EXPECT_FLOAT_EQ(b->attempts[i].interceptPosition.z, 1.25f * a->attempts[i].interceptPosition.z);
    }
    const CGatherUnitEntry* dive = b->findUnit(nameId("Dive"));
    ASSERT_TRUE(dive);
    const CGatherAngleGroup* g = dive->angleGroups.find(45);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->animNameCount, 2);
    // The group at 45 degrees has heights 0.11 and 0.31, with 0.21 halfway. At scale 1.25 they
    // become 0.1375, 0.3875 and 0.2625.
    EXPECT_FLOAT_EQ(g->minHeight, 1.25f * 0.11f);
    EXPECT_FLOAT_EQ(g->maxHeight, 1.25f * 0.31f);
    EXPECT_FLOAT_EQ(g->midHeight, 1.25f * 0.21f);
    const CGatherAngleGroup* single = dive->angleGroups.find(90);
    ASSERT_TRUE(single);
    // With one animation both ends of the range are the same value, so an exact comparison holds.
    // The widening of the band is left to the layout of the windows.
    EXPECT_EQ(single->minHeight, single->maxHeight); // one animation
    EXPECT_EQ(b->scale, 1.25f);
}

TEST_F(GatherLibrary, AnglesTruncateTowardZeroAndZeroFormsNoGroup)
{
    struct Case {
        float angle;
        int32_t group; // 0: none
    };
    // The fraction is dropped toward zero: 1.9 gives 1 and -1.9 gives -1, while 0.7 and -0.9 both
    // give 0, the key that forms no group.
    const Case cases[] = {{0.7f, 0}, {-0.9f, 0}, {1.9f, 1}, {-1.9f, -1}};
    service.createAnimationUnit(nameId("U"));
    for (const Case& c : cases) {
        CGatherAnimationJobData* d = service.getAnimation(service.createAnimation());
        d->animUName = nameId("U");
        d->rotationAngle = c.angle;
        // Picks a different name for each of the four angles: a07, m09, a19 and m19.
        d->animName = nameId(c.angle > 0 ? (c.angle > 1 ? "a19" : "a07") : (c.angle < -1 ? "m19" : "m09"));
    }
    build({1.0f});
    const CGatherUnitEntry* u = service.getAnimUnitData(1.0f)->findUnit(nameId("U"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->angleGroups.getCount(), 2);
    // The two animations without a group still count as attempts, so attemptCount can be larger
    // than the sum over the groups.
    EXPECT_EQ(service.getAnimUnitData(1.0f)->attemptCount, 4);
    for (const Case& c : cases)
        if (c.group != 0) {
            const CGatherAngleGroup* g = u->angleGroups.find(c.group);
            ASSERT_TRUE(g) << c.angle;
            EXPECT_EQ(g->animNameCount, 1);
        }
}

TEST_F(GatherLibrary, UnitIndexCountsWithinUnitAndAnimationIdAcrossAll)
{
    fill();
    build({1.0f});
    const CGatherUnitJobData* d = service.getAnimUnitData(1.0f);
    // Units of 3, 4, 3 and 3 animations: the index starts again at 0 with each unit, while
    // animationId runs on from 0 to 12.
    const int expectedUnitIndex[13] = {0, 1, 2, 0, 1, 2, 3, 0, 1, 2, 0, 1, 2};
    for (int32_t i = 0; i < d->attemptCount; ++i) {
        EXPECT_EQ(d->attempts[i].animationId, i);
        EXPECT_EQ(d->attempts[i].unitIndex, expectedUnitIndex[i]) << i;
    }
    const CGatherUnitEntry* dive = d->findUnit(nameId("Dive"));
    // The first unit takes attempts 0 to 2, so this one owns the range 3 to 6. A range like this
    // can describe a unit only because its animations stand next to each other.
    EXPECT_EQ(dive->firstAttempt, 3);
    EXPECT_EQ(dive->attemptCount, 4);
}

TEST_F(GatherLibrary, ExistingUnitNameResetsTheSameSlot)
{
    CGatherAnimationUnitJobData* first = service.createAnimationUnit(nameId("U"));
    first->minBallSpeed = 3.0f;
    first->priorities[2] = 4;
    // Asking for a name that exists gives back the same slot with its settings cleared. Code must
    // therefore set the fields after the last create call for that name, and an older pointer sees
    // the cleared values.
    CGatherAnimationUnitJobData* again = service.createAnimationUnit(nameId("U"));
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->minBallSpeed, 0.0f);
    EXPECT_EQ(again->priorities[2], 0);
}

TEST_F(GatherLibrary, ScalesSharingAKeyShareOneRecord)
{
    fill();
    // The two scales differ by 0.000009, which is too little to get separate keys. The second one
    // finds the record of the first and does not change its scale.
    build({1.00001f, 1.000019f});
    EXPECT_EQ(service.getAnimUnitData(1.00001f), service.getAnimUnitData(1.000019f));
    EXPECT_EQ(service.getAnimUnitData(1.00001f)->scale, 1.00001f); // the first scale made it
    // A scale that was not built gives null and not the nearest record, so callers have to check
    // the pointer.
    EXPECT_EQ(service.getAnimUnitData(2.0f), nullptr);
}

TEST_F(GatherLibrary, FootprintsFromGroundedJointsOnly)
{
    service.createAnimationUnit(nameId("U"));
    const char* names[3] = {"high", "one", "ring"};
    for (const char* n : names) {
        CGatherAnimationJobData* d = service.getAnimation(service.createAnimation());
        d->animUName = nameId("U");
        d->animName = nameId(n);
        d->eventFrame = 2;
        d->endFrame = 4;
    }
    gathertest::SyntheticSampler sampler;
    // The lowest joint is at 0.15 m and does not count as grounded, while the 0.1 m joint of the
    // next animation does. The limit lies between the two.
    sampler.positions[nameId("high")] = {vec3(0.0f, 0.15f, 0.0f), vec3(1.0f, 0.9f, 0.0f)};
    sampler.positions[nameId("one")] = {vec3(0.5f, 0.1f, -0.25f), vec3(3.0f, 1.0f, 0.0f)};
    // A square about (1, 1): probes at 0, 90, 180 and 270 degrees meet its corners' nearest.
    sampler.positions[nameId("ring")] = {vec3(2.0f, 0.0f, 1.0f), vec3(1.0f, 0.0f, 2.0f), vec3(0.0f, 0.0f, 1.0f),
                                         vec3(1.0f, 0.0f, 0.0f)};
    const float scale = 1.0f;
    service.beginCreateAnimUnitData(&scale, 1, 0, nullptr, nullptr, 0);
    EXPECT_FALSE(service.updateCreateAnimUnitData(sampler));
    EXPECT_FALSE(service.updateCreateAnimUnitData(sampler));
    // Three animations take three updates, and the third already returns true because nothing is
    // left after it.
    EXPECT_TRUE(service.updateCreateAnimUnitData(sampler));
    EXPECT_TRUE(service.updateCreateAnimUnitData(sampler)); // none left: samples nothing
    EXPECT_EQ(sampler.calls, 3);
    service.endCreateAnimUnitData();

    // An animation that was sampled without a grounded joint still has a footprint record, with a
    // count of 0.
    EXPECT_EQ(service.getFootprint(nameId("high"))->count, 0);
    const CGatherGroundedFootprint* one = service.getFootprint(nameId("one"));
    // A footprint has 36 points, one for each 10 degrees. A single grounded joint is the answer to
    // each probe, so it fills them all; the joint at 1 m adds nothing. The y of a point holds the
    // joint's z.
    ASSERT_EQ(one->count, 36);
    for (int32_t i = 0; i < 36; ++i) {
        EXPECT_EQ(one->points[i].x, 0.5f);
        EXPECT_EQ(one->points[i].y, -0.25f);
    }
    const CGatherGroundedFootprint* ring = service.getFootprint(nameId("ring"));
    ASSERT_EQ(ring->count, 36);
    // Index times 10 is the angle of the probe, so 9, 18 and 27 are the other three quarter turns.
    EXPECT_EQ(ring->points[0].x, 2.0f);  // probe along +x
    EXPECT_EQ(ring->points[9].y, 2.0f);  // 90 degrees: towards +z
    EXPECT_EQ(ring->points[18].x, 0.0f); // 180
    EXPECT_EQ(ring->points[27].y, 0.0f); // 270

    CBoundaryConfig ground{};
    ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 2.2f, 2.2f);
    const uint32_t high = nameId("high");
    const uint32_t ringName = nameId("ring");
    const uint32_t unknown = nameId("never sampled");
    // (5, 5) is about 7.1 m out, well past the 2.2 m line, yet the answer is false: with no
    // footprint points there is nothing to test, and the position alone is not checked. A name
    // that was not sampled behaves the same.
    EXPECT_FALSE(service.willGatherOutOfBounds(vec2(5.0f, 5.0f), vec2(0.0f, 1.0f), &high, 1, ground));
    EXPECT_FALSE(service.willGatherOutOfBounds(vec2(5.0f, 5.0f), vec2(0.0f, 1.0f), &unknown, 1, ground));
    // The ring reaches 2.24 m from the origin unturned; from (-1, -1) every point is 1 m away.
    EXPECT_TRUE(service.willGatherOutOfBounds(vec2(0.0f, 0.0f), vec2(0.0f, 1.0f), &ringName, 1, ground));
    EXPECT_FALSE(service.willGatherOutOfBounds(vec2(-1.0f, -1.0f), vec2(0.0f, 1.0f), &ringName, 1, ground));
    // Turned by -90 degrees, (2, 1) becomes (1, -2): from (-1, 1) it lies at (0, -1).
    EXPECT_FALSE(service.willGatherOutOfBounds(vec2(-1.0f, 1.0f), vec2(1.0f, 0.0f), &ringName, 1, ground));
    // Same place without the turn: the point (1, 2) lands on (0, 3), outside the 2.2 m line. Only
    // the facing differs from the check before.
    EXPECT_TRUE(service.willGatherOutOfBounds(vec2(-1.0f, 1.0f), vec2(0.0f, 1.0f), &ringName, 1, ground));
}

// 2048 grounded points at the origin, then a far one.
class OverfullSampler : public CJointSampler {
public:
    // Ignores the animation, frames and joints it is asked for and reports the same points each
    // time through the visitor.
    void sampleJoints(CJobManager*, uint32_t, int32_t, int32_t, const uint32_t*, int32_t, paJointVisitor visit,
                      void* context) const override
    {
        // Fills the store exactly to its limit, so the far point that follows is the first one too
        // many.
        for (int i = 0; i < CGatherService::kMaxGroundedPoints; ++i)
            visit(context, vec3(0.0f, 0.0f, 0.0f));
        visit(context, vec3(5.0f, 0.0f, 0.0f));
    }
};

TEST_F(GatherLibrary, MoreThan2048GroundedPointsKeepTheFirst)
{
    service.createAnimationUnit(nameId("U"));
    CGatherAnimationJobData* d = service.getAnimation(service.createAnimation());
    d->animUName = nameId("U");
    d->animName = nameId("many");
    const float scale = 1.0f;
    service.beginCreateAnimUnitData(&scale, 1, 0, nullptr, nullptr, 0);
    EXPECT_TRUE(service.updateCreateAnimUnitData(OverfullSampler()));
    service.endCreateAnimUnitData();
    const CGatherGroundedFootprint* f = service.getFootprint(nameId("many"));
    ASSERT_EQ(f->count, 36);
    // If the point at x = 5 had been kept, the probe along +x would have chosen it and point 0
    // would read 5.
    for (int32_t i = 0; i < f->count; ++i)
        EXPECT_EQ(f->points[i].x, 0.0f) << i;
}

TEST_F(GatherLibrary, LimitsAreRefusedBeforeAnyJobStarts)
{
    // Each make function fills an empty service so that it breaks one limit, and expected is a
    // piece of the message that the refusal has to contain.
    struct Case {
        const char* what;
        void (*make)(CGatherService*);
        const char* expected;
    };
    const Case cases[] = {
        {"an animation of no unit",
         [](CGatherService* s) {
             // The unit name is left unset, and the message names the animation so that the faulty
             // entry can be found.
             s->getAnimation(s->createAnimation())->animName = nameId("orphan");
         },
         "orphan"},
        {"a unit's animations apart",
         [](CGatherService* s) {
             s->createAnimationUnit(nameId("A"));
             s->createAnimationUnit(nameId("B"));
             // The third animation goes back to A after B has begun, which would split A's
             // attempts into two ranges.
             const char* order[3] = {"A", "B", "A"};
             for (const char* u : order)
                 s->getAnimation(s->createAnimation())->animUName = nameId(u);
         },
         "does not follow"},
        {"71 animations",
         [](CGatherService* s) {
             s->createAnimationUnit(nameId("A"));
             for (int i = 0; i < 71; ++i)
                 s->getAnimation(s->createAnimation())->animUName = nameId("A");
         },
         "at most 70"},
        {"11 angles in a unit",
         [](CGatherService* s) {
             s->createAnimationUnit(nameId("A"));
             // Starts at 1 because an angle of 0 forms no group; 1 to 11 gives eleven separate
             // groups, one over the limit.
             for (int i = 1; i <= 11; ++i) {
                 CGatherAnimationJobData* d = s->getAnimation(s->createAnimation());
                 d->animUName = nameId("A");
                 d->rotationAngle = float(i);
             }
         },
         "more than 10 angles"},
        {"4 animations at one angle",
         [](CGatherService* s) {
             s->createAnimationUnit(nameId("A"));
             for (int i = 0; i < 4; ++i) {
                 CGatherAnimationJobData* d = s->getAnimation(s->createAnimation());
                 d->animUName = nameId("A");
                 // 12.5 is cut to 12, which is the number the message reports.
                 d->rotationAngle = 12.5f;
             }
         },
         "more than 3 animations at 12 degrees"},
    };
    for (const Case& c : cases) {
        // A new service for each case, so one case's broken library can't cause the refusal in the
        // next. They share the fixture's manager.
        CGatherService s(&manager);
        c.make(&s);
        char message[200] = "";
        const float scale = 1.0f;
        EXPECT_FALSE(s.checkBegin(&scale, 1, message, int32_t(sizeof(message)))) << c.what;
        EXPECT_NE(strstr(message, c.expected), nullptr) << c.what << ": " << message;
    }
    float scales[35];
    // Steps of 0.01, from 1.00 to 1.34, keep the scales far enough apart that none share a key.
    // The same array then serves for both sides of the limit, with 34 accepted and 35 refused.
    for (int i = 0; i < 35; ++i)
        scales[i] = 1.0f + 0.01f * float(i);
    char message[200] = "";
    EXPECT_TRUE(service.checkBegin(scales, 34, message, int32_t(sizeof(message)))) << message;
    EXPECT_FALSE(service.checkBegin(scales, 35, message, int32_t(sizeof(message))));
    EXPECT_NE(strstr(message, "more than 34"), nullptr) << message;
    for (int u = 0; u < 11; ++u)
        EXPECT_TRUE(service.hasUnitRoom(nameId(("unit" + std::to_string(u)).c_str())) &&
                    service.createAnimationUnit(nameId(("unit" + std::to_string(u)).c_str())));
    // The eleven slots are taken, but a known name still has room because it reuses its own slot.
    // Only a new name is turned away, so hasUnitRoom should be asked before a unit is created.
    EXPECT_TRUE(service.hasUnitRoom(nameId("unit3")));
    EXPECT_FALSE(service.hasUnitRoom(nameId("unit11")));
}

TEST_F(GatherLibrary, ASecondBuildRebuildsEveryScale)
{
    fill();
    build({1.0f});
    const CGatherUnitJobData* d = service.getAnimUnitData(1.0f);
    // The count is copied out now because the second build fills the record for scale 1.0 again.
    const int32_t firstCount = d->attemptCount;
    EXPECT_FALSE(service.isBuilding());
    CGatherAnimationJobData* extra = service.getAnimation(service.createAnimation());
    // A unit's animations must stand together, so one added at the end has to belong to the unit
    // that the library ends with.
    extra->animUName = nameId("Block");
    extra->animName = nameId("Block_extra");
    build({1.0f, 1.1f});
    // A held scale's record is rebuilt from no attempts, not appended to.
    EXPECT_EQ(service.getAnimUnitData(1.1f)->attemptCount, firstCount + 1);
    EXPECT_EQ(service.getAnimUnitData(1.0f)->attemptCount, firstCount + 1);
}

} // namespace
