/*
 * Checks the layout arithmetic behind an impostor atlas against small tables of expected results.
 * One test follows buildAabbChain as it shrinks a row of model cells level by level; the others
 * cover the half size of a cell, the forward vector with its orientation matrix, and the debug
 * colours. The tests share no state and can run in any order.
 */
#include "engine/sceneasset/crowd/paImpostorLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Level {
    int32_t kind, width, height;
    bool float32;
    const char* name;
};

TEST(ImpostorAtlas, AabbChainLevels)
{
    struct Case {
        int32_t width, height, models, group, cellWidth;
        std::vector<Level> levels;
    };
    // The cell width is the atlas width over the model count, 1024 / 8 = 128, and the first level
    // is an eighth of the atlas each way, 128x16. Widths shrink until each model has one texel,
    // while the texture height stops at 4. The digits in a name are the group and then the levels
    // so far, so group 3 gives 31, 312, 3123.
    const Case cases[] = {
        {1024, 128, 8, 0, 128,
         {{3, 128, 16, false, "atlasAabb_01"}, {2, 32, 4, false, "atlasAabb_012"}, {2, 8, 4, true, "atlasAabb_0123"}}},
        {2048, 128, 8, 0, 256,
         {{3, 256, 16, false, "atlasAabb_01"},
          {2, 64, 4, false, "atlasAabb_012"},
          {2, 16, 4, false, "atlasAabb_0123"},
          {0, 8, 4, true, "atlasAabb_01234"}}},
        {256, 64, 4, 3, 64, {{3, 32, 8, false, "atlasAabb_31"}, {2, 8, 4, false, "atlasAabb_312"},
                             {0, 4, 4, true, "atlasAabb_3123"}}},
        {64, 128, 4, 3, 16, {{3, 8, 16, false, "atlasAabb_31"}, {1, 4, 4, false, "atlasAabb_312"},
                             {0, 4, 4, false, "atlasAabb_3123"}, {0, 4, 4, true, "atlasAabb_31234"}}},
    };
    for (const Case& c : cases) {
        int32_t cellWidth = 0;
        const std::vector<paAabbLevel> levels = buildAabbChain(c.width, c.height, c.models, c.group, &cellWidth);
        EXPECT_EQ(cellWidth, c.cellWidth) << c.width;
        ASSERT_EQ(levels.size(), c.levels.size()) << c.width << "x" << c.height;
        for (size_t i = 0; i < levels.size(); ++i) {
            EXPECT_EQ(levels[i].kind, c.levels[i].kind) << c.width << " level " << i + 1;
            EXPECT_EQ(levels[i].width, c.levels[i].width) << c.width << " level " << i + 1;
            EXPECT_EQ(levels[i].height, c.levels[i].height) << c.width << " level " << i + 1;
            EXPECT_EQ(levels[i].float32, c.levels[i].float32) << c.width << " level " << i + 1;
            EXPECT_EQ(levels[i].name, c.levels[i].name);
        }
        EXPECT_EQ(levels.back().cellWidth, 1);
        EXPECT_EQ(levels.back().cellHeight, 1);
    }
    // Tiny and empty groups end without looping forever.
    EXPECT_TRUE(buildAabbChain(1024, 128, 0, 0, nullptr).empty());
    // Sixteen models over 8 texels leave less than one texel for each, and a chain must still come
    // back.
    EXPECT_FALSE(buildAabbChain(8, 8, 16, 0, nullptr).empty());
}

TEST(ImpostorAtlas, CellSize)
{
    struct Case {
        const char* name;
        std::vector<paImpostorBox> boxes;
        float figureHeight, half;
    };
    // Half the figure height competes with half the x reach of a box: 2.5 / 2 = 1.25 beats 1.8 / 2
    // = 0.9. A box whose diagonal reaches 5 does not count, so the 3-4-5 box leaves 0.1 / 2 =
    // 0.05.
    const Case cases[] = {
        {"figure height decides", {{vec3(-0.3f, 0, -0.2f), vec3(0.4f, 1.7f, 0.2f)}}, 1.8f, 0.9f},
        {"a wide box decides", {{vec3(-2.5f, 0, 0), vec3(0.4f, 1, 0)}}, 1.8f, 1.25f},
        {"diagonal 5 is a small box", {{vec3(-3, 0, 0), vec3(0, 4, 0)}}, 0.1f, 0.05f},
        {"just under 5 stays", {{vec3(-2.99f, 0, 0), vec3(0, 4, 0)}}, 0.1f, 1.495f},
        {"no boxes", {}, -1.0f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(impostorHalfCell(c.boxes, c.figureHeight), c.half, 1e-6f) << c.name;
}

TEST(ImpostorAtlas, ForwardAndOrientation)
{
    struct Case {
        const char* name;
        vec3 facing;
        bool faceView;
        vec3 forward;
    };
    const float s = std::sqrt(0.5f);
    // With faceView a level facing gives way to +z; without it the facing itself is the result.
    const Case cases[] = {
        {"faceView, level facing", vec3(1, 0.3f, 0), true, vec3(0, 0, 1)},
        {"faceView, facing off axis but level", vec3(s, 0, s), true, vec3(0, 0, 1)},
        {"seat facing", vec3(1, 0, 0), false, vec3(1, 0, 0)},
        {"steep view: facing takes over", vec3(0, 1, 0), true, vec3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        const vec3 f = impostorForward(c.facing, c.faceView);
        EXPECT_NEAR(f.x, c.forward.x, 1e-5f) << c.name;
        EXPECT_NEAR(f.y, c.forward.y, 1e-5f) << c.name;
        EXPECT_NEAR(f.z, c.forward.z, 1e-5f) << c.name;
    }
    float rows[16];
    impostorOrientation(vec3(0, 0, 1), vec3(0, 1, 0), rows);
    // For this input row 0 is the negated forward and row 1 the up vector.
    const float expected[16] = {0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST(ImpostorAtlas, DebugColoursRepeatEverySeventhSlot)
{
    for (int32_t slot : {0, 7, 14}) {
        const vec4 c = impostorDebugColour(slot);
        EXPECT_EQ(c.x, 1.0f);
        EXPECT_EQ(c.y, 0.0f);
        EXPECT_EQ(c.z, 0.0f);
        EXPECT_EQ(c.w, 1.0f);
    }
    const vec4 white = impostorDebugColour(6);
    EXPECT_EQ(white.x + white.y + white.z, 3.0f);
}

} // namespace
