#pragma once
// The umpires' knowledge jobs:
//   "paUmpireBallKnowledge_job_": inputs the umpires' CIdList, CBallInfo,
//     the pool of CPositionInfo and the previous step's pool of
//     CUmpireBallKnowledge; output that pool, recomputed for each umpire.
//   "paUmpirePositionVelocityUpdate_job_": inputs the umpires' CIdList, a
//     pool of records that begin with a position and a facing, a pool of
//     records that begin with a velocity, and the previous step's pools of
//     CPositionInfo and CVelocityInfo; outputs those two pools.
//   "paUmpirePopulateFlowchart_job_": see CUmpireFlowchart.h.
// The one file of the fielding decisions that reads CBallInfo. Every argument is checked (paKernelArgs); an umpire without a record in a
// pool the job reads or writes is passed over.
#include "engine/core/math/paVector.h"

#include <cstdint>

constexpr const char* kUmpireBallKnowledgeJobName = "paUmpireBallKnowledge_job_";
constexpr const char* kUmpirePositionVelocityUpdateJobName = "paUmpirePositionVelocityUpdate_job_";

struct CUmpireBallKnowledge;

// One umpire's record: he holds the ball when he is its owner.
CUmpireBallKnowledge computeUmpireBallKnowledge(uint8_t umpireId, uint8_t ballOwnerId, vec2 ballPosition,
                                                vec2 umpirePosition);
