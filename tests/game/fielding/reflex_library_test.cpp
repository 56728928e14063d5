// The reflex library: the plane fit (the triples it draws, the normal, the
// push, the disc, the plane coordinates), the service's scales and limits,
// and the triangulations built from the fitted planes.
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/random/paRandom.h"
#include "tests/game/fielding/reflex_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

namespace {

using reflextest::addAnimation;
using reflextest::nameId;

// Three points give 3 * 4 = 12, but only 6 triples exist, so 6 are drawn. Four give 20 of 24, nine
// give 90, and ten would give 110 and are capped at 100. Fewer than three points give none.
TEST(ReflexPlaneFit, TriplesAreDistinctAndBoundedByThoseThatExist)
{
    struct Case {
        int32_t n;
        int32_t drawn;
    };
    // n (n + 1), capped at 100 and at the n (n - 1) (n - 2) triples there are.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 6}, {4, 20}, {5, 30}, {9, 90}, {10, 100}, {12, 100}};
    for (const Case& c : cases) {
        Random random(77);
        CReflexTriple triples[kReflexMaxTriples];
        ASSERT_EQ(drawReflexTriples(&random, c.n, triples), c.drawn) << "n = " << c.n;
        // The order within a triple counts: (0, 1, 2) and (2, 1, 0) are two entries. For n = 3 the
        // set can reach 6 only if all orders of the same three points were drawn.
        std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
        for (int32_t i = 0; i < c.drawn; ++i) {
            const CReflexTriple& t = triples[i];
            EXPECT_TRUE(t.a != t.b && t.a != t.d && t.b != t.d) << "n = " << c.n;
            EXPECT_TRUE(t.a >= 0 && t.a < c.n && t.b >= 0 && t.b < c.n && t.d >= 0 && t.d < c.n);
            seen.insert({t.a, t.b, t.d});
        }
        EXPECT_EQ(int32_t(seen.size()), c.drawn) << "each triple at most once, n = " << c.n;
    }
}

// manager is built from configs and service from manager, so the members must keep this order. It
// also means that the service is destroyed before the manager it points to.
struct ReflexLibrary : ::testing::Test {
    const CJobQueueConfig configs[2] = {{1, 0}, {2, 1}};
    CJobManager manager{configs, 256, 128};
    CReflexService service{&manager};

    // Creates the plane, or resets one of the same name, and sets a disc that suits tests which do
    // not look at the radius.
    CReflexAnimationPlaneJobData* plane(const char* name, float minRadius = 0.2f)
    {
        CReflexAnimationPlaneJobData* s = service.createReflexPlane(nameId(name));
        s->discSizeMinRadius = minRadius;
        s->discSizeRatio = 1.0f;
        s->discSizeBuffer = 0.1f;
        return s;
    }
    // Call it only after a successful build that covered this scale: the set of planes is read
    // without a null check. The reference is into the service's record, so a later build changes
    // what it shows.
    const CReflexPlane& fitted(const char* name, float scale = 1.0f)
    {
        const CReflexPlane* p = service.getReflexPlane(scale)->findPlane(nameId(name));
        EXPECT_TRUE(p);
        return *p;
    }
    // An empty list adds no scale and refits those already made, which the tests use to build a
    // second time.
    bool build(std::initializer_list<float> scales, int32_t seed = 5)
    {
        return service.createPlaneData(scales.begin(), int32_t(scales.size()), seed);
    }
};

// Points on one line span no area, so no triple yields a normal and the facing has to serve. It is
// given with length 2 to show that it is normalised. The x values 0 to 0.8 have the mean 0.4.
TEST_F(ReflexLibrary, CollinearAttemptsKeepTheFacingAsTheNormal)
{
    plane("Line");
    for (int32_t i = 0; i < 5; ++i)
        addAnimation(&service, "Line", "line", vec3(0.2f * float(i), 1.0f, 0.5f));
    service.getReflexAnimation(0)->originFacing = vec3(0.0f, 0.0f, 2.0f); // the first one's facing, normalised
    ASSERT_TRUE(build({1.0f}));
    const CReflexPlane& p = fitted("Line");
    EXPECT_FLOAT_EQ(p.normal.x, 0.0f);
    EXPECT_FLOAT_EQ(p.normal.y, 0.0f);
    EXPECT_FLOAT_EQ(p.normal.z, 1.0f);
    EXPECT_FLOAT_EQ(p.origin.x, 0.4f) << "the mean: all lie on the plane, nothing to push";
    EXPECT_FLOAT_EQ(p.origin.z, 0.5f);
}

// The fitted plane is moved along its normal until the farthest attempt lies on it. The loop
// checks both sides of that: no attempt is ahead of the plane, and the largest distance is zero,
// so the push does not go too far either.
TEST_F(ReflexLibrary, ThePushLeavesNoAttemptInFront)
{
    plane("Dive");
    // A bowl: the middle joint stands out in front of a plane through the others.
    const vec3 joints[] = {{-1.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, {-1.0f, 1.5f, 0.0f}, {1.0f, 1.5f, 0.0f},
                           {0.0f, 1.0f, 0.4f}};
    for (const vec3& j : joints)
        addAnimation(&service, "Dive", "dive", j);
    ASSERT_TRUE(build({1.0f}));
    const CReflexPlane& p = fitted("Dive");
    ASSERT_EQ(p.attemptCount, 5);
    // Starts below any distance expected here, so a plane pushed too far leaves front negative and
    // fails the check after the loop.
    float front = -1.0f;
    for (int32_t k = 0; k < 5; ++k) {
        const float ahead = dot3(p.attempts[k].interceptPosition - p.origin, p.normal);
        EXPECT_LE(ahead, 1e-6f) << "attempt " << k;
        front = ahead > front ? ahead : front;
    }
    EXPECT_NEAR(front, 0.0f, 1e-6f) << "the farthest one lies on the plane";
    EXPECT_NEAR(length3(p.normal), 1.0f, 1e-6f);
    EXPECT_NEAR(dot3(p.normal, p.left), 0.0f, 1e-6f);
    EXPECT_NEAR(dot3(p.normal, p.up), 0.0f, 1e-6f);
    EXPECT_GT(p.normal.z, 0.9f) << "the plane faces +z";
    // Plane coordinates: x to the plane's right (against left), y up.
    for (int32_t k = 0; k < 5; ++k) {
        // localSpacePosition is rebuilt from planePosition, the attempt's point on the plane,
        // measured from the origin along the plane's own axes.
        const vec3 r = p.attempts[k].planePosition - p.origin;
        EXPECT_NEAR(p.attempts[k].localSpacePosition.x, -dot3(r, p.left), 1e-6f);
        EXPECT_NEAR(p.attempts[k].localSpacePosition.y, dot3(r, p.up), 1e-6f);
    }
    // Facing +z, +x is the fielder's left: the plane's x grows the other way.
    EXPECT_LT(p.attempts[1].localSpacePosition.x, p.attempts[0].localSpacePosition.x);
    EXPECT_GT(p.attempts[2].localSpacePosition.y, p.attempts[0].localSpacePosition.y);
}

// The three sizes are the minimum radius, spread times ratio, and spread plus buffer. With spread
// 1 the last case compares 0.2, 1.0 and 1.75 and takes 1.75; each row lets a different one win.
TEST_F(ReflexLibrary, TheDiscTakesTheLargestOfItsThreeSizes)
{
    struct Case {
        float minRadius, ratio, buffer;
        float radius; // the spread is 1 (joints 1 m from their mean)
    };
    const Case cases[] = {{3.0f, 1.0f, 0.1f, 3.0f}, {0.2f, 2.5f, 0.1f, 2.5f}, {0.2f, 1.0f, 0.75f, 1.75f}};
    for (const Case& c : cases) {
        // The name is the same in each round, so the plane is reset in place and keeps its
        // animations. That is why the two joints are added only in the first round.
        CReflexAnimationPlaneJobData* s = plane("Disc");
        s->discSizeMinRadius = c.minRadius;
        s->discSizeRatio = c.ratio;
        s->discSizeBuffer = c.buffer;
        if (service.getAnimationCount() == 0) {
            addAnimation(&service, "Disc", "l", vec3(-1.0f, 1.0f, 0.0f));
            addAnimation(&service, "Disc", "r", vec3(1.0f, 1.0f, 0.0f));
        }
        ASSERT_TRUE(build({1.0f}));
        EXPECT_FLOAT_EQ(fitted("Disc").radius, c.radius);
    }
}

// A single attempt gives no triple, so the facing set below becomes the normal. It points straight
// up and has no ground direction to take left from, hence the fixed axis.
TEST_F(ReflexLibrary, AVerticalNormalTakesTheWorldXAxisAsLeft)
{
    plane("Low");
    addAnimation(&service, "Low", "low", vec3(0.0f, 0.1f, 1.0f));
    service.getReflexAnimation(0)->originFacing = vec3(0.0f, 1.0f, 0.0f);
    ASSERT_TRUE(build({1.0f}));
    const CReflexPlane& p = fitted("Low");
    EXPECT_EQ(p.left.x, 1.0f);
    EXPECT_EQ(p.left.y, 0.0f);
    EXPECT_EQ(p.left.z, 0.0f);
    EXPECT_FLOAT_EQ(p.up.z, -1.0f) << "normal x left";
}

// The animations of the two planes are added in turn, so an attempt's place in its plane differs
// from its index in the service: two-b is attempt 1 of its plane but animation 2. The earliest
// event is the smaller of the frames 12 and 7, in units of 1/30 s.
TEST_F(ReflexLibrary, SmallPlanesFinishAndScalesKeepTheirRecords)
{
    plane("Two");
    plane("Three");
    addAnimation(&service, "Two", "two-a", vec3(-0.5f, 1.0f, 0.2f), 12);
    addAnimation(&service, "Three", "three-a", vec3(-0.5f, 1.0f, 0.2f));
    addAnimation(&service, "Two", "two-b", vec3(0.5f, 1.0f, 0.2f), 7);
    addAnimation(&service, "Three", "three-b", vec3(0.5f, 1.0f, 0.3f));
    addAnimation(&service, "Three", "three-c", vec3(0.0f, 2.0f, 0.1f));
    ASSERT_TRUE(build({1.0f, 1.2f, 1.00001f})); // the third shares the first's key
    EXPECT_EQ(fitted("Two").attemptCount, 2);
    EXPECT_EQ(fitted("Three").attemptCount, 3);
    EXPECT_FLOAT_EQ(fitted("Two").earliestEventTime, 7.0f * 0.033333335f);
    EXPECT_EQ(fitted("Two").attempts[1].animationId, 2) << "the index in the service's animations";
    EXPECT_FLOAT_EQ(fitted("Three", 1.2f).attempts[2].interceptPosition.y, 2.4f) << "the joint scaled";
    // 1.00001 is too close to 1.0 to get a record of its own, so both scales lead to the same one.
    EXPECT_EQ(service.getReflexPlane(1.00001f), service.getReflexPlane(1.0f));
    EXPECT_EQ(service.getReflexPlane(1.3f), nullptr);
    // The triangulations: point k of a plane is its attempt k.
    const CReflexPlaneNaturalNeighbours* nn = service.getReflexPlaneDelaunay(1.2f);
    ASSERT_TRUE(nn);
    EXPECT_FLOAT_EQ(nn->scale, 1.2f);
    const CDelaunayBlender* three = nn->findBlender(nameId("Three"));
    ASSERT_TRUE(three);
    ASSERT_EQ(three->getPointCount(), 3);
    EXPECT_EQ(three->getTriangleCount(), 1);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(three->getPoint(k).x, fitted("Three", 1.2f).attempts[k].localSpacePosition.x);
    // Two points make no triangle, yet the plane still has a blender that can be found.
    EXPECT_EQ(nn->findBlender(nameId("Two"))->getTriangleCount(), 0);
    // A second build refits in place: what was handed out stays valid.
    const CReflexPlaneJobData* data = service.getReflexPlane(1.0f);
    // Animation 4 is three-c, attempt 2 of its plane. Its height of 3.0 at scale 1.2 gives the 3.6
    // checked below, which shows that the refit took in the change.
    service.getReflexAnimation(4)->jointPosition = vec3(0.0f, 3.0f, 0.1f);
    ASSERT_TRUE(build({}));
    EXPECT_EQ(service.getReflexPlane(1.0f), data);
    EXPECT_EQ(service.getReflexPlaneDelaunay(1.2f), nn);
    EXPECT_FLOAT_EQ(fitted("Three", 1.2f).attempts[2].interceptPosition.y, 3.6f);
}

TEST_F(ReflexLibrary, TheSameLibraryAndSeedFitTheSameBytes)
{
    plane("A");
    plane("B");
    for (int32_t i = 0; i < 6; ++i) {
        const float f = float(i);
        addAnimation(&service, i % 2 ? "A" : "B", "x", vec3(0.3f * f - 0.8f, 0.5f + 0.17f * f * f, 0.1f * f), uint8_t(i + 3));
    }
    ASSERT_TRUE(build({1.0f, 0.9f}, 11));
    // Copied before the second build, which writes into the same record; comparing two pointers
    // would compare the record with itself.
    auto* first = new CReflexPlaneJobData(*service.getReflexPlane(0.9f));
    ASSERT_TRUE(build({}, 11));
    EXPECT_EQ(memcmp(first, service.getReflexPlane(0.9f), sizeof(CReflexPlaneJobData)), 0);
    delete first;
}

// Nine attempts are the most a plane may have. The check reports a breach through message, naming
// the plane, and makes no records itself, so getReflexPlane is still null afterwards.
TEST_F(ReflexLibrary, LimitsAreRefusedBeforeAnyJob)
{
    char message[200];
    const float one = 1.0f;
    plane("Full");
    for (int32_t i = 0; i < 9; ++i)
        addAnimation(&service, "Full", "full", vec3(0.1f * float(i), 1.0f + 0.07f * float(i * i), 0.0f));
    EXPECT_TRUE(service.checkCreatePlaneData(&one, 1, message, int32_t(sizeof(message))));
    addAnimation(&service, "Full", "tenth", vec3(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(service.checkCreatePlaneData(&one, 1, message, int32_t(sizeof(message))));
    EXPECT_NE(strstr(message, "'Full'"), nullptr) << message;
    EXPECT_NE(strstr(message, "9 points"), nullptr) << message;
    EXPECT_EQ(service.getReflexPlane(1.0f), nullptr) << "nothing made";

    float scales[35];
    // Steps of 0.01 are far enough apart for each scale to count separately, so the limit between
    // 34 and 35 is really reached.
    for (int32_t i = 0; i < 35; ++i)
        scales[i] = 1.0f + 0.01f * float(i);
    CReflexService other(&manager);
    EXPECT_TRUE(other.checkCreatePlaneData(scales, 34, message, int32_t(sizeof(message))));
    EXPECT_FALSE(other.checkCreatePlaneData(scales, 35, message, int32_t(sizeof(message))));
    // The plane of this animation was never created. One scale is within the limit, so the missing
    // plane is the reason for the refusal.
    addAnimation(&other, "Nowhere", "lost", vec3(0.0f, 1.0f, 0.0f));
    EXPECT_FALSE(other.checkCreatePlaneData(scales, 1, message, int32_t(sizeof(message))));
    EXPECT_NE(strstr(message, "'Nowhere'"), nullptr) << message;
}

// Callers may hold the pointer from the first call, so creating the name again returns the same
// record with its settings back at their defaults.
TEST_F(ReflexLibrary, CreatingAPlaneAgainResetsItsSettingsInPlace)
{
    CReflexAnimationPlaneJobData* s = plane("Slide", 0.7f);
    s->priority = 4;
    s->requiredInputs = 16;
    s->disallowIfBowled = 1;
    CReflexAnimationPlaneJobData* again = service.createReflexPlane(nameId("Slide"));
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->priority, -1);
    EXPECT_EQ(again->requiredInputs, 0);
    EXPECT_EQ(again->disallowIfBowled, 0);
    EXPECT_EQ(again->discSizeMinRadius, 0.0f);
    // Slide takes one place and the loop asks about the remaining ones. hasPlaneRoom reserves
    // nothing, so the second loop has to create the planes before the limit is met.
    for (int32_t i = 1; i < kReflexMaxPlanes; ++i)
        EXPECT_TRUE(service.hasPlaneRoom(nameId(("p" + std::to_string(i)).c_str()))) << i;
    for (int32_t i = 1; i < kReflexMaxPlanes; ++i)
        service.createReflexPlane(nameId(("p" + std::to_string(i)).c_str()));
    EXPECT_FALSE(service.hasPlaneRoom(nameId("p31")));
    // A name that exists has room even when the service is full, because creating it again takes
    // no new place.
    EXPECT_TRUE(service.hasPlaneRoom(nameId("Slide")));
}

// Three scales need more jobs than this small manager has, and two do not. The refused call must
// leave no record and give back any job it took, which the last call relies on when it uses the
// same service again.
TEST_F(ReflexLibrary, AManagerWithoutFreeJobsChangesNothing)
{
    const CJobQueueConfig small[2] = {{1, 0}, {1, 1}};
    CJobManager tiny(small, 4, 2);
    CReflexService s(&tiny);
    s.createReflexPlane(nameId("P"));
    const float scales[] = {1.0f, 1.1f, 1.2f};
    EXPECT_FALSE(s.createPlaneData(scales, 3, 1));
    EXPECT_EQ(s.getReflexPlane(1.0f), nullptr);
    EXPECT_EQ(tiny.getFreeJobCount(), tiny.getPoolSize());
    EXPECT_TRUE(s.createPlaneData(scales, 2, 1));
}

} // namespace
