// CPlayerStats: saturating counters as scripts set them, the field list and
// table, and the saved record.
#include "game/rules/scorecard/CPlayerStats.h"

#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PlayerMatchStatsScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCPlayerStats(scope);
    }
};

TEST_F(PlayerMatchStatsScript, SettersSaturateAtTheFieldsMaximum)
{
    struct Case {
        const char* field;
        const char* value;
        const char* stored;
    };
    const Case cases[] = {
        {"runsScored", "70000", "65535"},  {"runsScored", "65535", "65535"},  {"runsScored", "123", "123"},
        {"stumpings", "300", "255"},       {"stumpings", "255", "255"},       {"catchesDropped", "256", "255"},
        {"catches", "-1", "65535"},        {"oversBowled", "0", "0"},         {"dotBallsBowled", "-70000", "65535"},
        {"timeAtCrease", "-5", "-5"},      {"timeAtCrease", "2147483647", "2147483647"},
    };
    for (const Case& c : cases) {
        const std::string code = std::string("(function() local s = native.CPlayerStats() s.") + c.field + " = " +
                                 c.value + " return s." + c.field + " end)()";
        EXPECT_EQ(tvtest::evalLua(L, code), c.stored) << c.field << " = " << c.value;
    }
}

TEST_F(PlayerMatchStatsScript, ListAndTableNameTheSeventeenFields)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local s = native.CPlayerStats()
        local list = s:getList()
        assert(#list == 17, #list)
        assert(list[1] == "runsScored" and list[12] == "stumpings" and list[17] == "timeAtCrease", list[12])
        local t = s:getTable()
        local keys = 0
        for k, v in pairs(t) do keys = keys + 1 assert(v == 0, k) end
        assert(keys == 17, keys)
        for _, name in ipairs(list) do assert(t[name] == 0, name) end
        s.wicketsTaken = 4
        s.timeAtCrease = -9
        assert(s:getTable().wicketsTaken == 4 and s:getTable().timeAtCrease == -9)
    )"),
              "");
}

TEST(PlayerMatchStats, NewRecordIsZero)
{
    const CPlayerStats zero{};
    const CPlayerStats made;
    EXPECT_EQ(memcmp(&zero, &made, sizeof made), 0);
}

TEST(PlayerMatchStats, SavedAndReadBackUnchanged)
{
    paKeyedBlob schema;
    CPlayerStats::addKeyedFields(&schema);
    EXPECT_EQ(schema.headerSize(), 210);
    EXPECT_EQ(schema.getDataSize(), 34u);

    CPlayerStats stats;
    stats.runsScored = 65535;
    stats.ballsFaced = 2;
    stats.runsFours = 3;
    stats.runsSixes = 4;
    stats.ballsBowled = 5;
    stats.runsConceded = 6;
    stats.wicketsTaken = 7;
    stats.maidensBowled = 8;
    stats.noBallsBowled = 9;
    stats.widesBowled = 10;
    stats.catches = 11;
    stats.stumpings = 255;
    stats.runOuts = 13;
    stats.catchesDropped = 14;
    stats.dotBallsBowled = 15;
    stats.oversBowled = 16;
    stats.timeAtCrease = -17;

    CDataBuffer buffer(schema.headerSize() + int32_t(schema.getDataSize()));
    const int32_t base = schema.writeHeader(&buffer, 0);
    stats.writeKeyed(schema, &buffer, base);

    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    CPlayerStats read;
    read.catches = 999; // reading starts from zero, not from this
    EXPECT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(memcmp(&read, &stats, sizeof stats), 0);
}

TEST(PlayerMatchStats, AbsentFieldsReadAsZero)
{
    paKeyedBlob older; // a record that knew only the batting figures
    older.addField("runsScored", 2);
    older.addField("ballsFaced", 2);
    CDataBuffer buffer(64);
    const int32_t base = older.writeHeader(&buffer, 0);
    const uint16_t runs = 87, balls = 120;
    older.writeField(&buffer, base, "runsScored", &runs, 2);
    older.writeField(&buffer, base, "ballsFaced", &balls, 2);

    paKeyedBlob stored;
    ASSERT_EQ(stored.readHeader(&buffer, 0), base);
    CPlayerStats read;
    read.wicketsTaken = 3;
    EXPECT_TRUE(read.readKeyed(stored, &buffer, base));
    EXPECT_EQ(read.runsScored, 87);
    EXPECT_EQ(read.ballsFaced, 120);
    EXPECT_EQ(read.wicketsTaken, 0);
}

} // namespace
