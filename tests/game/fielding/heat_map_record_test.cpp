#include "game/fielding/coverage/CHeatMap.h"
#include "game/fielding/coverage/paShotCoverage.h"

#include <gtest/gtest.h>

#include <cmath>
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

// 4 x 4 cells of 4 units: the grid spans -8 to 8 on both axes; cell
// (column, row) holds 10 column + row.
struct LineHeatGrid {
    std::vector<HeatMapBlock> memory;
    CHeatMap* map;
    explicit LineHeatGrid(int32_t levels) : memory(4)
    {
        map = CHeatMap::constructInPlace(memory.data(), 4, 4, levels);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column)
                map->cell(column, row) = uint8_t(10 * column + row);
    }
};

TEST(HeatMapRecord, LineHeatSumsLengthTimesCellThroughTheLevels)
{
    struct Case {
        vec2 from, to;
        float expected;
    };
    const Case cases[] = {
        {{-9, 1}, {9, 1}, 4 * (2 + 12 + 22 + 32)},       // across row 2, both ends outside
        {{1, -20}, {1, 20}, 4 * (20 + 21 + 22 + 23)},    // beyond the grid counts 0
        {{-7, -7}, {-5, -6}, 0 * 2.2360680f},            // inside cell (0, 0), which is 0
        {{5, 5}, {7, 6}, 33 * 2.2360680f},               // both ends inside one cell
        {{1, 1}, {1, 1}, 0},
        {{std::nanf(""), 1}, {8, 1}, 0},
    };
    // The quadtree walk finds the same cells from any top level whose
    // squares nest (half the width a multiple of 2^levels).
    for (int32_t levels : {0, 1}) {
        LineHeatGrid g(levels);
        for (const Case& c : cases)
            EXPECT_FLOAT_EQ(CHeatMap::lineHeat(*g.map, c.from, c.to), c.expected)
                << levels << " levels: " << c.from.x << "," << c.from.y;
    }
}

// The levels only prune the walk: over a 64 x 64 map of mixed heat, 3
// levels find what the base level alone finds, for segments in every
// direction, short and long, inside, across and beyond the map.
TEST(HeatMapRecord, TheQuadtreeFindsWhatTheBaseLevelFinds)
{
    std::vector<HeatMapBlock> flat(size_t(CHeatMap::fetchSize(64, 64, 0)) / 16);
    std::vector<HeatMapBlock> tree(size_t(CHeatMap::fetchSize(64, 64, 3)) / 16);
    CHeatMap* a = CHeatMap::constructInPlace(flat.data(), 64, 64, 0);
    CHeatMap* b = CHeatMap::constructInPlace(tree.data(), 64, 64, 3);
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int32_t i = 0; i < 64 * 64; ++i)
        a->cells()[i] = b->cells()[i] = uint8_t(next() % 4 == 0 ? next() : 0);
    CHeatMap::generateMinMaxMap(b);
    for (int32_t i = 0; i < 300; ++i) {
        const vec2 from(float(next() % 3000) / 10.0f - 150.0f, float(next() % 3000) / 10.0f - 150.0f);
        const vec2 to = i % 3 ? vec2(float(next() % 3000) / 10.0f - 150.0f, float(next() % 3000) / 10.0f - 150.0f)
                              : from + vec2(float(next() % 80) / 10.0f, float(next() % 80) / 10.0f);
        const float expected = CHeatMap::lineHeat(*a, from, to);
        EXPECT_NEAR(CHeatMap::lineHeat(*b, from, to), expected, 1e-5f * expected + 1e-3f)
            << from.x << "," << from.y << " to " << to.x << "," << to.y;
    }
}

// Where the line walk the bowler heat map used before (the integral of the
// base level, `segmentIntegral`) and lineHeat part: lineHeat clips each
// cell's square, so a segment along a grid line counts both cells in full
// (the integral took their mean), a cell that holds one end adds the
// crossing's distance to the nearer end of the segment (the integral: the
// length inside), and an end on a cell edge adds nothing there.
TEST(HeatMapRecord, LineHeatWhereTheIntegralDiffered)
{
    LineHeatGrid g(1);
    struct Case {
        const char* what;
        vec2 from, to;
        float integral, lineHeat;
    };
    const Case cases[] = {
        {"along the grid line x = 0", {0, -8}, {0, -4}, 4 * (10 + 20) * 0.5f, 4 * (10 + 20)},
        {"ends in the middles of cells (0, 2) and (1, 2): the same", {-6, 1}, {-2, 1}, 2 * 2 + 2 * 12,
         2 * 2 + 2 * 12},
        {"ends 3 and 1 units into cells (0, 2) and (1, 2)", {-7, 1}, {-3, 1}, 3 * 2 + 1 * 12, 1 * 2 + 1 * 12},
        {"an end on the edge x = -4", {-6, 1}, {-4, 1}, 2 * 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(CHeatMap::lineHeat(*g.map, c.from, c.to), c.lineHeat) << c.what;
    }
}

TEST(HeatMapRecord, AShotSectorWithoutEntriesScoresNothing)
{
    LineHeatGrid g(1);
    std::vector<int32_t> zones(size_t(2 * paShotSectors::kCells * paShotSectors::kZoneWords), -1);
    std::vector<float> weights(paShotSectors::kCells, 1000.0f);
    const paShotSectors sectors{zones.data(), 2, weights.data()};
    for (int32_t column : {0, 35})
        EXPECT_EQ(gridSpaceShotCoverage(*g.map, vec2(0, -6), vec2(0, 1), false, column, sectors), 0) << column;
    // One entry of row 0: its 12 rays from 4 to 80 units score the map.
    int32_t* entry = zones.data() + 5 * paShotSectors::kZoneWords;
    entry[2] = 0;
    entry[3] = 30;
    EXPECT_GT(gridSpaceShotCoverage(*g.map, vec2(0.5f, -6), vec2(0, 1), false, 5, sectors), 0);
    EXPECT_EQ(gridSpaceShotCoverage(*g.map, vec2(0.5f, -6), vec2(0, 1), false, 36, sectors), 0) << "no column 36";
}

} // namespace
