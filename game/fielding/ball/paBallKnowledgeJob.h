#pragma once
// "paBallKnowledge_job_": samples the ball's predicted trajectory into the
// fielding side's path of at most 80 nodes (CBallKnowledge), with its flags,
// its initial arc and the stretch until the ball leaves the field.
//
// Inputs: 0 CBallKnowledgeConfig, 1 CBoundaryConfig, 2 CTimeKnowledge,
// 3 CBallInfo, 4 the rule dictionary (CRuleDict), 5 CBallTrajectoryKnowledge,
// 6 the high-resolution and 7 the low-resolution CBallTrajectory (each its
// own header's size), 8 the ball's CPhysicsState, 9 the previous
// CBallKnowledge (identical to the output or apart from it). Output: 0 the
// CBallKnowledge written. Every argument is checked, the rings against their
// own headers: a bad shape stops the program (a script's push raises a Lua
// error instead), a ring whose header a script changed after its push makes
// the kernel write nothing.
#include "engine/core/jobs/paJob.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CBallTrajectory;
class CRuleDict;
struct CBallInfo;
struct CBallKnowledge;
struct CBallKnowledgeConfig;
struct CBallTrajectoryKnowledge;
struct CBoundaryConfig;

constexpr const char* kBallKnowledgeJobName = "paBallKnowledge_job_";

// What the kernel reads, each record in place.
struct paBallKnowledgeInputs {
    const CBallKnowledgeConfig* config;
    const CBoundaryConfig* ground;
    Time now;
    const CBallInfo* ball;
    const CRuleDict* rules;
    const CBallTrajectoryKnowledge* rings;
    const CBallTrajectory* highRes;
    const CBallTrajectory* lowRes;
    int32_t bounceCount; // the ball's bounces so far
};

// Rebuilds the path in out (its nodes beyond the new count and its capacity
// stay as they were).
void computeBallKnowledge(const paBallKnowledgeInputs& in, CBallKnowledge* out);

void ballKnowledgeKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs, int32_t outputCount);

extern paJobType g_ballKnowledgeJobType;
