// Fetch sizes of the records scripts hand to jobs: a plain record's size
// rounded up to 16, or the size a record states for itself; and every
// script-made value stored in at least its fetch size, so a job slot over
// it (which takes the whole fetch size) stays inside its storage.
#include "engine/luabind/paLuaClass.h"
#include "tests/game/players/field_lua_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct FetchSizeCase {
    const char* record;
    int32_t fetchSize;
};

void PrintTo(const FetchSizeCase& c, std::ostream* os) { *os << c.record; }

class FetchSizes : public playertest::FieldLuaTest, public ::testing::WithParamInterface<FetchSizeCase> {};

TEST_P(FetchSizes, AScriptsValueHoldsItsWholeFetchSize)
{
    const FetchSizeCase& c = GetParam();
    const std::string name = c.record;
    EXPECT_EQ(tvtest::evalLua(L, name + ".getFetchSize()"), std::to_string(c.fetchSize));
    ASSERT_EQ(tvtest::runLua(L, "value = " + name + "()"), "");
    EXPECT_EQ(tvtest::evalLua(L, "value:getFetchSize()"), std::to_string(c.fetchSize));
    lua_getglobal(L, "value");
    EXPECT_GE(luaInlineInstanceBytes(L, -1), c.fetchSize);
    lua_settop(L, 0);
}

INSTANTIATE_TEST_SUITE_P(Records, FetchSizes,
                         ::testing::Values(
                             // Plain records: their size rounded up to 16.
                             FetchSizeCase{"CBoundaryConfig", 80}, FetchSizeCase{"CScorePredictionKnowledge", 16},
                             FetchSizeCase{"CCleanHitInfo", 16}, FetchSizeCase{"CVelocityInfo", 16},
                             FetchSizeCase{"CPositionInfo", 16}, FetchSizeCase{"CTimeKnowledge", 16},
                             FetchSizeCase{"CRuleDict", 1552}, FetchSizeCase{"CMovementRangesConfig", 256},
                             // Records whose fetch size is their own size.
                             FetchSizeCase{"CThrowConfig", 68}, FetchSizeCase{"CFielderSelectionKnowledge", 20},
                             FetchSizeCase{"CStumpsEntity", 3}),
                         [](const ::testing::TestParamInfo<FetchSizeCase>& i) { return std::string(i.param.record); });

// A pool keeps velocity records at their 8-byte value size; a record it hands
// a script is a value stored in its whole fetch size like any other.
using FetchSizeLua = playertest::FieldLuaTest;

TEST_F(FetchSizeLua, AVelocityPoolKeepsValueSizedRecordsAndHandsOutWholeFetches)
{
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        ids = CIdManager()
        ids:allocateId(0)
        InitIdPoolType(CVelocityInfo)
        pool = CIdPool[CVelocityInfo](4)
        local v = CVelocityInfo()
        v.velocity = vec2(2, 3)
        pool:insert(0, v, ids)
        copy = pool:get(0)
        assert(copy.velocity.y == 3)
    )lua"),
              "");
    // 144 bytes of header, 4 records of 8 bytes, 4 position bytes, padded.
    EXPECT_EQ(tvtest::evalLua(L, "pool:getFetchSize()"), "192");
    lua_getglobal(L, "copy");
    EXPECT_GE(luaInlineInstanceBytes(L, -1), 16);
    lua_settop(L, 0);
}

} // namespace
