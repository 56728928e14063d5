// The packer's lookup blobs (blobpack --lookup, tools/blobpack/lookupblob.h)
// as the batting game's lookups read them: a shot's windows in the cells its
// areas cover (a later area over an earlier one), none elsewhere, the shots
// valid in each cell, the whole record block in the grid shot direction
// record; a value lookup's rows; and descriptions that are none refused with
// their line.
#include "game/bowling/CGridShotDirection.h"
#include "tests/game/bowling/bowling_fixture.h"
#include "tools/blobpack/lookupblob.h"

#include <string>

namespace {

using bowltest::BowlingLuaTest;

std::vector<uint8_t> packed(const char* text)
{
    lookupblob::Description description;
    std::string error;
    EXPECT_TRUE(lookupblob::parseDescription(text, &description, &error)) << error;
    return lookupblob::writeDescription(description);
}

using LookupPack = BowlingLuaTest;

TEST_F(LookupPack, TheLookupsReadWhatTheDescriptionSays)
{
    addBlob("shots", packed(R"(shots   # a comment
        shot Block
          area 0-5 0-5 early 350 10 ideal 355 5 late -1 -1
        shot Cut
          area 4-5 0-1 early 60 100 ideal 70 115 late 85 135
          area 5 1 early 1 2 ideal 3 4 late 5 6
    )"));
    addBlob("grid", packed("values\nrecord Calm\n  row 0 0.5 1 1 1 1 2\n  row 5 1 1 1 1 1 7\nrecord Wild\n"));
    ASSERT_EQ(run("shots = CShotLookup(assets, 'shots') grid = CBowlGridLookup(assets, 'grid')"), "");
    manager->waitForAll(nullptr, nullptr);
    EXPECT_EQ(run(R"(
        local a = shots:getTargetAreas('Cut', 4 * 6 + 1)   -- row 4, column 0
        assert(a.earlyStart == 60 and a.idealEnd == 115 and a.lateEnd == 135)
        local b = shots:getTargetAreas('Cut', 5 * 6 + 2)   -- row 5, column 1: the later area
        assert(b.earlyStart == 1 and b.lateEnd == 6)
        local none = shots:getTargetAreas('Cut', 3)
        assert(none.earlyStart == -1 and none.idealStart == -1 and none.lateEnd == -1)
        local block = shots:getTargetAreas('Block', 36)
        assert(block.idealStart == 355 and block.lateStart == -1)
        assert(shots:getValidShots(0):getCount() == 1 and shots:getValidShots(0):get(0) == 'Block')
        local cut = shots:getValidShots(24)
        assert(cut:getCount() == 2 and cut:get(1) == 'Cut')
        assert(grid:getQuality('Calm', 0) == 0.5 and grid:getQuality('Wild', 0) == 0)
        directions = CGridShotDirection()
        directions:copyTimingData(shots)
        directions:copyMentalityData(grid)
    )"),
              "");
    lua_getglobal(L, "directions");
    const auto* directions = static_cast<const CGridShotDirection*>(luaToClassInstance(L, &g_CGridShotDirectionClassInfo, -1));
    lua_pop(L, 1);
    ASSERT_NE(directions, nullptr);
    EXPECT_EQ(directions->shotCount, 2);
    EXPECT_EQ(directions->timing[1][5 * 6 + 1].idealEnd, 4);
    EXPECT_EQ(directions->mentality[0][5], 2.0f);
    EXPECT_EQ(directions->mentality[0][35], 7.0f);
    EXPECT_EQ(directions->mentality[1][35], 0.0f);
    run("shots, grid, directions = nil collectgarbage() collectgarbage()");
}

TEST_F(LookupPack, DescriptionsThatAreNoneAreRefusedWithTheirLine)
{
    const struct {
        const char* text;
        const char* error;
    } rows[] = {
        {"", "no records"},
        {"shots\n", "no records"},
        {"quality\n", "line 1: the first statement"},
        {"shots extra\n", "line 1: the kind takes no arguments"},
        {"shots\n  area 0 0 early 1 2 ideal 3 4 late 5 6\n", "line 2: an area before its shot"},
        {"shots\nshot A\n  area 0-6 0 early 1 2 ideal 3 4 late 5 6\n", "line 3: an area names its rows"},
        {"shots\nshot A\n  area 3-1 0 early 1 2 ideal 3 4 late 5 6\n", "line 3: an area names its rows"},
        {"shots\nshot A\n  area 0 0 early 1 2 ideal 3 360 late 5 6\n", "line 3: an area gives early"},
        {"shots\nshot A\n  area 0 0 early 1 2 late 5 6 ideal 3 4\n", "line 3: an area gives early"},
        {"shots\nshot A\nshot A\n", "line 3: a name given twice"},
        {"values\nrecord V\n  row 6 1 1 1 1 1 1\n", "line 3: a row's index"},
        {"values\nrecord V\n  row 0 1 1 1 1 1\n", "line 3: a row holds six numbers"},
        {"values\nrecord V\n  area 0 0 early 1 2 ideal 3 4 late 5 6\n", "line 3: an unknown statement"},
    };
    for (const auto& row : rows) {
        lookupblob::Description description;
        std::string error;
        EXPECT_FALSE(lookupblob::parseDescription(row.text, &description, &error)) << row.text;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.text << " gave " << error;
    }
}

} // namespace
