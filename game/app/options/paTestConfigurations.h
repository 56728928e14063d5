#pragma once
// The program's compiled-in test configurations: named groups of options for
// automated runs. The test runs "basic" (a scripted match; "mp",
// "stadiummemoryreport" and "simulationstatistics" build on it),
// "animviewer", "frontend", "soakcareer" and "soaknets" set what their
// subsystems read. "headless" runs without Steam's services; "headless_smoke"
// adds what the first state reads to count a few frames, write its result
// file and end the program; "headless_over" plays one over instead,
// "headless_innings" a T20 innings with its scorecard, and
// "headless_over_host" and "headless_over_join" play it in lock-step as the
// host or the joiner of a LAN session; "render_smoke" renders a few frames
// of the in-game frame renderer over a small scene.
class paCommandLine;
struct paTestConfiguration;

// Null for a name the program does not have.
const paTestConfiguration* findTestConfiguration(const char* name);
// Adds the options of the named configuration (and its parents') that the
// registry lacks: "overseed" and "overs" from $TV_OVER_SEED and $TV_OVERS
// when they hold a whole number in range (a seed from 1, one to twenty
// overs), else the configuration's own. An unknown name is a fatal stop:
// only the program itself names configurations.
void applyTestConfiguration(const char* name, paCommandLine& registry);
// Removes the result files the registry's options name ("smokeresult",
// "overresult", "renderresult"), relative to the working folder, so that a run that fails
// leaves none rather than an earlier run's. False, having logged why, when
// one exists and cannot be removed.
bool removeTestResultFiles(const paCommandLine& registry);
