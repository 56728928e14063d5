#pragma once
// The animation network job "paAnimationNetwork_job_" on queue 1: runs one
// instance's program of operations over its pose buffers.
//
// Parameter words: channel count, operation count. Inputs: the skeleton's
// channel table (4 + 8 x channels bytes), the program (one record per
// operation), the operation kinds (4 bytes each), the default pose (16 bytes
// a channel) and the parameter blocks, which lie together in the scratch
// area (each record holds its block's offset). Outputs: the pose buffers
// (16 bytes a channel each) and the status word (1: buffer 0 holds a pose).
//
// The type is native-only: the parameter blocks carry the addresses of clip
// data and weight blocks, which no check of a script's buffers could vouch
// for. The kernel checks the buffers' shape and the program's indices and
// offsets before it writes anything.
#include "engine/core/jobs/paJob.h"

#include <cstdint>

struct paNetworkProgramRecord {
    static constexpr int32_t kMaxInputs = 32;
    int32_t inputCount;
    int32_t inputs[kMaxInputs]; // pose buffer indices; -1 for an input not evaluated
    int32_t output;
    uint32_t blockOffset; // of the operation's parameter block in the blocks input
    uint32_t blockSize;
    int32_t startsFromDefaultPose;
    int32_t unused;
};

extern paJobType g_animationNetworkJobType;

// The job's buffers checked as the kernel checks them: false with the fault.
bool checkAnimationNetworkJob(const CJob& job, paJobFault* fault);
