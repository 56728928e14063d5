#pragma once
// The side's collect and wait lists, for both sides at once, from the
// per-fielder records of the same step (paPlayerBallJobs.h). No parameters.
//
// "paTeamBallCollectDistanceKnowledge_job_": 0 a record of CTimeKnowledge's
//   size (not read), 1 the side pair of player lists, 2 the
//   CPlayerBallPathKnowledge pool, 3 the CPlayerBallCollectDistanceKnowledge
//   pool, 4 the previous side pair of CTeamBallCollectDistanceKnowledge;
//   output 0 its side pair (input 4 copied over it first). Per band, each
//   fielder with a within-bounds segment, at his node of the smallest
//   remaining distance (the earliest on a tie); ordered by node, a negative
//   node last, then by the shorter distance.
// "paTeamBallWaitKnowledge_job_": the same shape over the pools of
//   CPlayerBallInterceptionKnowledge and CPlayerBallWaitKnowledge, into
//   CTeamBallWaitKnowledge. Per band, each fielder with a wait segment, at
//   its first node; ordered by node, a negative node last, then the longer
//   wait, then the shorter time to reach.
//
// Decided here: the lists are filled in the side's list order, 17 at most
// (later fielders dropped), and sorted stably, so that entries the keys
// leave equal keep that order. A fielder without a record in a pool is left
// out of the lists.
#include "engine/core/jobs/paJob.h"

constexpr const char* kTeamBallCollectDistanceKnowledgeJobName = "paTeamBallCollectDistanceKnowledge_job_";
constexpr const char* kTeamBallWaitKnowledgeJobName = "paTeamBallWaitKnowledge_job_";

extern paJobType g_teamBallCollectDistanceKnowledgeJobType;
extern paJobType g_teamBallWaitKnowledgeJobType;
