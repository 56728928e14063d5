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
// The counts, the manager's size (272), room for each pool's header and a
// destination of the base's size are the caller's to keep: anything else
// stops the program, as any kernel does on a bad buffer. What the pools
// hold may change after a script's push: a header that does not match its
// buffer's size, ids that are not ids, a source with other elements than
// the base, or more merged ids than the destination has room for, writes
// nothing. A script's push checks all of it first and raises a Lua error.
#include <cstdint>

class paJobType;
struct paJobFault;

constexpr const char* kIdPoolMergeJobName = "paIdPoolMerge_job_";
constexpr int32_t kIdPoolMergeMaxSources = 8;

// The push check: false, with the fault, for any of the above.
bool checkIdPoolMergeBuffers(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                             void* const* outputData, const int32_t* outputSizes, int32_t outputCount,
                             paJobFault* fault);

// The kernel over the job's buffers: inputData[i] holds inputSizes[i] bytes,
// and likewise for the outputs.
void idPoolMergeKernel(void* const* inputData, const int32_t* inputSizes, int32_t inputCount,
                       void* const* outputData, const int32_t* outputSizes, int32_t outputCount);

// The kernel's job type, registered under kIdPoolMergeJobName.
extern paJobType g_idPoolMergeJobType;
