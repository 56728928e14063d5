#pragma once
// The id-pool merge kernel: overlays the records of up to eight source pools
// onto a copy of a base pool.
//
// Buffers: input 0 the CIdManager whose order sorts ids new to the
// destination; input 1 the base pool; inputs 2.. the source pools (at most 8);
// output 0 the destination pool. The destination becomes a copy of the base
// (unless it is the base); then, source by source in input order and position
// by position, each source record is copied over the destination record of
// the same id, which is inserted first when absent. Later sources override
// earlier ones and the base.
//
// Every buffer's size must equal its fetch size (272 for the manager, a
// pool's total size for pools), each pool's header must be consistent with
// its size, and sources must have the destination's element size; anything
// else stops the program, as any kernel does on a bad buffer.
#include <cstdint>

class paJobType;

constexpr const char* kIdPoolMergeJobName = "paIdPoolMerge_job_";
constexpr int32_t kIdPoolMergeMaxSources = 8;

// The kernel over the job's buffers: inputData[i] holds inputSizes[i] bytes,
// and likewise for the outputs.
void idPoolMergeKernel(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                       void* const* outputData, const int32_t* outputSizes, int32_t outputCount);

// The kernel's job type, registered under kIdPoolMergeJobName.
extern paJobType g_idPoolMergeJobType;
