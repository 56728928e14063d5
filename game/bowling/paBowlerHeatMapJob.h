#pragma once
// The bowler heat-map kernel, "paBowlerHeatMap_job_": one job per grid
// space g (its parameter word, 0 to 35), all writing into one shared
// CBowlingKnowledge (output 0), each only its own grid space.
//
// Inputs, each checked against its size in this order before anything
// else (a wrong size stops the program, as any kernel does on a bad
// buffer): 0 CBoundaryConfig, 1 the CPlayerIdentity pool, 2 a CSidePair of
// two CHeatMaps (the sides' fielder influence), 3 the rule entity
// (CRuleDict), 4 CGridShotDirection, 5 the previous CBowlingKnowledge.
// The pool and the pair need room for their headers there; what the
// headers say may change after a script's push, so a pool or pair whose
// header does not fit its buffer, or a map that does not fill its bytes,
// writes nothing. A script's push checks all of it first and raises a Lua
// error.
//
// A grid space determined in the previous record is copied. Otherwise the
// rules name the striker's end, the striker, the bowler and the fielding
// side; with any of the last three missing (or a player not in the pool)
// nothing is written. The heat is the striker's shot coverage by the
// fielding side's map, mirrored for a left-hander, weighted by the bowler's
// mentality. A parameter outside 0 to 35 writes nothing.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

constexpr const char* kBowlerHeatMapJobName = "paBowlerHeatMap_job_";
constexpr int32_t kBowlerHeatMapInputs = 6;
constexpr int32_t kBowlerHeatMapOutputs = 1;

// The push check: false, with the kernel's message, for any of the above.
bool checkBowlerHeatMapBuffers(const CJobBuffer* inputs, int32_t inputCount, const CJobBuffer* outputs,
                               int32_t outputCount, paJobFault* fault);

void bowlerHeatMapKernel(int32_t gridSpace, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                         int32_t outputCount);

extern paJobType g_bowlerHeatMapJobType;
