// The field wear from the players' contacts: the amounts of one results
// record, and the transfer into a pitch-wear tile driven from a script.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaBind.h"
#include "game/charrender/wear/CFieldDegradationTransfer.h"
#include "game/charrender/wear/CImpactDetection.h"
#include "tests/game/replay/wear/degradation_tile_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// The results are filled by position: left foot, right foot, left hand, right hand, left spine,
// right spine, and the front in seventh place. Changing the order of the record's fields would
// silently change these cases.
struct AmountCase {
    const char* name;
    CImpactDetectionResults results;
    vec4 uniformFactor, bodyFactor;
    float uniform, body;
};

TEST(FieldWear, Amounts)
{
    const vec4 ones(1, 1, 1, 1);
    const AmountCase cases[] = {
        {"nothing touched", {}, ones, ones, 0, 0},
        {"a left foot wears the grid only", {0.05f, 0, 0, 0, 0, 0, 0, 0}, ones, ones, 0, 0.05f + 0.05f * 0},
        {"feet and hands on both sides", {0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0, 0}, ones, ones, 0, 0.1f + 0.3f + 0.2f + 0.4f},
        {"the hand weight alone", {0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0, 0}, ones, vec4(0, 2, 0, 9), 0, 2 * (0.3f + 0.4f)},
        // Left: x max(0.1, 0) + z max(0.1, 0.3) x 0.5; right: nothing.
        {"a left side lying down", {0.1f, 0, 0.3f, 0, 0.5f, 0, 0, 0}, vec4(2, 3, 4, 9), vec4(1, 0, 1, 9), 2 * 0.5f,
         0.1f + 0.3f * 0.5f},
        // The front counts for both feet through max(foot, front).
        {"face down", {0, 0, 0, 0, 0, 0, 0.25f, 0}, vec4(2, 3, 4, 9), vec4(1, 0, 1, 9), 4 * 0.25f, 2 * 0.25f},
        {"on the right side", {0, 0.2f, 0, 0, 0, 0.5f, 0, 0}, vec4(2, 3, 4, 9), vec4(1, 0, 1, 9), 3 * 0.5f,
         0.2f + 0.2f * 0.5f},
    };
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case; only the two factors are replaced and the rest keeps
        // its defaults.
        CFieldDegradationConfig config;
        config.uniformFactor = c.uniformFactor;
        config.bodyFactor = c.bodyFactor;
        const CFieldWearAmounts amounts = fieldWearAmounts(config, c.results);
        EXPECT_FLOAT_EQ(amounts.uniform, c.uniform);
        EXPECT_FLOAT_EQ(amounts.body, c.body);
    }
}

// A draw from 0 to 32767 is mapped linearly onto the default radii 0.3 to 0.4, with both ends
// reachable; 16384 lands just above 0.35.
TEST(FieldWear, StampSizeLiesBetweenTheRadii)
{
    CFieldDegradationConfig config;
    EXPECT_FLOAT_EQ(fieldWearStampSize(config, 0), 0.3f);
    EXPECT_FLOAT_EQ(fieldWearStampSize(config, 32767), 0.4f);
    EXPECT_FLOAT_EQ(fieldWearStampSize(config, 16384), 0.3f + 16384.0f / 32767.0f * 0.1f);
}

// A tile (see the fixture) fed by the transfer from a script.
class FieldWearTile : public tvtest::wear::TileTest {
protected:
    void SetUp() override
    {
        tvtest::wear::TileTest::SetUp();
        L = tvtest::openLuaState(luaRegisterVec2, luaRegisterVec4, luaRegisterCIdManager, luaRegisterCIdListBase,
                                 luaRunAllClassRegistrations);
        // The tile belongs to the fixture and the script only gets a pointer to it.
        luaPushObjectPointer(L, &g_CDegradationTileClassInfo, tile.get());
        lua_setglobal(L, "tile");
        // Names not found among the globals are looked up in the native table, so the script can
        // write CIdManager without a prefix.
        ASSERT_EQ(tvtest::runLua(L, "setmetatable(_G, {__index = native})"), "");
    }
    void TearDown() override
    {
        // The state is closed while the tile still exists, because its global refers to it.
        tvtest::closeLuaState(L);
        tvtest::wear::TileTest::TearDown();
    }
    lua_State* L = nullptr;
};

TEST_F(FieldWearTile, OneStampWhereTheSpineLayAndWearWhereAFootWent)
{
    // Starts from an unworn grid, so a value above zero can only come from the transfer.
    tile->grid.currentState.fill(0.0f);
    // Players 0, 1 and 2 stand at x = -10, 0 and 10 with y = 5. The objects are globals, so the
    // later updates use the same list and pools.
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        InitIdPoolType(CImpactDetectionResults) InitIdPoolType(CPositionInfo)
        ids = CIdManager() list = CIdList(ids)
        results = CIdPool[CImpactDetectionResults](4)
        positions = CIdPool[CPositionInfo](4)
        for id = 0, 3 do ids:allocateId(0) end
        for id = 0, 2 do
            results:insert(id, CImpactDetectionResults(), ids)
            local p = CPositionInfo() p.position = vec2(-10 + 10 * id, 5) p.facing = vec2(0, 1)
            positions:insert(id, p, ids)
            list:insert(id)
        end
        list:insert(3)  -- in neither pool: passed over
        transfer = CFieldDegradationTransferProcess(ids)
        transfer.impactResultsPool = results
        transfer.positionInfoPool = positions
        assert(math.abs(transfer.config.bodyImpactMinRadius - 0.3) < 1e-6)
    )lua"),
              "");
    // Fetches the script's pool so that the test can edit records between updates. The pointer
    // stays valid after the value is popped, since the global keeps the pool alive.
    lua_getglobal(L, "results");
    auto* pool = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    lua_settop(L, -2);
    CImpactDetectionResults* lying = findPoolRecord<CImpactDetectionResults>(pool, 0);
    CImpactDetectionResults* stepping = findPoolRecord<CImpactDetectionResults>(pool, 1);

    // Player 0 lies on his left side (body amount max(0, 0) + 0 + 0 x 0.5
    // = 0): one stamp, no wear.
    lying->spineLeft = 0.5f;
    // The old count is also the index of the stamp that comes next.
    const int32_t before = tile->history.count;
    const int32_t pending = tile->pending;
    processRand15().seed(77);
    ASSERT_EQ(tvtest::runLua(L, "transfer:update(list, tile, 1 / 60)"), "");
    // Two draws of the runtime's generator, the size and the tile's variant:
    // players with nothing to stamp draw none.
    paRand15 expected(77);
    expected.next();
    expected.next();
    // Two generators with the same seed agree on the next value only if both have made the same
    // number of draws, so this counts the draws without a counter.
    EXPECT_EQ(processRand15().next(), expected.next());
    // Stops the test if no stamp was added, as the sprite at this index is read below.
    ASSERT_EQ(tile->history.count, before + 1);
    EXPECT_EQ(tile->pending, pending + 1);
    const CDegradationSprite& sprite = tile->history.at(before);
    // Turns the stamp's span in tile coordinates back into field units. The size reaches to both
    // sides of the centre, hence the 2; the midpoint, shifted by minX, gives the player's x of
    // -10.
    const float size = (sprite.targetU1 - sprite.targetU0) / (2.0f * tile->spriteParams.scaleX);
    EXPECT_GE(size, 0.3f - 1e-5f);
    EXPECT_LE(size, 0.4f + 1e-5f);
    EXPECT_NEAR((sprite.targetU1 + sprite.targetU0) / (2.0f * tile->spriteParams.scaleX) + tile->spriteParams.minX,
                -10.0f, 1e-4f);
    for (float x : {-10.0f, 0.0f, 10.0f})
        EXPECT_EQ(tile->grid.currentState.getClampedValue(vec2(x, 5)), 0.0f) << x;

    // Player 1 stepped: wear under him only, and no stamp.
    lying->spineLeft = 0.0f;
    // A foot alone gives a body amount and no uniform amount, so the grid wears and no stamp is
    // made. The players 10 units away on either side must stay at zero.
    stepping->footR = 4.0f;
    ASSERT_EQ(tvtest::runLua(L, "transfer:update(list, tile, 1 / 60)"), "");
    EXPECT_GT(tile->grid.currentState.getClampedValue(vec2(0, 5)), 0.0f);
    EXPECT_EQ(tile->grid.currentState.getClampedValue(vec2(-10, 5)), 0.0f);
    EXPECT_EQ(tile->grid.currentState.getClampedValue(vec2(10, 5)), 0.0f);
}

} // namespace
