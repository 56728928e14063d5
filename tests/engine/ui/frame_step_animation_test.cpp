// The frame strip: cells numbered row by row, stepped once a period (an
// overshoot dropped), looping or held on the last, and a strip without
// cells that leaves its quad alone.
#include "engine/ui/draw/CFrameStepAnimation.h"
#include "engine/ui/draw/CUIQuad.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameStep, CellsRunRowByRowFromTheTopLeft)
{
    CFrameStepAnimation strip;
    CUIQuad quad;
    strip.show(2, 4, 6, quad); // row 1, column 2
    EXPECT_EQ(quad.uvRect[0], 0.5f);
    EXPECT_EQ(quad.uvRect[1], 0.5f);
    EXPECT_EQ(quad.uvRect[2], 0.25f);
    EXPECT_EQ(quad.uvRect[3], 0.5f);
    EXPECT_TRUE(strip.visible);
    EXPECT_FALSE(strip.playing);
}

TEST(FrameStep, PlaysOnceAndHoldsTheLastOrLoops)
{
    for (const bool loop : {false, true}) {
        CFrameStepAnimation strip;
        CUIQuad quad;
        strip.play(1, 4, 0.1f, loop, quad);
        EXPECT_EQ(quad.uvRect[0], 0.0f);
        const int32_t expected[] = {0, 1, 1, 2, 3, loop ? 0 : 3, loop ? 1 : 3};
        const float steps[] = {0.05f, 0.06f, 0.05f, 0.3f, 0.1f, 0.1f, 0.1f};
        for (size_t i = 0; i < std::size(steps); ++i) {
            strip.update(steps[i], quad);
            EXPECT_EQ(strip.frame, expected[i]) << loop << " " << i;
            EXPECT_EQ(quad.uvRect[0], float(expected[i]) / 4.0f) << loop << " " << i;
        }
        EXPECT_EQ(strip.playing, loop);
    }
}

TEST(FrameStep, AStripWithoutCellsLeavesTheQuadAlone)
{
    CFrameStepAnimation strip;
    CUIQuad quad;
    for (const int32_t columns : {0, -3}) {
        strip.play(1, columns, 0.05f, false, quad);
        strip.update(0.1f, quad);
        strip.show(1, columns, columns - 1, quad);
        strip.update(0.1f, quad);
        EXPECT_FALSE(strip.visible);
        EXPECT_EQ(quad.uvRect[0], 0.0f);
        EXPECT_EQ(quad.uvRect[2], 1.0f);
    }
}

} // namespace
