#include "game/fielding/coverage/CHeatMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct alignas(16) HeatMapBlock {
    uint8_t bytes[16];
};

TEST(HeatMapRecord, SizesCountBothPyramids)
{
    EXPECT_EQ(CHeatMap::fetchSize(4, 4, 0), 48);
    // 64 base cells, levels of 16 and 4 twice: 104 cells, a 32-byte header.
    EXPECT_EQ(CHeatMap::fetchSize(8, 8, 2), 144);
    for (const auto& bad : {std::vector<int32_t>{0, 4, 0}, {4, -1, 0}, {4, 4, -1}, {4, 4, 13}, {5000, 4, 0}})
        EXPECT_EQ(CHeatMap::fetchSize(bad[0], bad[1], bad[2]), -1);
    std::vector<HeatMapBlock> memory(9);
    CHeatMap::constructInPlace(memory.data(), 8, 8, 2);
    EXPECT_TRUE(CHeatMap::isValid(memory.data(), 144));
    EXPECT_FALSE(CHeatMap::isValid(memory.data(), 128));
    EXPECT_EQ(memory[8].bytes[15], 127);
}

TEST(HeatMapRecord, SegmentIntegralSumsLengthTimesCell)
{
    // 4 x 4 cells of 4 m: the grid spans -8 to 8 on both axes.
    std::vector<HeatMapBlock> memory(3);
    CHeatMap* map = CHeatMap::constructInPlace(memory.data(), 4, 4, 0);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            map->cell(column, row) = uint8_t(10 * column + row);
    struct Case {
        vec2 from, to;
        float expected;
    };
    const Case cases[] = {
        {{-8, 1}, {8, 1}, 4 * (2 + 12 + 22 + 32)},    // across row 2
        {{-6, 1}, {-2, 1}, 2 * 2 + 2 * 12},           // half of two cells
        {{1, -20}, {1, 20}, 4 * (20 + 21 + 22 + 23)}, // beyond the grid counts 0
        {{0, -8}, {0, -4}, 4 * (10 + 20) * 0.5f},     // along a grid line: the mean
        {{1, 1}, {1, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(map->segmentIntegral(c.from, c.to), c.expected) << c.from.x << "," << c.from.y;
    EXPECT_EQ(map->segmentIntegral({1e30f, 0}, {0, 0}), 0.0f);
}

} // namespace
