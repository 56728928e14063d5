// Colours faded by a factor and cyclic list indices.
#include "engine/ui/paUiValues.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(UiValues, WrapIndexStepsRoundTheList)
{
    const struct {
        int32_t index, step, last, expected;
    } cases[] = {
        {2, 1, 4, 3},   {4, 1, 4, 0},  {0, -1, 4, 4}, {3, -1, 4, 2},
        {3, 1, 4, 4},   {1, -1, 4, 0},                 // the ends themselves are in the list
        {0, 0, 0, 0},   {0, 1, 0, 0},  {0, -1, 0, 0}, // a list of one stays put
        {3, 5, 4, 0},   {1, -5, 4, 4},                 // a long step wraps to the end it passed
        {INT32_MAX, 1, INT32_MAX, 0}, {INT32_MIN, -1, 4, 4}, // no overflow on the way
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapIndex(c.index, c.step, c.last), c.expected) << c.index << " + " << c.step << " in " << c.last;
}

TEST(UiValues, ColourWithAlphaScalesOnlyTheAlpha)
{
    const vec4 faded = colourWithAlpha(vec4{0.2f, 0.4f, 0.6f, 0.8f}, 0.5f);
    EXPECT_EQ(faded.x, 0.2f);
    EXPECT_EQ(faded.y, 0.4f);
    EXPECT_EQ(faded.z, 0.6f);
    EXPECT_EQ(faded.w, 0.4f);
    EXPECT_EQ(colourWithAlpha(vec4{1, 1, 1, 1}, 0.0f).w, 0.0f);
}

} // namespace
