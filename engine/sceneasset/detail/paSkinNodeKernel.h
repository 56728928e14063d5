#pragma once
// The job "kuSkinNode_job_": one skin node's skinning matrices and box from
// its joints' world matrices and boxes in the scene's transform cache.
//
// Parameter 0: the joint count n (0: the job does nothing).
// Input 0: the joints' transform slots, n 16-bit numbers.
// Input 1: the parameter record (paSkinNodeParameters).
// Input 2: the skin node's world matrix (64 bytes, in the cache).
// Input 3: the skeleton's inverse bind matrices (at least n x 64 bytes).
// Input 4: the scale vectors (n x 16 bytes), or none (size 0).
// Output 0: the skinning matrices, n x 48 bytes.
// Output 1: the skin node's box in the cache (32 bytes: minimum at 0-11,
// maximum at 16-27).
#include "engine/core/jobs/paJob.h"

#include <cstdint>

// The transform cache's arrays, refreshed at every run. 32 bytes: three
// addresses do not fit the 16-byte record of a 32-bit build, and the slots
// travel as numbers in input 0, so no field of a node is read.
struct alignas(16) paSkinNodeParameters {
    const float* localMatrices;
    const float* worldMatrices;
    float* boxes;
    uint64_t reserved;
};
static_assert(sizeof(paSkinNodeParameters) == 32, "the skin-node parameter record is 32 bytes");

extern paJobType g_skinNodeJobType;

// The kernel itself, for the serial path and benchmarks.
void skinNodeKernel(uint32_t jointCount, const uint16_t* slots, const paSkinNodeParameters& parameters,
                    const float skinWorld[16], const float* inverseBinds, const float* scales, float* skinMatrices,
                    float box[8]);
