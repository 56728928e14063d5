// The gather data layout: height bands, windows and the group means.
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/gather/paGatherKnowledgeJobs.h"
#include "game/physics/flight/CBallTrajectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct RingFree {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};
using GatherRing = std::unique_ptr<CBallTrajectory, RingFree>;

// Heights from a function of seconds, one sample every 10 ms over 2 s.
template <class Height>
GatherRing heightRing(Height height)
{
    GatherRing ring(CBallTrajectory::create(256));
    ring->reset(0.0f);
    for (int32_t i = 0; i <= 200; ++i)
        ring->appendSample(Time{int64_t(i) * 10000}, vec3(0.0f, height(double(i) * 0.01), 0.0f), quat::identity(),
                           CGuid(7), 0);
    ring->publishPendingSample();
    return ring;
}

struct Animation {
    float height;
    float angle;
    const char* name;
};

std::unique_ptr<CGatherUnitJobData> unitData(const std::vector<Animation>& animations)
{
    CGatherUnitsMap units;
    bool found = false;
    units.slotAt(units.insert(paPermanentNames::idOf("U"), &found)).unit = CGatherAnimationUnitJobData();
    std::vector<CGatherAnimationJobData> list(animations.size());
    for (size_t i = 0; i < animations.size(); ++i) {
        list[i].animUName = paPermanentNames::idOf("U");
        list[i].animName = paPermanentNames::idOf(animations[i].name);
        list[i].jointPosition = vec3(0.0f, animations[i].height, 1.0f);
        list[i].originFacing = vec3(1.0f, 0.0f, 0.0f);
        list[i].rotationAngle = animations[i].angle;
        list[i].inSpeed = 2.0f + float(i);
    }
    auto data = std::make_unique<CGatherUnitJobData>();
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
        EXPECT_NEAR(double(r.windowBase.microseconds), c.enter * 1e6, 200.0) << c.what;
        EXPECT_EQ(r.timeWindows[0].start, 0) << c.what;
        EXPECT_NEAR(double(r.timeWindows[0].end), (c.leave - c.enter) * 1e6, 200.0) << c.what;
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.groupKey, 10);
        EXPECT_EQ(r.resultName, paPermanentNames::idOf(c.animations.back().name));
    }
}

TEST(GatherData, GroupMeansAndTheOffsetTurnedByTheFacing)
{
    const GatherRing ring = heightRing([](double) { return 0.0f; });
    const auto data = unitData({{0.2f, 20.0f, "a"}, {0.6f, 20.0f, "b"}});
    gatherDataInputs in{ring.get(), data.get(), Time{0}, Time{2000000}};
    auto k = std::make_unique<CPlayerGatherKnowledge>();
    layOutGatherKnowledge(in, k.get());
    const CGatherAttemptResult& r = k->units[0].results[0];
    EXPECT_EQ(r.animationCount, 2);
    EXPECT_FLOAT_EQ(r.inSpeed, 2.5f);
    // Facing +x has heading -90 degrees: the offset (0, 1) turns to (1, 0).
    EXPECT_NEAR(r.gatherOffset.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.gatherOffset.y, 0.0f, 1e-6f);
}

TEST(GatherData, NoSpanGivesNoWindowsAndManyWindowsKeepSix)
{
    // A saw between 0 and 1 m every 0.2 s crosses a 0.5 m band ten times.
    const GatherRing saw = heightRing([](double s) {
        const double p = s / 0.2 - double(int64_t(s / 0.2));
        return float(p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p);
    });
    const auto data = unitData({{0.5f, 5.0f, "mid"}});
    auto k = std::make_unique<CPlayerGatherKnowledge>();
    layOutGatherKnowledge(gatherDataInputs{saw.get(), data.get(), Time{0}, Time{2000000}}, k.get());
    EXPECT_EQ(k->units[0].results[0].windowCount, CGatherAttemptResult::kMaxWindows);
    EXPECT_EQ(k->units[0].results[0].timeWindows[0].start, 0);

    auto none = std::make_unique<CPlayerGatherKnowledge>();
    layOutGatherKnowledge(gatherDataInputs{saw.get(), data.get(), Time{1000000}, Time{1000000}}, none.get());
    EXPECT_EQ(none->units[0].resultCount, 1);
    EXPECT_EQ(none->units[0].results[0].windowCount, 0);
}

} // namespace
