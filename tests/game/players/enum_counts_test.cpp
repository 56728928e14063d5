// The "Count" of the scripts' enums is the number of their values: the last
// value sits at Count - 1, nothing at Count, and "Count" is a number, not an
// enumerator.
#include "tests/game/players/field_lua_fixture.h"
#include "tests/support/lua_run.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EnumCountCase {
    const char* enumName;
    int32_t count;
    const char* last; // the value at count - 1
};

void PrintTo(const EnumCountCase& c, std::ostream* os) { *os << c.enumName; }

class EnumCounts : public playertest::FieldLuaTest, public ::testing::WithParamInterface<EnumCountCase> {};

TEST_P(EnumCounts, CountIsTheNumberOfValues)
{
    const EnumCountCase& c = GetParam();
    const std::string e = c.enumName;
    EXPECT_EQ(tvtest::evalLua(L, "type(" + e + ".Count) .. ' ' .. " + e + ".Count"),
              "number " + std::to_string(c.count));
    EXPECT_EQ(tvtest::evalLua(L, "tostring(" + e + ".fromInt(" + e + ", " + std::to_string(c.count - 1) + "))"),
              c.last);
    EXPECT_EQ(tvtest::evalLua(L, "tostring(" + e + ".fromInt(" + e + ", " + e + ".Count))"), "nil");
}

INSTANTIATE_TEST_SUITE_P(Enums, EnumCounts,
                         ::testing::Values(EnumCountCase{"CFielderDistanceType", 7, "GullyDistance"},
                                           EnumCountCase{"BowlerTypes", 5, "BowlerTypeFingerSpin"},
                                           EnumCountCase{"PlayerMentality", 6, "Radical"},
                                           EnumCountCase{"RunnerDecision", 6, "ReactHit"},
                                           EnumCountCase{"CStump", 3, "NonStrikerEnd"}),
                         [](const ::testing::TestParamInfo<EnumCountCase>& i) { return std::string(i.param.enumName); });

} // namespace
