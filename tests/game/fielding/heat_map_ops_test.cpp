// The influence update's operations on a heat map: their exact integer
// results are what the bowler and the shot angles read, so a rounding change
// moves every judged direction.
#include "game/fielding/coverage/CHeatMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks fade, blur, setHeatAtWorld and the building of the levels against exact cell values on
// small maps. MapBytes owns the memory its map is built in: 16 spare bytes let align round the
// start up to a 16-byte boundary. storage must stay declared before map, as members are
// initialised in that order. fill writes the base cells alone, so the levels keep their old bytes.
struct MapBytes {
    std::vector<uint8_t> storage;
    CHeatMap* map;
    MapBytes(int32_t w, int32_t h, int32_t levels)
        : storage(size_t(CHeatMap::fetchSize(w, h, levels)) + 16),
          map(CHeatMap::constructInPlace(align(storage.data()), w, h, levels))
    {
    }
    static void* align(uint8_t* p) { return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t(15)); }
    void fill(uint8_t v) { memset(map->cells(), v, size_t(map->width) * size_t(map->height)); }
};

TEST(HeatMapOps, FadeTakesThreeIn256)
{
    MapBytes m(16, 4, 0);
    const uint8_t in[] = {255, 1, 0, 128};
    // A cell becomes cell x 253 / 256 with the fraction dropped: 255 gives 252.01 and so 252, 128
    // gives 126.5 and so 126, 1 gives 0.
    const uint8_t out[] = {252, 0, 0, 126};
    for (int32_t i = 0; i < 4; ++i)
        m.map->cell(i, 0) = in[i];
    CHeatMap::fade(m.map);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m.map->cell(i, 0), out[i]) << int(in[i]);
}

TEST(HeatMapOps, BlurOfAUniformMapKeepsTheOuterRows)
{
    MapBytes m(32, 16, 0), scratch(32, 16, 0);
    m.fill(100);
    CHeatMap::blur(m.map, scratch.map);
    // Each pass takes 2 off a uniform 100: 98 after the rows, 96 after the columns. Rows 0 to 3
    // and 12 to 15 of the map stay at 100.
    for (int32_t n = 0; n < 16; ++n)
        for (int32_t col : {0, 1, 5, 30, 31})
            EXPECT_EQ(m.map->cell(col, n), n < 4 || n >= 12 ? 100 : 96) << col << "," << n;
    EXPECT_EQ(scratch.map->cell(0, 0), 98) << "the row pass, taps clamped at the row's end";
}

TEST(HeatMapOps, SetHeatAtWorldClampsToTheGrid)
{
    // Cells are 4 units wide: x = 5 is column 5 / 4 + 8 = 9.25, so 9. Values -1 to 1 map to 0 to
    // 255, and NaN falls to the low end.
    MapBytes m(16, 8, 1);
    const struct {
        vec2 point;
        float value;
        int32_t column, row;
        uint8_t cell;
    } cases[] = {
        {vec2(-1000.0f, 1000.0f), 2.0f, 0, 7, 255},
        {vec2(0.0f, 0.0f), 0.0f, 8, 4, 127},
        {vec2(5.0f, -5.0f), -1.0f, 9, 2, 0},
        {vec2(std::nanf(""), 1000.0f), std::nanf(""), 0, 7, 0},
    };
    for (const auto& c : cases) {
        m.fill(50);
        CHeatMap::setHeatAtWorld(m.map, c.point, c.value);
        EXPECT_EQ(m.map->cell(c.column, c.row), c.cell) << c.column << "," << c.row;
    }
}

TEST(HeatMapOps, MinMaxLevelsFromTheBase)
{
    MapBytes m(16, 4, 2);
    m.fill(100);
    m.map->cell(0, 0) = 10;
    m.map->cell(1, 0) = 20;
    m.map->cell(0, 1) = 30;
    m.map->cell(1, 1) = 40;
    CHeatMap::generateMinMaxMap(m.map);
    const uint8_t* c = m.map->cells();
    // Level 1 is 8 x 2 and level 2 is 4 x 1. The maximum chain follows the minimum chain, hence
    // the step of chainSize.
    EXPECT_EQ(c[m.map->minimumLevelOffset(1)], 10);
    EXPECT_EQ(c[m.map->minimumLevelOffset(1) + m.map->chainSize()], 40);
    EXPECT_EQ(c[m.map->minimumLevelOffset(2)], 10) << "level 2 from level 1";
    EXPECT_EQ(c[m.map->minimumLevelOffset(2) + m.map->chainSize()], 100);
    EXPECT_EQ(m.map->chainSize(), 8 * 2 + 4 * 1);
}

} // namespace
