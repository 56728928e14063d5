// The heat map as scripts use it: its sizes, the cell reads and writes with
// their clamps, blot, flip, the levels, the file read and save through the
// engine's files (data from outside: a bad file fails its load, never the
// program) and the drawing into a texture. Each case is one row of the
// map's edge cases.
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "platform/gfx/device.h"
#include "game/fielding/coverage/CHeatMap.h"
#include "game/physics/ball/paBallServices.h"
#include "tests/engine/asset/memory_file_system.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The engine's "file" for any table a script hands in; false is an engine
// without one.
class TestEngineFiles final : public paEngineFilesService {
public:
    blobtest::MemoryFileSystem* fs;
    explicit TestEngineFiles(blobtest::MemoryFileSystem* f) : fs(f) {}
    paFileSystem* files(lua_State* L, int index) const override
    {
        if (lua_type(L, index) == LUA_TBOOLEAN)
            return nullptr;
        // Anything but a boolean or a table, nil included, raises a Lua error here instead of
        // counting as an engine without files.
        luaL_checktype(L, index, LUA_TTABLE);
        return fs;
    }
};

// Runs scripts against native maps and then looks at the same objects from C++: a script makes a
// global, global() or texture() gives the test its native side, and the cells or texels are
// compared. Files live in memory and textures on a headless device, so nothing outside the process
// is touched.
class HeatMapScript : public tvtest::SimLuaTest {
protected:
    void SetUp() override
    {
        // The base makes the Lua state, so it has to run before the services and the engine table
        // are put into it.
        SimLuaTest::SetUp();
        files.writable = true;
        // Only the engine files service is filled in. It is a member of the fixture, so the
        // pointer stays valid while the test body runs.
        luaSetBallServices(L, {nullptr, nullptr, &engineFiles, nullptr});
        ASSERT_EQ(tvtest::runLua(L, "engine = {}"), "");
    }
    void TearDown() override
    {
        // Things go in the reverse order of their making: the textures came from the manager and
        // the manager was built on the device. Both are null in a test that never called
        // texture(), which delete accepts but the release call does not.
        SimLuaTest::TearDown();
        for (CTexture2* t : textures)
            t->unload();
        delete manager;
        if (device)
            device->release();
    }
    // The reference stays good after the pop because the global still holds the map. Once a script
    // assigns another value to that name, the old map may be collected, so fetch it again after
    // such a script.
    CHeatMap& global(const char* name)
    {
        lua_getglobal(L, name);
        auto* map = static_cast<CHeatMap*>(luaCheckClassArgument(L, &g_CHeatMapClassInfo, -1));
        lua_pop(L, 1);
        return *map;
    }
    // A texture of w x h texels (none when w is 0) as the global `name`.
    CTexture2* texture(const char* name, int32_t w, int32_t h)
    {
        // The device and manager are made on the first call and shared by the later ones, so tests
        // without textures never create them.
        if (!manager) {
            device = plat::gfx::createHeadlessDevice(&system, {nullptr, 16, 16, plat::gfx::Format::Unknown});
            manager = new paTextureManager(nullptr, nullptr, nullptr, nullptr, device);
        }
        CTextureParams params(name);
        // A texture without texels still gets sides of 16; its type alone marks it as empty.
        params.width = w ? w : 16;
        params.height = w ? h : 16;
        params.type = w ? kTexType2D : kTexTypeNone; // none: a texture without texels
        CTexture2* t = manager->create(params);
        textures.push_back(t);
        luaPushObjectHandle(L, t);
        lua_setglobal(L, name);
        return t;
    }
    static uint32_t texel(CTexture2* t, int32_t x, int32_t y)
    {
        // The pitch is in bytes, so a quarter of it is the step from one row of 32-bit texels to
        // the next. The lock must be given back before a script draws, since drawing into a locked
        // texture is an error.
        const auto* texels = static_cast<const uint32_t*>(t->lockLevel0());
        const uint32_t v = texels[x + y * t->getLockPitch() / 4];
        t->unlockLevel0();
        return v;
    }

    blobtest::MemoryFileSystem files;
    // Takes the address of files, the member declared just before it.
    TestEngineFiles engineFiles{&files};
    std::vector<CTexture2*> textures;
    plat::gfx::System system;
    plat::gfx::Device* device = nullptr;
    paTextureManager* manager = nullptr;
};

TEST_F(HeatMapScript, SizesAndConstruction)
{
    // A map takes its base cells, two chains of levels and a 32-byte header: 64 x 64 + 2 x (32 x
    // 32 + 16 x 16) + 32 = 6688, and 256 + 32 = 288 without levels. The refused sizes cover a
    // zero, negative, fractional or too long side and too many levels.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        m = CHeatMap(64, 64, 2)
        assert(m:getFetchSize() == 6688)
        assert(CHeatMap(16, 16, 0):getFetchSize() == 288)
        for _, bad in ipairs({{0, 4, 0}, {4, 4, 13}, {5000, 4, 0}, {4.5, 4, 0}, {4, -4, 0}}) do
            expectError(function() return CHeatMap(bad[1], bad[2], bad[3]) end, "CHeatMap: sides of 1 to 4096")
        end
        expectError(function() return CHeatMap("x", 4, 0) end)
        -- A side pair of maps, as the influence jobs take them.
        local pair = CSidePair[CHeatMap](16, 16, 1)
        assert(pair:get(1):getFetchSize() == 16 * 16 + 2 * 64 + 32 - 16 + 16)
        assert(near(pair:get(2):getheatat(vec2(0, 0)), 127 / 255, 1e-6))
    )lua"),
              "");
    // The base cells and both chains lie in one run of 4096 + 2560 = 6656 bytes, and construction
    // sets all of them to 127, the middle heat.
    const CHeatMap& m = global("m");
    ASSERT_EQ(m.width * m.height + 2 * (32 * 32 + 16 * 16), 6656);
    for (int32_t i = 0; i < 6656; ++i)
        ASSERT_EQ(m.cells()[i], 127) << i;
}

TEST_F(HeatMapScript, CellReadsAndWritesClampToTheGrid)
{
    // setheatat counts cells from the middle of the grid, so 32 is added on each axis: (-5, 3) is
    // cell (27, 35), and (100, -100) is clamped to (63, 0). The heat is clamped to 0 to 1,
    // multiplied by 255 and cut to an integer: 0.5 gives 127 and 0.25 gives 63. This differs from
    // setHeatAtWorld, whose values start at -1.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        m = CHeatMap(64, 64, 0)
        m:zeroMap()
        m:setheatat(0, 0, 1)
        m:setheatat(100, -100, 0.5)
        m:setheatat(-5, 3, -2)
        m:setheatat(2^40, 0, 0.25)
    )lua"),
              "");
    CHeatMap& m = global("m");
    EXPECT_EQ(m.cell(32, 32), 255);
    EXPECT_EQ(m.cell(63, 0), 127);
    EXPECT_EQ(m.cell(27, 35), 0);
    EXPECT_EQ(m.cell(63, 32), 63);
    // These cells feed the reads below. A read blends neighbouring cells: x = -21.5 is column
    // 10.5, halfway between 0 and 100, and -21.75 is column 10.25, a quarter of the way. The last
    // column has no right neighbour, so it must give its own 200. A NaN coordinate reads as 0.
    m.cell(10, 40) = 0;
    m.cell(11, 40) = 100;
    m.cell(63, 10) = 200;
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local function heat(x, y, cell) assert(near(m:getheatat(vec2(x, y)), cell / 255, 1e-6)) end
        assert(m:getheatat(vec2(0/0, 0)) == 0)
        assert(m:getheatat(vec2(0, 0/0)) == 0)
        heat(31, -22, 200)     -- the last column: that cell exactly
        heat(1000, -22, 200)   -- clamped to it
        heat(-21.5, 8, 50)     -- halfway from 0 to 100
        heat(-21.75, 8, 25)
        heat(0, 0, 255)
    )lua"),
              "");
}

TEST_F(HeatMapScript, BlotRaisesADiscAndLowersTheRestOfItsBlocks)
{
    // The arguments are the centre in cells from the middle, the strength and the radius. On the
    // narrow map (9, 0) is cell (19, 2), the last column. A NaN centre or a radius of 0 must leave
    // the map alone.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        zeros = CHeatMap(64, 64, 0)
        zeros:zeroMap()
        zeros:blotEntityInfluenceImmediate(vec2(0, 0), 1, 4)
        twos = CHeatMap(64, 64, 0)
        twos:resetMap(200 + 256)  -- the low byte
        twos:blotEntityInfluenceImmediate(vec2(0, 0), 1, 4)
        -- A width that is no multiple of 16: the last block is cut at the row's end.
        narrow = CHeatMap(20, 4, 0)
        narrow:resetMap(200)
        narrow:blotEntityInfluenceImmediate(vec2(9, 0), 1, 2)
        none = CHeatMap(64, 64, 0)
        none:blotEntityInfluenceImmediate(vec2(0/0, 0), 1, 4)
        none:blotEntityInfluenceImmediate(vec2(0, 0), 1, 0)
    )lua"),
              "");
    // Cells at a distance of 4 or more get nothing, such as (36, 32) at exactly 4 and (29, 29) at
    // 4.24. Outside the disc the lowering stops at 0 and does not wrap to 255.
    CHeatMap& zeros = global("zeros");
    EXPECT_EQ(zeros.cell(32, 32), 255);
    EXPECT_GT(zeros.cell(33, 32), 0);
    for (const auto& c : {std::pair{36, 32}, {32, 28}, {29, 29}, {16, 30}})
        EXPECT_EQ(zeros.cell(c.first, c.second), 0) << c.first << "," << c.second;
    // Radius 4 around column 32 reaches columns 28 to 35, which lie in two blocks of 16: 16 to 31
    // and 32 to 47. The cells just beyond those blocks and rows must keep their 200.
    CHeatMap& twos = global("twos");
    EXPECT_EQ(twos.cell(32, 32), 255);
    // Rows 28 to 35, blocks of columns 16 to 47: outside the disc 200 -> 199.
    EXPECT_EQ(twos.cell(16, 30), 199);
    EXPECT_EQ(twos.cell(47, 35), 199);
    EXPECT_EQ(twos.cell(15, 30), 200);
    EXPECT_EQ(twos.cell(48, 30), 200);
    EXPECT_EQ(twos.cell(20, 27), 200);
    EXPECT_EQ(twos.cell(20, 36), 200);
    // Columns 16 to 19 form the cut last block. Its cells outside the disc are lowered by 1 like
    // those of a full block.
    CHeatMap& narrow = global("narrow");
    EXPECT_EQ(narrow.cell(19, 2), 255);
    EXPECT_EQ(narrow.cell(16, 0), 199);
    EXPECT_EQ(narrow.cell(15, 0), 200) << "the block of columns 0 to 15 is not touched";
    const CHeatMap& none = global("none");
    for (int32_t i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(none.cells()[i], 127) << i;
}

TEST_F(HeatMapScript, FlipLevelsAndThePatterns)
{
    ASSERT_EQ(tvtest::runLua(L, "m = CHeatMap(16, 4, 2) c = CHeatMap(64, 64, 1) c:debugChequerMap(true)"), "");
    CHeatMap& m = global("m");
    // flip turns the map by half a turn: cell (c, r) goes to (15 - c, 3 - r), so (0, 0) lands on
    // (15, 3) and (15, 1) on (0, 2).
    m.cell(0, 0) = 9;
    m.cell(15, 1) = 7;
    m.cell(0, 0 + 0) = 9;
    ASSERT_EQ(tvtest::runLua(L, "m:flip()"), "");
    EXPECT_EQ(m.cell(15, 3), 9);
    EXPECT_EQ(m.cell(0, 2), 7);
    m.cell(0, 0) = 10;
    m.cell(1, 0) = 20;
    m.cell(0, 1) = 30;
    m.cell(1, 1) = 40;
    ASSERT_EQ(tvtest::runLua(L, "m:generateMinMaxMap()"), "");
    EXPECT_EQ(m.cells()[m.minimumLevelOffset(1)], 10);
    EXPECT_EQ(m.cells()[m.minimumLevelOffset(1) + m.chainSize()], 40);
    ASSERT_EQ(tvtest::runLua(L, "m:resetMap(3)"), "");
    EXPECT_EQ(m.cells()[m.minimumLevelOffset(2) + m.chainSize()], 3) << "every level";

    // The base pattern is the sum of a column part and a row part, scaled by 255 and cut: 2/32
    // gives 15.9 and so 15, 16/32 + 16/32 gives 255, and 1/32 gives 7.97 and so 7.
    const CHeatMap& c = global("c");
    EXPECT_EQ(c.cells()[0], 15);      // 1/32 + 1/32
    EXPECT_EQ(c.cells()[15 + 15 * 64], 255);
    EXPECT_EQ(c.cells()[31 + 0 * 64], 7);
    // The levels hold a pattern of their own, not the minimum or maximum of the base. Level 1 is
    // 32 cells wide, so index 1 + 32 is column 1 of row 1.
    const uint8_t* level = c.cells() + c.minimumLevelOffset(1);
    EXPECT_EQ(level[0], 255);
    EXPECT_EQ(level[1], 127);
    EXPECT_EQ(level[1 + 32], 0);
    EXPECT_EQ(level[1 + c.chainSize()], 127) << "both chains";
    // The debugging methods are only called, to show that they take these arguments without a Lua
    // error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        m:debugPrint() m:debugDrawGrid() m:colourHotSpot(vec2(0, 0), vec2(1, 1), true, vec2(0, 1), 1, 2)
        m:debugSearchBestShotDirection(vec2(0, 0), vec2(1, 1), false, vec2(0, 1), vec2(1, 0), 1, 2)
    )lua"),
              "");
}

TEST_F(HeatMapScript, TheFileIsReadAndSavedAsInvertedBytes)
{
    // The map has 64 x 64 = 4096 base cells, so the second file is one byte short. A file byte is
    // 255 minus the cell: zeros load as 255 and are saved as zeros again.
    files.files["zeros.heat"] = std::vector<uint8_t>(4096, 0);
    files.files["short.heat"] = std::vector<uint8_t>(4095, 0);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        m = CHeatMap(64, 64, 1)
        m:initialiseFromFilename(engine, "zeros.heat")
        assert(m:save(engine, "back.heat") == true)
        s = CHeatMap(64, 64, 1)
        expectError(function() s:initialiseFromFilename(engine, "short.heat") end,
                    "\"short.heat\" does not open or holds fewer than 4096 bytes")
        expectError(function() s:initialiseFromFilename(engine, "missing.heat") end, "does not open")
        expectError(function() s:initialiseFromFilename(false, "zeros.heat") end, "no file system \"file\"")
        expectError(function() s:initialiseFromFilename(nil, "zeros.heat") end)
    )lua"),
              "");
    const CHeatMap& m = global("m");
    for (int32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(m.cells()[i], 255) << i;
    EXPECT_EQ(m.cells()[4096], 127) << "the levels are not read";
    EXPECT_EQ(files.files["back.heat"], std::vector<uint8_t>(4096, 0));
    const CHeatMap& s = global("s");
    for (int32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(s.cells()[i], 127) << "a short read leaves the map as it was";
}

TEST_F(HeatMapScript, AFailedSaveIsNeverShownAsSuccess)
{
    ASSERT_EQ(tvtest::runLua(L, "m = CHeatMap(16, 16, 0)"), "");
    struct Case {
        int32_t failOpens;
        int64_t writeLimit;
        const char* result;
        int32_t opens;
    };
    // The map saves 256 bytes, so a limit of 100 cuts the write short, while -1 sets no limit.
    // Only a failed open is tried again, and just once; a short write ends with one open.
    const Case cases[] = {
        {1, -1, "true", 2},  // the second try opens
        {2, -1, "false", 2}, // two tries, no error
        {0, 100, "false", 1}, // a short write
    };
    for (const Case& c : cases) {
        // The file system is shared by the rows, so its limits and its count of opens are set
        // afresh for each.
        files.failOpens = c.failOpens;
        files.writeLimit = c.writeLimit;
        files.opens = 0;
        EXPECT_EQ(tvtest::evalLua(L, "tostring(m:save(engine, 'out.heat'))"), c.result) << c.failOpens;
        EXPECT_EQ(files.opens, c.opens);
    }
    // Without the service save raises an error; a failed open or write returns false instead.
    luaSetBallServices(L, {});
    EXPECT_NE(tvtest::runLua(L, "m:save(engine, 'out.heat')").find("no engine files (CGameEngine) service"),
              std::string::npos);
}

TEST_F(HeatMapScript, DrawingIntoATexture)
{
    CTexture2* big = texture("big", 16, 8);
    CTexture2* small = texture("small", 4, 4);
    texture("unloaded", 0, 0);
    ASSERT_EQ(tvtest::runLua(L, "m = CHeatMap(16, 8, 1)"), "");
    CHeatMap& m = global("m");
    // Only the base is cleared here. generateMinMaxMap must follow the cell writes, because the
    // draws of level 1 below read the levels.
    memset(m.cells(), 0, 16 * 8);
    m.cell(0, 0) = 255;
    m.cell(1, 0) = 51;
    m.cell(2, 1) = 200;
    CHeatMap::generateMinMaxMap(&m);
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        m:addIntoTexture(big, 0, false, 1, true)
        m:addIntoTexture(small, 0, false, 1, true)
        m:addIntoTexture(unloaded, 0, false, 1, true)
    )lua"),
              "");
    // Row n of the map is texel row height - 1 - n; opaque grey.
    EXPECT_EQ(texel(big, 0, 7), 0xFFFFFFFFu);
    EXPECT_EQ(texel(big, 1, 7), 0xFF333333u);
    EXPECT_EQ(texel(big, 2, 6), 0xFFC8C8C8u);
    EXPECT_EQ(texel(big, 3, 7), 0xFF000000u);
    EXPECT_EQ(texel(small, 0, 3), 0xFFFFFFFFu) << "a smaller texture shows the low corner";
    EXPECT_EQ(texel(small, 2, 2), 0xFFC8C8C8u);

    // Without clearing, adding moves the grey towards white by the cell's
    // heat and subtracting towards black.
    ASSERT_EQ(tvtest::runLua(L, "m:addIntoTexture(big, 0, false, 0.5, false) m:subtractFromTexture(small, 1, false)"), "");
    // Cell (1, 0) holds 51, a heat of 0.2, which a strength of 0.5 halves to 0.1. The grey becomes
    // 0.28 x 255 = 71.4, cut to 0x47. White has no room left and stays.
    EXPECT_EQ(texel(big, 0, 7), 0xFFFFFFFFu);
    EXPECT_EQ(texel(big, 1, 7), 0xFF474747u); // 0.2 + 0.8 x 0.1
    EXPECT_EQ(texel(small, 0, 3), 0xFF000000u);
    EXPECT_EQ(texel(small, 1, 3), 0xFF282828u); // 0.2 - 0.2 x 0.2

    // A reduced level is drawn enlarged: maximum level 1 over 2 x 2 cells.
    ASSERT_EQ(tvtest::runLua(L, "m:addIntoTexture(big, 1, false, 1, true)"), "");
    // Texel (1, 6) is cell (1, 1), drawn from level cell (0, 0) with its maximum of 255. Texel (2,
    // 7) is cell (2, 0), whose block takes its 200 from cell (2, 1).
    EXPECT_EQ(texel(big, 1, 6), 0xFFFFFFFFu);
    EXPECT_EQ(texel(big, 2, 7), 0xFFC8C8C8u);
    // With true as the third argument the minimum chain is drawn, and the block's other cells are
    // 0.
    ASSERT_EQ(tvtest::runLua(L, "m:addIntoTexture(big, 1, true, 1, true)"), "");
    EXPECT_EQ(texel(big, 1, 6), 0xFF000000u);

    // The test holds the lock itself, so each draw into big must fail. The unloaded texture is no
    // error: colouring it does nothing.
    ASSERT_NE(big->lockLevel0(), nullptr);
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        expectError(function() m:addIntoTexture(big, 0, false, 1, true) end, "the texture \"big\" cannot be locked")
        expectError(function() m:subtractFromTexture(big, 1, true) end, "cannot be locked")
        expectError(function() heatmap_colourTexture(big) end, "cannot be locked")
        expectError(function() m:addIntoTexture(small, 2, false, 1, true) end, "level 2 is not one of 0 to 1")
        expectError(function() m:addIntoTexture(m, 0, false, 1, true) end)
        heatmap_colourTexture(unloaded)
    )lua"),
              "");
    big->unlockLevel0();
}

TEST_F(HeatMapScript, TheColourRampBands)
{
    CTexture2* t = texture("t", 5, 1);
    auto* texels = static_cast<uint32_t*>(t->lockLevel0());
    // Greys by the band of u = 1 - grey: u 0, 0.502 (white), 0.71, 1, and
    // one just under 0.49.
    const uint32_t greys[] = {255, 127, 74, 0, 131};
    // The texture has a single row, so the texels can be indexed without the pitch.
    for (int32_t i = 0; i < 5; ++i)
        texels[i] = 0xFF000000u | greys[i] << 16 | greys[i] << 8 | greys[i];
    t->unlockLevel0();
    ASSERT_EQ(tvtest::runLua(L, "heatmap_colourTexture(t)"), "");
    // (alpha, red, green, blue)
    EXPECT_EQ(texel(t, 0, 0), 0x400000FFu);
    // Alpha is 0 around the white middle and 0x40 at both ends. Grey 131 is u = 124 / 255 = 0.486:
    // already tinted towards blue, yet still with alpha 0.
    EXPECT_EQ(texel(t, 1, 0), 0x00FFFFFFu);
    EXPECT_EQ(texel(t, 2, 0), 0x1DFF7272u);
    EXPECT_EQ(texel(t, 3, 0), 0x40FFFF00u);
    EXPECT_EQ(texel(t, 4, 0), 0x00E2E2FFu);
}

} // namespace
