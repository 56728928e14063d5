// The statistics helper: the averages and rates from counts, the texts
// (average rounded by the print, rates cut to two decimals first, "N/A" for
// no figure), and the Lua table of ten functions.
#include "engine/core/text/paFixedString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/metagame/statistics/StatisticsHelper.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the rate arithmetic by value and then the printed forms, first from C++ and again through
// the Lua table. The number functions take plain counts and return 0 where there is no figure to
// give. The text functions print that same 0 as "N/A", so both halves depend on one meaning of 0.
// A script and a C++ caller must see the same results.
TEST(StatisticsHelper, NumbersFromCounts)
{
    using namespace StatisticsHelper;
    struct Case {
        const char* what;
        double value;
        double expected;
    };
    // The batting average divides by innings less not outs, 57 / (3 - 1) = 28.5, and gives the
    // runs themselves when that difference is zero or less. Economy takes runs, balls and balls
    // per over: 7 * 6 / 4 = 10.5. In the other rates a zero divisor gives 0.
    const Case cases[] = {
        {"no runs", getBattingAverage(0, 5, 1), 0.0},
        {"all not out", getBattingAverage(57, 3, 3), 57.0},
        {"more not-outs than innings", getBattingAverage(57, 2, 3), 57.0},
        {"two dismissals", getBattingAverage(57, 3, 1), 28.5},
        {"strike rate off no balls", getBattingStrikeRate(1, 0), 0.0},
        {"strike rate", getBattingStrikeRate(30, 40), 75.0},
        {"bowling average without wickets", getBowlingAverage(30, 0), 0.0},
        {"bowling average", getBowlingAverage(45, 3), 15.0},
        {"bowling strike rate, nothing", getBowlingStrikeRate(0, 0), 0.0},
        {"bowling strike rate", getBowlingStrikeRate(60, 4), 15.0},
        {"economy", getBowlingEconomyRate(30, 60, 6), 3.0},
        {"economy of a part over", getBowlingEconomyRate(7, 4, 6), 10.5},
        {"economy without runs", getBowlingEconomyRate(0, 60, 6), 0.0},
        {"economy of no balls per over", getBowlingEconomyRate(30, 60, 0), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.value, c.expected) << c.what;
}

TEST(StatisticsHelper, TextsCutRatesAndRoundAverages)
{
    using namespace StatisticsHelper;
    using Format = void (*)(paFixedString&, float);
    struct Case {
        Format format;
        float value;
        const char* expected;
    };
    // A batting strike rate of 600 is six runs off every ball and still prints; 600.5 is beyond
    // that and has no figure. 4.999 shows the two rules side by side: a rate is cut to 4.99, an
    // average rounds to 5.00. 0.001 prints as "0.00", so the test for no figure looks at the value
    // before it is cut or rounded.
    const Case cases[] = {
        {&formatBattingStrikeRate, 600.0f, "600.00"},
        {&formatBattingStrikeRate, 600.5f, "N/A"},
        {&formatBattingStrikeRate, 66.6666f, "66.66"},
        {&formatBowlingRate, 4.999f, "4.99"},
        {&formatAverage, 4.999f, "5.00"},
        {&formatAverage, 66.6666f, "66.67"},
        {&formatBowlingRate, 66.6666f, "66.66"},
        {&formatAverage, 0.0f, "N/A"},
        {&formatBattingStrikeRate, 0.0f, "N/A"},
        {&formatBowlingRate, 0.0f, "N/A"},
        {&formatAverage, 0.001f, "0.00"},
        {&formatBowlingRate, 0.001f, "0.00"},
        {&formatBowlingRate, 3.0f, "3.00"},
    };
    for (const Case& c : cases) {
        // The text starts non-empty to show that a formatter replaces it and does not append.
        paFixedString260 text("left over");
        c.format(text, c.value);
        EXPECT_STREQ(text.c_str(), c.expected) << c.value;
    }
    EXPECT_STREQ(getBowlingRateString(4.999f).c_str(), "4.99");
    EXPECT_STREQ(getAverageString(4.999f).c_str(), "5.00");
}

TEST(StatisticsHelper, Lua)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_StatisticsHelperRegistration); });
    // The script counts the table's entries, so adding or removing a function means changing the
    // 10 as well. Fractions such as 28.5 are exact in binary and can be compared with ==.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local S = native.StatisticsHelper
        local names = {}
        for name, f in pairs(S) do
            assert(type(f) == "function", name)
            names[#names + 1] = name
        end
        assert(#names == 10, "ten functions, found " .. #names)
        assert(S.getBattingAverage(0, 5, 1) == 0)
        assert(S.getBattingAverage(57, 3, 3) == 57)
        assert(S.getBattingAverage(57, 3, 1) == 28.5)
        assert(S.getBattingStrikeRate(1, 0) == 0)
        assert(S.getBowlingAverage(45, 3) == 15)
        assert(S.getBowlingStrikeRate(0, 0) == 0)
        assert(S.getBowlingEconomyRate(30, 60, 6) == 3)
        assert(S.getBattingStrikeRateString(600) == "600.00")
        assert(S.getBattingStrikeRateString(600.5) == "N/A")
        assert(S.getBowlingEconomyRateString(4.999) == "4.99")
        assert(S.getBowlingStrikeRateString(66.6666) == "66.66")
        assert(S.getBattingAverageString(4.999) == "5.00")
        assert(S.getBowlingAverageString(66.6666) == "66.67")
        assert(S.getBowlingAverageString(0) == "N/A")
    )lua"),
              "");
}

} // namespace
