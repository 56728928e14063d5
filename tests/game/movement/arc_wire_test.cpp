// The move-in-arc command's wire layout, value by value with its range:
// the rows the other movement tests do not cover.
#include "game/movement/travel/CMoveToTargetInArc.h"
#include "tests/engine/panet/lockstep/request_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Coded = requesttest::ValueLog::Coded;
constexpr uint64_t k24 = uint64_t(1) << 24;
constexpr uint64_t k32 = uint64_t(1) << 32;

// The coded values of the arc, with the time reference R pushed when given.
std::vector<Coded> coded(CMoveToTargetInArc& arc, const uint64_t* reference = nullptr)
{
    requesttest::ValueLog log;
    paSerialiser s(&log, nullptr, log.mode());
    if (reference)
        s.pushContext(&paSerialiser::kTimeContext, *reference);
    EXPECT_TRUE(arc.serialiseFields(s));
    if (reference)
        s.popContext(&paSerialiser::kTimeContext);
    EXPECT_FALSE(log.failed);
    return log.values;
}

TEST(ArcWire, PointsSpeedAndAbsentFields)
{
    CMoveToTargetInArc arc({250.0f, 250.0f}, {0.0f, 0.0f}, Time{0}, Time{3000000}, 15.0f);
    arc.arrivalTime = Time{3000000};
    const std::vector<Coded> v = coded(arc);
    ASSERT_GE(v.size(), 16u);
    // 1-2: the origin, then the target, x then z, in range 50001.
    EXPECT_EQ(v[0], (Coded{25000, 50001}));
    EXPECT_EQ(v[1], (Coded{25000, 50001}));
    EXPECT_EQ(v[2], (Coded{50000, 50001}));
    EXPECT_EQ(v[3], (Coded{50000, 50001}));
    // 5-6: stopDist and slowDist absent: their flags alone.
    EXPECT_EQ(v[8], (Coded{0, 2}));
    EXPECT_EQ(v[9], (Coded{0, 2}));
    // 7-8: with an empty reference stack R is 0: end 3 s, then start 0, 24-bit each.
    const std::vector<Coded> times = {{0, 2}, {3000000, k24}, {0, 2}, {0, k24}};
    EXPECT_EQ(std::vector<Coded>(v.begin() + 10, v.begin() + 14), times);
    // 9-10: speed 15 is count 2399 of 2400; no idle policy, its flag alone.
    EXPECT_EQ(v[14], (Coded{2399, 2400}));
    EXPECT_EQ(v[15], (Coded{0, 2}));
}

TEST(ArcWire, TimesTakeThe24BitFormFromTheReferenceOnly)
{
    const uint64_t r = 5000000000ull;
    const struct {
        const char* name;
        int64_t arrival;
        std::vector<Coded> expected; // the arrival's values
    } cases[] = {
        {"R", int64_t(r), {{0, 2}, {0, k24}}},
        {"R + 2^24 - 1", int64_t(r + k24 - 1), {{0, 2}, {k24 - 1, k24}}},
        // The full form: the 64-bit value biased by 2^63, high half first.
        {"R + 2^24", int64_t(r + k24), {{1, 2}, {0x80000000u | ((r + k24) >> 32), k32}, {(r + k24) & 0xFFFFFFFFu, k32}}},
        {"R - 1", int64_t(r - 1), {{1, 2}, {0x80000000u | ((r - 1) >> 32), k32}, {(r - 1) & 0xFFFFFFFFu, k32}}},
    };
    for (const auto& c : cases) {
        CMoveToTargetInArc arc({10.0f, 0.0f}, {0.0f, 0.0f}, Time{int64_t(r) + 7}, Time{c.arrival}, 5.0f);
        arc.arrivalTime = Time{c.arrival}; // the constructor takes the earlier of the end and the run's own
        const std::vector<Coded> v = coded(arc, &r);
        ASSERT_GE(v.size(), 10 + c.expected.size() + 2) << c.name;
        EXPECT_EQ(std::vector<Coded>(v.begin() + 10, v.begin() + 10 + int64_t(c.expected.size())), c.expected)
            << c.name;
        // The start follows the arrival: R + 7 in the 24-bit form.
        const size_t start = 10 + c.expected.size();
        EXPECT_EQ(v[start], (Coded{0, 2})) << c.name;
        EXPECT_EQ(v[start + 1], (Coded{7, k24})) << c.name;
    }
}

} // namespace
