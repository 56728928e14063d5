#pragma once
// "paBallStumpKnowledge_job_": when and where the ball comes closest to the
// line of each set of stumps.
//
// Inputs: 0 CBoundaryConfig, 1 CTimeKnowledge, 2 the rule dictionary
// (CRuleDict), 3 CBallInfo, 4 CBallTrajectoryKnowledge, 5 the
// high-resolution CBallTrajectory (its own header's size), 6 the previous
// CBallStumpKnowledge (identical to the output or apart from it). Output:
// 0 the CBallStumpKnowledge, whose return-time ring passes through. Checked
// as "paBallKnowledge_job_" is.
#include "engine/core/jobs/paJob.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

class CBallTrajectory;
class CRuleDict;
struct CBallInfo;
struct CBallStumpKnowledge;
struct CBallTrajectoryKnowledge;
struct CBoundaryConfig;

constexpr const char* kBallStumpKnowledgeJobName = "paBallStumpKnowledge_job_";

// Writes the four closest-approach fields of out; a time or position the
// ring does not give keeps the value out holds.
void computeBallStumpKnowledge(const CBoundaryConfig& ground, Time now, const CRuleDict& rules, const CBallInfo& ball,
                               const CBallTrajectoryKnowledge& rings, const CBallTrajectory& highRes,
                               CBallStumpKnowledge* out);

void ballStumpKnowledgeKernel(CJob* job, CJobBuffer* inputs, int32_t inputCount, CJobBuffer* outputs,
                              int32_t outputCount);

extern paJobType g_ballStumpKnowledgeJobType;
