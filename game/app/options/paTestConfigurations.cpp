#include "game/app/options/paTestConfigurations.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/base/paLog.h"
#include "game/app/options/paCommandLine.h"
#include "platform/fs/file.h"

#include <cstdlib>
#include <cstring>

namespace {

// The legal screens advance a second each pass: an automated run shows
// them all in about twenty passes, not twenty seconds.
const paTestConfigOption kHeadlessOptions[] = {
    {"nosteam", ""},
    {"legalscreenstep", "1"},
};
const paTestConfiguration kHeadless = {"headless", kHeadlessOptions, 2, nullptr};

// Read by the front end's script (app.frontend): after "smokeframes" frames
// it writes "smokeresult" and ends the program.
const paTestConfigOption kHeadlessSmokeOptions[] = {
    {"lua", "app.frontend"},
    {"smokeframes", "3"},
    {"smokeresult", "smoke_result.txt"},
};
const paTestConfiguration kHeadlessSmoke = {"headless_smoke", kHeadlessSmokeOptions, 3, &kHeadless};

// The headless over (game.over): "overs" overs (one to a whole innings)
// computer against computer, its events on stderr, "overresult" written in
// the working folder, then the end.
const paTestConfigOption kHeadlessOverOptions[] = {
    {"lua", "game.over"},
    {"overseed", "1"},
    {"overs", "1"},
    {"overresult", "over_result.txt"},
};
const paTestConfiguration kHeadlessOver = {"headless_over", kHeadlessOverOptions, 4, &kHeadless};

// A T20 innings (twenty overs, or fewer from $TV_OVERS) played as the over
// is, its result file also holding each over's digest and the scorecard
// ("scorecard"). The figures of the speed measurements come from it.
const paTestConfigOption kHeadlessInningsOptions[] = {
    {"overs", "20"},
    {"overresult", "innings_result.txt"},
    {"scorecard", ""},
};
const paTestConfiguration kHeadlessInnings = {"headless_innings", kHeadlessInningsOptions, 3, &kHeadlessOver};

// The same over in lock-step with another process over a LAN session: the
// host ("overhost") makes the fielding side's decisions, the joiner
// ("overjoin") the batting side's. The joiner interns unrelated names
// first ("extranames", read at start-up): name ids are the texts' own, so
// the two processes' digests must agree all the same.
const paTestConfigOption kHeadlessOverHostOptions[] = {
    {"overhost", ""},
};
const paTestConfiguration kHeadlessOverHost = {"headless_over_host", kHeadlessOverHostOptions, 1, &kHeadlessOver};
const paTestConfigOption kHeadlessOverJoinOptions[] = {
    {"overjoin", ""},
    {"extranames", "300"},
};
const paTestConfiguration kHeadlessOverJoin = {"headless_over_join", kHeadlessOverJoinOptions, 2, &kHeadlessOver};

// The in-game frame renderer's smoke run (game.rendersmoke): the renderer,
// a culling stage over a game scene and the post-processing library render
// "renderframes" frames while the camera moves, are disposed, and
// "renderresult" is written in the working folder. The pass library's
// shaders and the scene's model ("renderscene", optional) are files of the
// working folder.
const paTestConfigOption kRenderSmokeOptions[] = {
    {"lua", "game.rendersmoke"},
    {"renderframes", "30"},
    {"renderresult", "render_result.txt"},
};
const paTestConfiguration kRenderSmoke = {"render_smoke", kRenderSmokeOptions, 3, &kHeadless};

// The options that name a run's result file.
const char* const kResultOptions[] = {"smokeresult", "overresult", "renderresult"};

const paTestConfiguration* const kConfigurations[] = {&kHeadless,         &kHeadlessSmoke,    &kHeadlessOver,
                                                      &kHeadlessInnings, &kHeadlessOverHost, &kHeadlessOverJoin,
                                                      &kRenderSmoke};

// Options a person running the program sets from the environment, as
// $TV_CPUS sets the worker count: a whole number within the row's range
// stands for the configuration's value; any other text is ignored.
struct EnvironmentOption {
    const char* variable;
    const char* option;
    long least, most;
};
const EnvironmentOption kEnvironmentOptions[] = {
    {"TV_OVER_SEED", "overseed", 1, 2147483647},
    {"TV_OVERS", "overs", 1, 20},
};

bool configurationHas(const paTestConfiguration* config, const char* option)
{
    for (; config; config = config->parent)
        for (int32_t i = 0; i < config->optionCount; ++i)
            if (strcmp(config->options[i].name, option) == 0)
                return true;
    return false;
}

// The environment's values for the options the configuration has and the
// registry lacks (an option the program set itself stands).
void applyEnvironmentOptions(const paTestConfiguration& config, paCommandLine& registry)
{
    for (const EnvironmentOption& row : kEnvironmentOptions) {
        const char* text = getenv(row.variable);
        if (!text || !configurationHas(&config, row.option) || registry.hasOption(row.option))
            continue;
        char* end = nullptr;
        const long n = strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= row.least && n <= row.most)
            registry.setOption(row.option, text);
    }
}

} // namespace

bool removeTestResultFiles(const paCommandLine& registry)
{
    bool removed = true;
    for (const char* option : kResultOptions) {
        const char* file = registry.getOption(option);
        if (!file || !*file || plat::deleteFile(file) || plat::lastFileError() == plat::FileError::FileNotFound)
            continue;
        paLogLine("init: the earlier result \"%s\" cannot be removed: %s", file, plat::lastFileErrorText());
        removed = false;
    }
    return removed;
}

const paTestConfiguration* findTestConfiguration(const char* name)
{
    for (const paTestConfiguration* config : kConfigurations)
        if (name && strcmp(config->name, name) == 0)
            return config;
    return nullptr;
}

void applyTestConfiguration(const char* name, paCommandLine& registry)
{
    const paTestConfiguration* config = findTestConfiguration(name);
    if (!config)
        paFatal("there is no test configuration \"%s\"", name ? name : "");
    applyEnvironmentOptions(*config, registry);
    paTestConfigOptionMap map;
    collectTestConfigOptions(map, *config);
    applyTestConfigOptions(registry, map);
    releaseTestConfigOptions(map);
}
