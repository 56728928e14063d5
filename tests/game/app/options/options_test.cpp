#include "game/app/options/paCommandLine.h"
#include "game/app/options/paTestConfigurations.h"
#include "game/app/program/detail/CApplication.h"
#include "game/online/CSystemEventManager.h"
#include "tests/game/app/options/command_line_test_peer.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/support/env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OptionRegistry, FlagOptionsArePresentWithAnEmptyValue)
{
    paCommandLine options;
    EXPECT_FALSE(options.hasOption("nosteam"));
    EXPECT_EQ(options.getOption("nosteam"), nullptr);
    options.setOption("nosteam", "");
    EXPECT_TRUE(options.hasOption("nosteam"));
    ASSERT_NE(options.getOption("nosteam"), nullptr);
    EXPECT_STREQ(options.getOption("nosteam"), "");
    EXPECT_FALSE(options.hasOption("NOSTEAM")); // names are case-sensitive
}

TEST(OptionRegistry, RetailModeIsExactlyModeRetail)
{
    struct Case {
        const char* mode; // null: no option
        bool retail;
    };
    const Case cases[] = {{nullptr, false}, {"retail", true}, {"", false}, {"dev", false}, {"retailx", false},
                          {"Retail", false}};
    for (const Case& c : cases) {
        paCommandLine options;
        if (c.mode)
            options.setOption("mode", c.mode);
        EXPECT_EQ(options.isRetailMode(), c.retail) << (c.mode ? c.mode : "(none)");
    }
}

TEST(OptionRegistry, SettingAnExistingOptionReplacesAndReleasesTheOldValue)
{
    paCommandLine options;
    options.setOption("width", "option-old-value-1280");
    paString old = paString::fromCString("option-old-value-1280");
    EXPECT_EQ(old.record()->refCount, 2);
    options.setOption("width", "1920");
    EXPECT_STREQ(options.getOption("width"), "1920");
    EXPECT_EQ(old.record()->refCount, 1);
}

TEST(OptionRegistry, ProgramPathAndFileNameFromTheCommandLine)
{
    struct Case { const char* line; const char* path; const char* file; };
    const Case cases[] = {
        {"\"C:\\Games\\My Game\\tervalon.exe\" -x", "C:\\Games\\My Game\\tervalon.exe", "tervalon.exe"},
        {"/opt/tervalon/bin/tervalon --flag", "/opt/tervalon/bin/tervalon", "tervalon"},
        {"tervalon", "tervalon", "tervalon"},
        {"\"/a b/c\"", "/a b/c", "c"},
    };
    for (const Case& c : cases) {
        paCommandLine options;
        options.readCommandLine(c.line);
        EXPECT_STREQ(paCommandLineTestPeer(options).getProgramPath().c_str(), c.path) << c.line;
        EXPECT_STREQ(paCommandLineTestPeer(options).getProgramFileName().c_str(), c.file) << c.line;
    }
}

TEST(OptionRegistry, LongProgramPathsAreCutAt127Characters)
{
    std::string path = "/" + std::string(140, 'd') + "/game";
    paCommandLine options;
    options.readCommandLine(path.c_str());
    EXPECT_EQ(paCommandLineTestPeer(options).getProgramPath().length(), 127);
    EXPECT_EQ(std::string(paCommandLineTestPeer(options).getProgramPath().c_str()), path.substr(0, 127));
    EXPECT_STREQ(paCommandLineTestPeer(options).getProgramFileName().c_str(), "game");
}

TEST(OptionRegistry, ReadsTheRunningProgramsPath)
{
    paCommandLine options;
    options.readProgramCommandLine();
    EXPECT_STREQ(paCommandLineTestPeer(options).getProgramFileName().c_str(), "game_app_tests");
    EXPECT_EQ(paCommandLineTestPeer(options).getProgramPath().c_str()[0], '/');
}

const paTestConfigOption kBaseOptions[] = {{"nosteam", ""}, {"framecap", "30"}, {"lua", "app.base"}};
const paTestConfiguration kBase = {"base", kBaseOptions, 3, nullptr};
const paTestConfigOption kDerivedOptions[] = {{"framecap", "60"}, {"nosave", ""}};
const paTestConfiguration kDerived = {"derived", kDerivedOptions, 2, &kBase};

TEST(OptionRegistry, TestConfigurationsAddOnlyMissingOptionsWithTheMostDerivedValue)
{
    struct Case { const char* preset; const char* presetValue; const char* name; const char* expected; };
    const Case cases[] = {
        {nullptr, nullptr, "framecap", "60"},   // the derived configuration's own value wins over its parent
        {nullptr, nullptr, "nosteam", ""},      // inherited from the parent
        {nullptr, nullptr, "nosave", ""},
        {"framecap", "20", "framecap", "20"},   // the registry's own value stays
        {"lua", "app.mine", "lua", "app.mine"},
    };
    for (const Case& c : cases) {
        paCommandLine options;
        if (c.preset)
            options.setOption(c.preset, c.presetValue);
        paTestConfigOptionMap map;
        collectTestConfigOptions(map, kDerived);
        EXPECT_EQ(map.getCount(), 4);
        applyTestConfigOptions(options, map);
        releaseTestConfigOptions(map);
        EXPECT_EQ(map.getCount(), 0);
        ASSERT_NE(options.getOption(c.name), nullptr) << c.name;
        EXPECT_STREQ(options.getOption(c.name), c.expected) << c.name;
    }
}

// $TV_OVER_SEED and $TV_OVERS choose the headless over's seed and overs, as
// $TV_CPUS chooses the worker count: a whole number in range stands for the
// configuration's value, anything else is ignored, an option the program set
// itself stands, and a configuration without the option never gets it.
struct EnvironmentCase {
    const char* configuration;
    const char* seed;    // $TV_OVER_SEED, null: unset
    const char* overs;   // $TV_OVERS, null: unset
    const char* preset;  // "overseed" set by the program before, null: none
    const char* wantSeed;  // null: absent
    const char* wantOvers; // null: absent
};

class OverEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(OverEnvironment, ChoosesTheSeedAndOversOnlyFromWholeNumbersInRange)
{
    const EnvironmentCase& c = GetParam();
    tvtest::ScopedEnv seed("TV_OVER_SEED", c.seed);
    tvtest::ScopedEnv overs("TV_OVERS", c.overs);
    paCommandLine options;
    if (c.preset)
        options.setOption("overseed", c.preset);
    applyTestConfiguration(c.configuration, options);
    const char* gotSeed = options.getOption("overseed");
    const char* gotOvers = options.getOption("overs");
    if (c.wantSeed)
        EXPECT_STREQ(gotSeed ? gotSeed : "(absent)", c.wantSeed);
    else
        EXPECT_EQ(gotSeed, nullptr) << gotSeed;
    if (c.wantOvers)
        EXPECT_STREQ(gotOvers ? gotOvers : "(absent)", c.wantOvers);
    else
        EXPECT_EQ(gotOvers, nullptr) << gotOvers;
}

INSTANTIATE_TEST_SUITE_P(
    OptionRegistry, OverEnvironment,
    ::testing::Values(EnvironmentCase{"headless_over", nullptr, nullptr, nullptr, "1", "1"},
                      EnvironmentCase{"headless_over", "42", "20", nullptr, "42", "20"},
                      EnvironmentCase{"headless_over_join", "7", "3", nullptr, "7", "3"}, // inherited
                      EnvironmentCase{"headless_over", "2147483647", "1", nullptr, "2147483647", "1"},
                      EnvironmentCase{"headless_over", "0", "21", nullptr, "1", "1"},     // out of range
                      EnvironmentCase{"headless_over", "-3", "0", nullptr, "1", "1"},
                      EnvironmentCase{"headless_over", "2147483648", "2", nullptr, "1", "2"},
                      EnvironmentCase{"headless_over", "12x", " ", nullptr, "1", "1"},    // not whole numbers
                      EnvironmentCase{"headless_over", "", "4.5", nullptr, "1", "1"},
                      EnvironmentCase{"headless_over", "9", nullptr, "5", "5", "1"},      // the program's own stands
                      EnvironmentCase{"headless_smoke", "9", "3", nullptr, nullptr, nullptr}));

// Over the game data, with a home of its own.
using OptionRegistryInit = apptest::AppInitFixture;

TEST_F(OptionRegistryInit, InitSetsTheProgramsOwnOptions)
{
    ASSERT_TRUE(initApp({{"nosteam", ""}}));
    EXPECT_STREQ(options->getOption("mode"), "retail");
    EXPECT_STREQ(options->getOption("retail"), "");
    EXPECT_STREQ(options->getOption("basedir"), "korvane");
    EXPECT_STREQ(options->getOption("noonline"), "");
    EXPECT_STREQ(options->getOption("nosignin"), "");
}

} // namespace
