#include "game/sim/actions/detail/CInterpolativeAttributeModifierStack.h"
#include "game/sim/state/detail/CSimTimeSystem.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

Time simTimeSec(double seconds) { return Time{int64_t(std::llround(seconds * 1e6))}; }

void schedule(CSimTimeSystem& system, double at, double blendSeconds, float factor)
{
    ASSERT_TRUE(system.addSimTimeChange(simTimeSec(at), simTimeSec(blendSeconds), float(blendSeconds), factor));
}

TEST(SimTime, FactorsFollowScheduledChanges)
{
    CSimTimeSystem system;
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(5), simTimeSec(4), simTimeSec(4)), 1.0f);

    // No blend: applied strictly after its time.
    schedule(system, 10, 0, 0.5f);
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(10), simTimeSec(9.9), simTimeSec(9)), 1.0f);
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(10.1), simTimeSec(10), simTimeSec(9)), 0.5f);
    EXPECT_EQ(system.changeCount(), 0);
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(20), simTimeSec(19), simTimeSec(9)), 0.5f);

    // Above 1: clamped while it blends, its own value once applied.
    schedule(system, 31, 1, 2.0f);
    EXPECT_LE(system.getSimTimeFactor(simTimeSec(30.5), simTimeSec(30.4), simTimeSec(12)), 1.0f);
    EXPECT_LE(system.getSimTimeFactor(simTimeSec(30.9), simTimeSec(30.8), simTimeSec(12)), 1.0f);
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(31), simTimeSec(30.9), simTimeSec(12)), 2.0f);

    // A frame of no length keeps the current factor.
    schedule(system, 41, 1, 0.0f);
    EXPECT_EQ(system.getSimTimeFactor(simTimeSec(40.5), simTimeSec(40.5), simTimeSec(12)), 2.0f);
}

TEST(SimTime, BlendKeepsTheClockOnItsIntegral)
{
    CSimTimeSystem system;
    const double start = 100;
    schedule(system, start + 1, 1, 0.2f);
    const Time simStart = simTimeSec(50);
    Time simTime = simStart;
    for (int frame = 1; frame <= 9; ++frame) {
        const double s = 0.1 * frame;
        const float factor = system.getSimTimeFactor(simTimeSec(start + s), simTimeSec(start + s - 0.1), simTime);
        simTime = Time::add(simTime, simTimeSec(0.1 * double(factor)));
        const double expected = s - 0.4 * s * s;
        EXPECT_NEAR(Time::toSeconds(Time::subtract(simTime, simStart)), expected, 2e-6) << "frame " << frame;
    }
}

TEST(SimTime, ImportantTimesStopStepsEarliestFirst)
{
    CSimTimeSystem system;
    system.addImportantSimTime(simTimeSec(1.05));
    system.addImportantSimTime(simTimeSec(1.02));
    system.addImportantSimTime(simTimeSec(1.02));
    EXPECT_EQ(system.importantTimeCount(), 2);
    // Both inside one step of 0.1 s from 1 s: the earlier first.
    EXPECT_NEAR(system.applyImportantSimTimeDtClamp(simTimeSec(1), simTimeSec(0.1), 0.1), 0.02, 1e-6);
    EXPECT_NEAR(system.applyImportantSimTimeDtClamp(simTimeSec(1.02), simTimeSec(0.1), 0.1), 0.03, 1e-6);
    EXPECT_EQ(system.applyImportantSimTimeDtClamp(simTimeSec(1.05), simTimeSec(0.1), 0.1), 0.1);

    // At a stored time: 0, and it is gone.
    system.addImportantSimTime(simTimeSec(2));
    EXPECT_EQ(system.applyImportantSimTimeDtClamp(simTimeSec(2), simTimeSec(0.1), 0.1), 0.0);
    EXPECT_EQ(system.importantTimeCount(), 0);

    // Times already passed are dropped; a 17th distinct time starts the store again.
    system.addImportantSimTime(simTimeSec(0.5));
    EXPECT_EQ(system.applyImportantSimTimeDtClamp(simTimeSec(1), simTimeSec(0.1), 0.1), 0.1);
    EXPECT_EQ(system.importantTimeCount(), 0);
    for (int i = 0; i < 17; ++i)
        system.addImportantSimTime(simTimeSec(10 + i));
    EXPECT_EQ(system.importantTimeCount(), 1);
    EXPECT_EQ(system.importantTimeAt(0), simTimeSec(26));
}

TEST(ModifierStack, RatesFadesAndSums)
{
    const paString name = paString::fromCString("slow");
    struct Frame {
        float rate;
        float target;
        float expected;
    };
    struct Case {
        float start; // applied once with rate 0 first, when not 0
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {0, {{0, 0.7f, 0.7f}}},
        {0, {{2, 1, 0.2f}, {2, 1, 0.4f}, {2, 1, 0.6f}, {2, 1, 0.8f}, {2, 1, 1.0f}, {2, 1, 1.0f}}},
        {1, {{-2, 0, 0.8f}, {-2, 0, 0.6f}, {-2, 0.9f, 0.9f}}},
        {0.5f, {{2, 0.1f, 0.1f}}},
    };
    for (const Case& c : cases) {
        CInterpolativeAttributeModifierStack stack(4);
        if (c.start != 0) {
            stack.beginStack(0.1f);
            stack.apply(name, 0, c.start, 1);
            stack.endStack();
        }
        for (const Frame& f : c.frames) {
            stack.beginStack(0.1f);
            stack.apply(name, f.rate, f.target, 1);
            EXPECT_NEAR(stack.endStack(), f.expected, 1e-6) << f.rate << " " << f.target;
        }
    }

    CInterpolativeAttributeModifierStack stack(0);
    stack.beginStack(0.25f);
    EXPECT_EQ(stack.endStack(), 0.0f);
    stack.apply(name, 0, 2, 1);
    EXPECT_EQ(stack.endStack(), 2.0f);
    for (float expected : {0.84375f, 0.5f, 0.15625f, 0.0f}) {
        stack.beginStack(0.25f);
        EXPECT_NEAR(stack.endStack(), 2 * expected, 1e-6);
    }
    // An expired modifier stays, with its last value, until the reset.
    EXPECT_EQ(stack.count(), 1);
    stack.resetStack();
    EXPECT_EQ(stack.count(), 0);

    // A fade of 0 s stops at once.
    stack.beginStack(0.1f);
    stack.apply(name, 0, 3, 0);
    EXPECT_EQ(stack.endStack(), 3.0f);
    stack.beginStack(0.1f);
    EXPECT_EQ(stack.endStack(), 0.0f);
}

// Float addition is not associative: the sum is taken in name order, so
// stacks given the same modifiers in other orders (and grown differently, so
// their slots differ) give the same bits, frame after frame.
TEST(ModifierStack, TheSumDoesNotDependOnTheOrderModifiersCameIn)
{
    std::vector<std::string> names;
    std::vector<float> values;
    for (int32_t i = 0; i < 24; ++i) {
        names.push_back("modifier" + std::to_string((i * 7) % 24));
        // 2^26 + 3 rounds back to 2^26: the threes count only before it.
        values.push_back(i == 5 ? 67108864.0f : 3.0f);
    }
    CInterpolativeAttributeModifierStack forward(2), backward(64);
    float sums[2][4];
    for (int32_t frame = 0; frame < 4; ++frame) {
        forward.beginStack(0.1f);
        backward.beginStack(0.1f);
        if (frame < 2) {
            for (size_t i = 0; i < names.size(); ++i) {
                const paString name = paString::fromCString(names[i].c_str());
                forward.apply(name, 0, values[i], 1);
            }
            for (size_t i = names.size(); i-- > 0;) {
                const paString name = paString::fromCString(names[i].c_str());
                backward.apply(name, 0, values[i], 1);
            }
        }
        sums[0][frame] = forward.endStack();
        sums[1][frame] = backward.endStack();
    }
    for (int32_t frame = 0; frame < 4; ++frame)
        EXPECT_EQ(std::bit_cast<uint32_t>(sums[0][frame]), std::bit_cast<uint32_t>(sums[1][frame])) << frame;
    // In name order: byte order of the names.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    float expected = 0;
    for (const size_t i : order)
        expected += values[i];
    EXPECT_EQ(std::bit_cast<uint32_t>(sums[0][0]), std::bit_cast<uint32_t>(expected));
}

class SimTimeLua : public tvtest::SimLuaTest {};

TEST_F(SimTimeLua, ScriptsRunASlowMotionBlendAndStackModifiers)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local system = CSimTimeSystem()
        assert(system:getSimTimeFactor(Time.FromSeconds(1), Time.FromSeconds(0), Time.FromSeconds(0)) == 1)
        system:addSimTimeChange(Time.FromSeconds(3), 1, 0.2)
        local sim, now = Time.FromSeconds(0), 2
        for i = 1, 10 do
            local f = system:getSimTimeFactor(Time.FromSeconds(now + 0.1), Time.FromSeconds(now), sim)
            now = now + 0.1
            sim = sim + Time.FromSeconds(0.1 * f)
        end
        -- nine frames of the blend (0.9 - 0.4 * 0.81), then one at the new factor
        assert(math.abs(Time.ToSeconds(sim) - 0.596) < 2e-3, Time.ToSeconds(sim))
        assert(math.abs(system:getSimTimeFactor(Time.FromSeconds(3.2), Time.FromSeconds(3.1), sim) - 0.2) < 1e-6)
        for i = 1, 16 do system:addSimTimeChange(Time.FromSeconds(10 + i), 0.5, 1) end
        expectError(function() system:addSimTimeChange(Time.FromSeconds(40), 0.5, 1) end, "beyond 16")
        system:forceSimTimeChange(Time.FromSeconds(50), 0, 1)
        expectError(function() system:addSimTimeChange(Time.FromSeconds(60), 0/0, 1) end, "not a finite time")
        expectError(function() system:applyImportantSimTimeDtClamp(Time.FromSeconds(60), math.huge) end,
                    "not a finite time")
        system:addImportantSimTime(Time.FromSeconds(60.01))
        assert(math.abs(system:applyImportantSimTimeDtClamp(Time.FromSeconds(60), 0.1) - 0.01) < 1e-4)

        local stack = CInterpolativeAttributeModifierStack(2)
        stack:beginStack(0.1)
        stack:apply("a", 0, 1, 1)
        stack:apply("b", 2, 1, 1)
        assert(math.abs(stack:endStack() - 1.2) < 1e-6)
        expectError(function() stack:apply("", 0, 1, 1) end, "needs a name")
        expectError(function() CInterpolativeAttributeModifierStack(-1) end, "outside")
        stack:resetStack()
        assert(stack:endStack() == 0)

        local s = CScaleInfo()
        assert(s.scale == 1)
        s.scale = 0.5
        assert(s.scale == 0.5)
    )"), "");
}

} // namespace
