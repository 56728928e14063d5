#include "engine/panet/codec/paQuantise.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Quantiser, StepCounts)
{
    const struct {
        float min, max, resolution;
        uint64_t steps;
    } rows[] = {
        {0.0f, 10.0f, 0.5f, 20},
        // 0.1f lies above 0.1: single precision would round 500 / 0.1f up to 5000.
        {-250.0f, 250.0f, 0.1f, 4999},
        {-250.0f, 250.0f, 0.01f, 50000},
        {3.0f, 3.0f, 0.5f, 0},
        {0.0f, 1.0f, 0.0f, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(quantiseStepCount(row.min, row.max, row.resolution), row.steps)
            << row.min << ".." << row.max << " at " << row.resolution;
}

// Step counts are remembered per grid: asking about grids that differ in one
// member only, in every order, must still give each grid its own count.
TEST(Quantiser, StepCountsInAnyOrder)
{
    const struct {
        float min, max, resolution;
        uint64_t steps;
    } grids[] = {
        {0.0f, 10.0f, 0.5f, 20},  {0.0f, 10.0f, 0.25f, 40}, {0.0f, 5.0f, 0.5f, 10},
        {1.0f, 10.0f, 0.5f, 18},  {-0.0f, 10.0f, 0.5f, 20}, {-250.0f, 250.0f, 0.1f, 4999},
        {0.0f, 10.0f, kNaN, 0},   {0.0f, 10.0f, 0.0f, 0},
    };
    for (const auto& first : grids)
        for (const auto& second : grids)
            for (const auto* grid : {&first, &second, &first, &second}) {
                EXPECT_EQ(quantiseStepCount(grid->min, grid->max, grid->resolution), grid->steps)
                    << grid->min << ".." << grid->max << " at " << grid->resolution;
            }
}

TEST(Quantiser, ValuesToSteps)
{
    const struct {
        float value;
        range1D range;
        uint64_t step;
    } rows[] = {
        {2.6f, {0.0f, 10.0f, 0.5f, false}, 5},
        {2.6f, {0.0f, 10.0f, 0.5f, true}, 6},
        {2.5f, {0.0f, 10.0f, 0.5f, true}, 5},   // on a step: no move up
        {2.75f, {0.0f, 10.0f, 0.5f, false}, 6}, // halves round up
        {2.74f, {0.0f, 10.0f, 0.5f, false}, 5},
        {kNaN, {0.0f, 10.0f, 0.5f, false}, 0},
        {kNaN, {-5.0f, 10.0f, 0.5f, true}, 0},
        {11.0f, {0.0f, 10.0f, 0.5f, false}, 20},
        {std::numeric_limits<float>::infinity(), {0.0f, 10.0f, 0.5f, true}, 20},
        {10.0f, {0.0f, 10.0f, 0.5f, true}, 20},
        {-1.0f, {0.0f, 10.0f, 0.5f, false}, 0},
        {250.0f, {-250.0f, 250.0f, 0.1f, false}, 4999},
        {0.0f, {-250.0f, 250.0f, 0.1f, false}, 2500}, // 2499.5 rounds up
        {3.0f, {3.0f, 3.0f, 0.5f, true}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(quantizeToRange(row.value, row.range), row.step)
            << row.value << " in " << row.range.min << ".." << row.range.max << " at " << row.range.resolution
            << (row.range.roundUp ? " rounding up" : "");
}

TEST(Quantiser, StepsToValues)
{
    const struct {
        uint64_t step;
        range1D range;
        float value;
    } rows[] = {
        {5, {0.0f, 10.0f, 0.5f, false}, 2.5f},
        {0, {0.0f, 10.0f, 0.5f, false}, 0.0f},
        {20, {0.0f, 10.0f, 0.5f, false}, 10.0f},
        {0, {-250.0f, 250.0f, 0.1f, false}, -250.0f},
        {4999, {-250.0f, 250.0f, 0.1f, false}, 250.0f},
        {0, {3.0f, 3.0f, 0.5f, false}, 3.0f},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dequantizeFromRange(row.step, row.range), row.value) << row.step;
}

TEST(Quantiser, Vec2AxesHaveTheirOwnGrids)
{
    const range2D range = {vec2(0.0f, -250.0f), vec2(10.0f, 250.0f), vec2(0.5f, 0.1f)};
    const quantisedVec2 steps = quantiseVec2(vec2(2.6f, 250.0f), range);
    EXPECT_EQ(steps.x, 5u); // never rounded up
    EXPECT_EQ(steps.y, 4999u);
    const vec2 back = dequantiseVec2(steps, range);
    EXPECT_EQ(back.x, 2.5f);
    EXPECT_EQ(back.y, 250.0f);
}

// Every step of a grid dequantises to a value that quantises to it again.
TEST(Quantiser, StepsSurviveARoundTrip)
{
    const range1D grids[] = {{0.0f, 10.0f, 0.5f, false}, {-250.0f, 250.0f, 0.1f, false},
                             {-250.0f, 250.0f, 0.01f, false}, {-3.0f, 7.0f, 0.3f, true}};
    for (const range1D& grid : grids) {
        const uint64_t steps = quantiseStepCount(grid.min, grid.max, grid.resolution);
        for (uint64_t s = 0; s <= steps; ++s)
            ASSERT_EQ(quantizeToRange(dequantizeFromRange(s, grid), grid), s) << grid.resolution << " step " << s;
    }
}

} // namespace
