// The gather data layout: height bands, windows and the group means.
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/gather/paGatherKnowledgeJobs.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/field/CBoundaryConfig.h"
#include "tests/game/fielding/capability_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A ring comes from CBallTrajectory::create and has to go back through destroy, so the unique_ptr
// carries this deleter in place of a plain delete.
struct RingFree {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};
using GatherRing = std::unique_ptr<CBallTrajectory, RingFree>;

// Heights from a function of seconds, one sample every 10 ms over 2 s.
template <class Height>
GatherRing heightRing(Height height)
{
    // The loop appends 201 samples, at 0 to 2,000,000 microseconds, which fits the 256 asked for
    // here. The publish call comes after the last append so that the sample at 2 s counts too.
    GatherRing ring(CBallTrajectory::create(256));
    ring->reset(0.0f);
    for (int32_t i = 0; i <= 200; ++i)
        ring->appendSample(Time{int64_t(i) * 10000}, vec3(0.0f, height(double(i) * 0.01), 0.0f), quat::identity(),
                           CGuid(7), 0);
    ring->publishPendingSample();
    return ring;
}

// One row of test input: height becomes the y of the joint position in metres, and angle, cut to a
// whole number of degrees, becomes the key of the group the animation falls in.
struct Animation {
    float height;
    float angle;
    const char* name;
};

// Puts the given animations into the single unit "U" and builds the job data from them. The row's
// place in the list matters: it sets inSpeed, and the last name in a group is the one its result
// carries.
std::unique_ptr<CGatherUnitJobData> unitData(const std::vector<Animation>& animations,
                                             const CGatherAnimationUnitJobData& settings = CGatherAnimationUnitJobData(),
                                             uint8_t eventFrame = 9, vec3 facing = vec3(1.0f, 0.0f, 0.0f))
{
    CGatherUnitsMap units;
    bool found = false;
    // The unit has to be in the map before the build, because the animations refer to it by the id
    // of its name.
    units.slotAt(units.insert(paPermanentNames::idOf("U"), &found)).unit = settings;
    std::vector<CGatherAnimationJobData> list(animations.size());
    for (size_t i = 0; i < animations.size(); ++i) {
        list[i].animUName = paPermanentNames::idOf("U");
        list[i].animName = paPermanentNames::idOf(animations[i].name);
        // The joint is 1 m ahead at the row's height, so seen from above the offset is (0, 1)
        // before the facing turns it.
        list[i].jointPosition = vec3(0.0f, animations[i].height, 1.0f);
        list[i].originFacing = facing;
        list[i].rotationAngle = animations[i].angle;
        // Speeds run 2, 3, 4 and so on, so a mean over a group differs from the value of a single
        // member.
        list[i].inSpeed = 2.0f + float(i);
        list[i].eventFrame = eventFrame;
    }
    auto data = std::make_unique<CGatherUnitJobData>();
    // A scale of 1 keeps the heights as the test rows give them, so the expected bands can be
    // worked out by hand.
    data->scale = 1.0f;
    buildGatherUnitJobData(list.data(), int32_t(list.size()), units, data.get());
    return data;
}

TEST(GatherData, HeightBandsPerGroup)
{
    // Rising 1 m/s from -0.5 m: a band [lo, hi] is the window [lo + 0.5, hi + 0.5] s.
    const GatherRing ring = heightRing([](double s) { return float(s - 0.5); });
    struct Case {
        const char* what;
        std::vector<Animation> animations;
        double enter, leave;
    };
    // Heights behind the times: 0.5 alone gives the band 0.45 to 0.55, so 0.95 to 1.05 s. Heights
    // 0.3 and 0.5 give 0.25 to 0.5, so 0.75 to 1.0 s. A height of 0 gives -0.05 to 0.05, whose top
    // is lifted to 0.075, so 0.45 to 0.575 s.
    const Case cases[] = {
        {"one animation widens both ends", {{0.5f, 10.0f, "one"}}, 0.95, 1.05},
        {"several widen the bottom only", {{0.3f, 10.0f, "low"}, {0.5f, 10.0f, "high"}}, 0.75, 1.0},
        {"the band's top is at least 0.075", {{0.0f, 10.0f, "floor"}}, 0.45, 0.575},
    };
    for (const Case& c : cases) {
        const auto data = unitData(c.animations);
        gatherDataInputs in{ring.get(), data.get(), Time{0}, Time{2000000}};
        auto k = std::make_unique<CPlayerGatherKnowledge>();
        layOutGatherKnowledge(in, k.get());
        ASSERT_EQ(k->unitCount, 1) << c.what;
        ASSERT_EQ(k->units[0].resultCount, 1) << c.what;
        const CGatherAttemptResult& r = k->units[0].results[0];
        ASSERT_EQ(r.windowCount, 1) << c.what;
        // windowBase is the absolute time at which the first window opens, and the windows count
        // from it. That is why the first start is exactly 0 and its end equals the window's
        // length.
        EXPECT_NEAR(double(r.windowBase.microseconds), c.enter * 1e6, 200.0) << c.what;
        EXPECT_EQ(r.timeWindows[0].start, 0) << c.what;
        EXPECT_NEAR(double(r.timeWindows[0].end), (c.leave - c.enter) * 1e6, 200.0) << c.what;
        // Laying out fills in windows and means but leaves the result invalid; in this file
        // interceptGathers is what turns it valid.
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.groupKey, 10);
        EXPECT_EQ(r.resultName, paPermanentNames::idOf(c.animations.back().name));
    }
}

TEST(GatherData, GroupMeansAndTheOffsetTurnedByTheFacing)
{
    // The ball stays at height 0, under this group's band, which starts near 0.15 m. The means are
    // expected all the same, since they come from the animations and not from the flight.
    const GatherRing ring = heightRing([](double) { return 0.0f; });
    const auto data = unitData({{0.2f, 20.0f, "a"}, {0.6f, 20.0f, "b"}});
    gatherDataInputs in{ring.get(), data.get(), Time{0}, Time{2000000}};
    auto k = std::make_unique<CPlayerGatherKnowledge>();
    layOutGatherKnowledge(in, k.get());
    const CGatherAttemptResult& r = k->units[0].results[0];
    EXPECT_EQ(r.animationCount, 2);
    // The two animations get speeds 2 and 3, so the mean is 2.5.
    EXPECT_FLOAT_EQ(r.inSpeed, 2.5f);
    // Facing +x has heading -90 degrees: the offset (0, 1) turns to (1, 0).
    EXPECT_NEAR(r.gatherOffset.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.gatherOffset.y, 0.0f, 1e-6f);
}

TEST(GatherData, NoSpanGivesNoWindowsAndManyWindowsKeepSix)
{
    // A saw between 0 and 1 m every 0.2 s crosses a 0.5 m band ten times.
    const GatherRing saw = heightRing([](double s) {
        // p is the fraction of the current 0.2 s period. At 0.25 s, 1.25 - 1 gives p = 0.25 on the
        // rising half and a height of 0.5; at 0.35 s p is 0.75 on the falling half, again 0.5.
        const double p = s / 0.2 - double(int64_t(s / 0.2));
        return float(p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p);
    });
    const auto data = unitData({{0.5f, 5.0f, "mid"}});
    auto k = std::make_unique<CPlayerGatherKnowledge>();
    layOutGatherKnowledge(gatherDataInputs{saw.get(), data.get(), Time{0}, Time{2000000}}, k.get());
    // There are more crossings than slots, so the count stops at kMaxWindows, and the first window
    // still starts at windowBase.
    EXPECT_EQ(k->units[0].results[0].windowCount, CGatherAttemptResult::kMaxWindows);
    EXPECT_EQ(k->units[0].results[0].timeWindows[0].start, 0);

    auto none = std::make_unique<CPlayerGatherKnowledge>();
    // Start and end are both 1 s, an empty span. The group keeps its result entry, so a reader has
    // to look at windowCount and not at resultCount.
    layOutGatherKnowledge(gatherDataInputs{saw.get(), data.get(), Time{1000000}, Time{1000000}}, none.get());
    EXPECT_EQ(none->units[0].resultCount, 1);
    EXPECT_EQ(none->units[0].results[0].windowCount, 0);
}

// A ground ball at 0.05 m along -z at 4 m/s from z = 20 towards a fielder at
// the origin facing +z; the stumps at z = +-10; a rope of 60 m and a fence of
// 65 m unless a case says otherwise.
struct GatherInterception : ::testing::Test {
    fieldingtest::CapabilityPlayer player;
    CBoundaryConfig ground{};
    GatherRing ring;
    // Reused by each run of a test, so run resets it before laying out again.
    std::unique_ptr<CPlayerGatherKnowledge> k = std::make_unique<CPlayerGatherKnowledge>();
    std::unique_ptr<CGatherUnitJobData> data;
    int32_t calls = 0;

    void SetUp() override
    {
        ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 60.0f, 60.0f);
        ground.fenceLine = CEllipse(vec2(0.0f, 0.0f), 65.0f, 65.0f);
        ground.pitchLength = 20.0f;
        // The samples cover 8 s: z falls by 0.04 m each, passes the fielder's z = 0 at sample 500
        // (5 s) and ends at -12.
        ring = GatherRing(CBallTrajectory::create(1024));
        ring->reset(0.0f);
        for (int32_t i = 0; i <= 800; ++i)
            ring->appendSample(Time{int64_t(i) * 10000}, vec3(0.0f, 0.05f, 20.0f - 0.04f * float(i)), quat::identity(),
                               CGuid(7), 0);
        ring->publishPendingSample();
    }
    // Does the two steps in the order they need: the layout writes the windows that
    // interceptGathers then scans. Changes to the ground or the ring must be made before the call.
    // The returned reference points into k, so the next run overwrites it.
    const CGatherAttemptResult& run(int32_t method, bool dead = false, uint8_t eventFrame = 9)
    {
        CGatherAnimationUnitJobData settings;
        settings.rotationMethod = method;
        settings.maximumDistanceToStart = 1.0f;
        data = unitData({{0.05f, 10.0f, "pick"}}, settings, eventFrame, vec3(0.0f, 0.0f, 1.0f)); // 1 m ahead
        k->reset();
        // The span ends at the ring's head time, so tests that refill the ring with a shorter
        // flight need no other change.
        layOutGatherKnowledge(gatherDataInputs{ring.get(), data.get(), Time{0}, ring->headTime()}, k.get());
        gatherInterceptionInputs in{&ground, ring.get(), data.get(), player.view(), Time{0}, dead, &calls};
        interceptGathers(in, k.get());
        return k->units[0].results[0];
    }
};

TEST_F(GatherInterception, ASlowGroundBallTowardsTheFielderIsGathered)
{
    const CGatherAttemptResult& r = run(RotateNone);
    ASSERT_TRUE(r.valid);
    EXPECT_TRUE(r.canReach && r.canGoFor);
    // The animation starts ahead of the contact by its event frame: 9 frames at 30 per second are
    // 0.3 s.
    EXPECT_EQ(Time::subtract(r.interceptTime, r.startTime).microseconds, 300000); // 9 frames
    EXPECT_GE(r.timeToSpare, 0.0f);
    EXPECT_GT(calls, 0);
    // Facing the ball, the start point is the joint's reach short of it on its line.
    EXPECT_NEAR(r.animStartPosition.x, 0.0f, 1e-4f);
    // The y of these ground points is the world's z. The ball comes from +z, so a start point 1 m
    // short of it has a z smaller by 1.
    EXPECT_NEAR(r.animStartPosition.y, r.interceptionPosition.y - 1.0f, 1e-4f);
    EXPECT_EQ(r.animations[0], paPermanentNames::idOf("pick"));
    EXPECT_EQ(r.animationWeights[0], 1.0f);
}

TEST_F(GatherInterception, TheRopeEndsAWindowWhileLiveButNotWhenDeadInsideTheFence)
{
    // The ball rolls along x = 0, so only the second radius, 1 m along z, matters here. The next
    // two runs share this ground and differ only in the dead flag, which makes the 65 m fence the
    // limit in place of the rope.
    ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 30.0f, 1.0f); // the ball is beyond it from the start
    EXPECT_FALSE(run(RotateNone).valid);
    EXPECT_TRUE(run(RotateNone, true).valid);
    ground.fenceLine = CEllipse(vec2(0.0f, 0.0f), 30.0f, 1.2f); // the shrunk fence holds neither point
    EXPECT_FALSE(run(RotateNone, true).valid);
}

TEST_F(GatherInterception, StandingOnTheStartPointTurnsAtLeastNinetyDegrees)
{
    // A ball resting 1 m ahead; facing it, the start point is the fielder's own.
    ring->reset(0.0f);
    for (int32_t i = 0; i <= 200; ++i)
        ring->appendSample(Time{int64_t(i) * 10000}, vec3(0.0f, 0.05f, 1.0f), quat::identity(), CGuid(7), 0);
    ring->publishPendingSample();
    const CGatherAttemptResult& r = run(RotateToPlayerFacing);
    ASSERT_TRUE(r.valid);
    // The ball is at z = 1 and the reach is 1 m, so the start point is z = 0, where the fielder
    // stands. A distance of 0 has no direction to measure a turn from, hence the floor of 90
    // degrees.
    EXPECT_EQ(r.distanceToAnimationStartPosition, 0.0f);
    EXPECT_GE(r.angleError, 90.0f);
}

TEST_F(GatherInterception, AnEventFrameOfZeroOnASlowBallStillEnds)
{
    // The point is that run returns at all. The event frame gives a lead of 0 s and the ball
    // stands still, so a scan step taken from either one alone would be zero.
    ring->reset(0.0f);
    for (int32_t i = 0; i <= 800; ++i)
        ring->appendSample(Time{int64_t(i) * 10000}, vec3(0.0f, 0.05f, 30.0f), quat::identity(), CGuid(7), 0);
    ring->publishPendingSample();
    const CGatherAttemptResult& r = run(RotateNone, false, 0); // too far to reach: the scan walks the whole window
    EXPECT_FALSE(r.valid);
}

TEST(GatherAnimations, BlendByHeight)
{
    const auto data = unitData({{0.2f, 10.0f, "low"}, {0.6f, 10.0f, "high"}});
    const CGatherAngleGroup* g = data->findUnit(paPermanentNames::idOf("U"))->angleGroups.find(10);
    ASSERT_TRUE(g);
    struct Case {
        float h;
        const char* first;
        float w0;
        const char* second; // null: untouched
        float w1;
    };
    // At 0.5 m the share of "high" is (0.5 - 0.2) / (0.6 - 0.2) = 0.75 and "low" gets the rest.
    // Below or above both heights the nearer animation takes the full weight. At exactly 0.2 the
    // expected answer is "high" alone, with no blend.
    const Case cases[] = {{0.5f, "low", 0.25f, "high", 0.75f}, {0.1f, "low", 1.0f, nullptr, 0.0f},
                          {0.7f, "high", 1.0f, nullptr, 0.0f}, {0.2f, "high", 1.0f, nullptr, 0.0f}};
    for (const Case& c : cases) {
        // A fresh result for each case, so an untouched second slot reads as name 0 and weight 0
        // and not as a leftover of the case before.
        CGatherAttemptResult r;
        chooseGatherAnimations(*data, *g, c.h, &r);
        EXPECT_EQ(r.animations[0], paPermanentNames::idOf(c.first)) << c.h;
        EXPECT_NEAR(r.animationWeights[0], c.w0, 1e-6f) << c.h;
        EXPECT_EQ(r.animations[1], c.second ? paPermanentNames::idOf(c.second) : 0u) << c.h;
        EXPECT_NEAR(r.animationWeights[1], c.w1, 1e-6f) << c.h;
    }
}

} // namespace
