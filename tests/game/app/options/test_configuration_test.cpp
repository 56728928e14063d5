// The automated test runs' configurations: each applies its own options over
// its parent's, and options the program already holds win.
#include "game/app/options/paCommandLine.h"
#include "game/app/options/paTestConfigurations.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConfigCase {
    const char* name;
    int32_t options; // after the parent's, with overrides counted once
};

class TestConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(TestConfig, AppliesItsOptionsOverItsParents)
{
    paCommandLine registry;
    applyTestConfiguration(GetParam().name, registry);
    EXPECT_EQ(registry.getOptions().getCount(), GetParam().options) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Eight, TestConfig,
                         ::testing::Values(ConfigCase{"basic", 17}, ConfigCase{"mp", 27},
                                           ConfigCase{"stadiummemoryreport", 19}, ConfigCase{"animviewer", 4},
                                           ConfigCase{"frontend", 16}, ConfigCase{"soakcareer", 8},
                                           ConfigCase{"soaknets", 5}, ConfigCase{"simulationstatistics", 26}));

TEST(TestConfigValues, ChildValuesReplaceTheParentsAndTheProgramsOwnStand)
{
    paCommandLine registry;
    registry.setOption("nocommentary", "mine");
    applyTestConfiguration("mp", registry);
    EXPECT_STREQ(registry.getOption("testDuration"), "300");
    EXPECT_STREQ(registry.getOption("shutdownForgiveLeaks"), "6,4");
    EXPECT_STREQ(registry.getOption("lua"), "app.gameplaylauncher.gameplaylauncher_autotest_state");
    EXPECT_STREQ(registry.getOption("matchState.groundInfo.pitchPattern"), "diagonaldiamond");
    EXPECT_STREQ(registry.getOption("nocommentary"), "mine");
    EXPECT_TRUE(registry.hasOption("noreplay"));
    EXPECT_FALSE(registry.hasOption("noreplays"));

    paCommandLine statistics;
    applyTestConfiguration("simulationstatistics", statistics);
    EXPECT_TRUE(statistics.hasOption("noreplays"));
    EXPECT_TRUE(statistics.hasOption("noreplay")); // from "basic"
    EXPECT_STREQ(statistics.getOption("ground"), "ind_2");
    EXPECT_STREQ(statistics.getOption("testDuration"), "10");
}

TEST(TestConfigValues, NamesAreCaseSensitive)
{
    EXPECT_NE(findTestConfiguration("mp"), nullptr);
    EXPECT_EQ(findTestConfiguration("MP"), nullptr);
    EXPECT_EQ(findTestConfiguration(""), nullptr);
    EXPECT_DEATH(
        {
            paCommandLine registry;
            applyTestConfiguration("Basic", registry);
        },
        "no test configuration");
}

} // namespace
