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

// The automated test runs: a scripted match ("basic"), a two-universe
// match with heap tracking and a leak allowance ("mp"), a stadium memory
// report, the animation viewer, a front-end walk, two soak tests and a
// statistics run. "basic" sets "noreplay" and "simulationstatistics"
// "noreplays": two options of their own.
const paTestConfigOption kBasicOptions[] = {
    {"lua", "app.gameplaylauncher.gameplaylauncher_autotest_state"},
    {"testDuration", "10"},
    {"framefloor", "20"},
    {"noreplay", ""},
    {"noachievements", ""},
    {"timeModifier", "8"},
    {"aionly", ""},
    {"matchState.groundInfo.ground", "ind_2"},
    {"matchState.groundInfo.pitchType", "0"},
    {"matchState.groundInfo.pitchPattern", "diagonaldiamond"},
    {"matchState.groundInfo.pitchCracks", "0"},
    {"matchState.groundInfo.pitchHardness", "0"},
    {"matchState.groundInfo.pitchCondition", "0"},
    {"matchState.groundInfo.acceleratedWear", "true"},
    {"traceRuleStateChange", ""},
    {"skipCutscenes", ""},
    {"metrics", ""},
};
const paTestConfiguration kBasic = {"basic", kBasicOptions, 17, nullptr};

const paTestConfigOption kMpOptions[] = {
    {"testDuration", "300"},
    {"universes", "2"},
    {"gamestatedebug", "full"},
    {"heaptracked", ""},
    {"shutdownForgiveLeaks", "6,4"},
    {"callstack", ""},
    {"nocommentary", ""},
    {"matchState.matchType.ballsPerOver", "2"},
    {"matchState.matchType.oversPerDay", "3"},
    {"matchState.matchType.inningsPerSide", "2"},
    {"matchState.matchType.daysPerMatch", "2"},
};
const paTestConfiguration kMp = {"mp", kMpOptions, 11, &kBasic};

const paTestConfigOption kStadiumMemoryReportOptions[] = {
    {"testDuration", "2"},
    {"nosound", ""},
    {"stadiummemoryreport", ""},
};
const paTestConfiguration kStadiumMemoryReport = {"stadiummemoryreport", kStadiumMemoryReportOptions, 3, &kBasic};

const paTestConfigOption kAnimViewerOptions[] = {
    {"lua", "tools.animviewer.animviewer_autotest_state"},
    {"proxyinput", ""},
    {"noonline", ""},
    {"editor", ""},
};
const paTestConfiguration kAnimViewer = {"animviewer", kAnimViewerOptions, 4, nullptr};

const paTestConfigOption kFrontendOptions[] = {
    {"lua", "app.frontend.frontend_autotest_state"},
    {"autotest", ""},
    {"proxyinput", ""},
    {"noonline", ""},
    {"gameid", "random"},
    {"nosave", ""},
    {"nosignin", ""},
    {"fastattract", ""},
    {"heaptracked", ""},
    {"callstack", ""},
    {"transitionForgiveLeaks", "2,2"},
    {"shutdownForgiveLeaks", "6,4"},
    {"nosound", ""},
    {"nomusic", ""},
    {"noachievements", ""},
    {"traceRuleStateChange", ""},
};
const paTestConfiguration kFrontend = {"frontend", kFrontendOptions, 16, nullptr};

const paTestConfigOption kSoakCareerOptions[] = {
    {"lua", "app.career.career_soaktest_state"},
    {"autotest", ""},
    {"proxyinput", ""},
    {"autoSignIn", "pad1"},
    {"autoNavTo", "career"},
    {"nosignin", ""},
    {"nosound", ""},
    {"traceRuleStateChange", ""},
};
const paTestConfiguration kSoakCareer = {"soakcareer", kSoakCareerOptions, 8, nullptr};

const paTestConfigOption kSoakNetsOptions[] = {
    {"autoSignIn", "pad1"},
    {"autoNavTo", "practice"},
    {"soaknets", ""},
    {"heaptracked", ""},
    {"callstack", ""},
};
const paTestConfiguration kSoakNets = {"soaknets", kSoakNetsOptions, 5, nullptr};

const paTestConfigOption kSimulationStatisticsOptions[] = {
    {"framefloor", "20"},
    {"debughooks", "all"},
    {"noonline", ""},
    {"noreplays", ""},
    {"timeModifier", "8"},
    {"aionly", ""},
    {"ground", "ind_2"},
    {"gamestatedebug", ""},
    {"matchState.matchType.ballsPerOver", "6"},
    {"matchState.matchType.oversPerDay", "5"},
    {"matchState.matchType.inningsPerSide", "1"},
    {"matchState.matchType.daysPerMatch", "1"},
};
const paTestConfiguration kSimulationStatistics = {"simulationstatistics", kSimulationStatisticsOptions, 12, &kBasic};

// The options that name a run's result file.
const char* const kResultOptions[] = {"smokeresult", "overresult", "renderresult"};

// The automated test runs first, in their order, then the program's own
// headless runs.
const paTestConfiguration* const kConfigurations[] = {
    &kBasic,    &kMp,       &kStadiumMemoryReport, &kAnimViewer,      &kFrontend,         &kSoakCareer,
    &kSoakNets, &kSimulationStatistics, &kHeadless, &kHeadlessSmoke, &kHeadlessOver, &kHeadlessInnings,
    &kHeadlessOverHost, &kHeadlessOverJoin, &kRenderSmoke};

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
